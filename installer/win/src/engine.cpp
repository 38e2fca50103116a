#include "engine.h"

#include "com_scope.h"
#include "folder_claims.h"
#include "shortcuts.h"
#include "text.h"

#include <shellapi.h>

#include <vector>

namespace setup {

const wchar_t kRuntimeDllName[] = L"DuovaultRuntime.dll";
const wchar_t* const kLanguageDllNames[7] = {L"setupENU.dll", L"setupCHT.dll", L"setupCHS.dll", L"setupJPN.dll",
                                             L"setupKOR.dll", L"setupFRA.dll", L"setupDEU.dll"};
const wchar_t kServiceInstallerName[] = L"DmonSetup.exe";
const wchar_t kUninstallBatchName[] = L"RkUninst.bat";
const wchar_t* const kMainProgramFileNames[3] = {L"RKRaidEvent.log", L"RK.cfg", L"RKSectors.journal"};

namespace {

constexpr DWORD kServiceInstallerPauseMs = 1000;
constexpr DWORD kCloseWaitMs = 10000;
constexpr DWORD kClosePollMs = 100;
constexpr int kBatchTries = 60;  // about a minute, one try a second

const wchar_t* const kProgramFilesNames[] = {L"Program Files", L"Program Files (x86)", L"Programme",
                                             L"Archivos de programa"};

void Warn(const EngineOptions& options, const wchar_t* text)
{
    if (options.showMessages)
        MessageBoxW(nullptr, text, L"Fail", MB_OK | MB_ICONWARNING);
}

// Worst of two statuses.
EngineStatus operator&(EngineStatus a, EngineStatus b)
{
    return a != EngineStatus::ok ? a : b;
}

EngineStatus StatusOf(bool done)
{
    return done ? EngineStatus::ok : EngineStatus::failed;
}

bool SetText(HKEY key, const wchar_t* name, const std::wstring& value)
{
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool CopyOver(const std::wstring& from, const std::wstring& to)
{
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

void RunServiceInstaller(const std::wstring& program, const wchar_t* argument)
{
    if (HANDLE process = RunProgram(program, argument, true))
        CloseHandle(process);
    Sleep(kServiceInstallerPauseMs);
}

// Before the installed program is replaced or removed: the old copy's service is stopped and
// removed (Windows NT 6) and a running main program is closed.
void StopInstalledCopy(const std::wstring& serviceInstaller, const SetupConfig& config, const EngineOptions& options)
{
    if (options.flags.nt6 && FileExists(serviceInstaller)) {
        RunServiceInstaller(serviceInstaller, L"-k");
        RunServiceInstaller(serviceInstaller, L"-u");
    }
    CloseRunningMainProgram(config.appName);
}

bool ValidTarget(const SetupConfig& config)
{
    return HasPlainNames(config) && !config.installFolder.empty();
}

// An install writes only into folders that are new or this product's own.
bool ValidInstallTarget(const SetupConfig& config, const EngineOptions& options)
{
    return ValidTarget(config) && MayClaimFolders(config, options.flags);
}

}  // namespace

std::vector<std::wstring> UninstallerFileNames()
{
    std::vector<std::wstring> names = {L"setup.exe", L"setup.ini"};
    names.insert(names.end(), std::begin(kLanguageDllNames), std::end(kLanguageDllNames));
    return names;
}

std::vector<std::wstring> ProgramFileNames(const SetupConfig& config)
{
    return {config.appFileName, kRuntimeDllName, L"RaidAPTitle.bmp", L"title_about.bmp", kServiceInstallerName};
}

std::wstring RegistryBaseKey(const WindowsFlags& flags)
{
    return flags.wow64 ? L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion"
                       : L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
}

std::wstring UninstallCommand(const std::wstring& installFolder)
{
    return L"\"" + JoinPath(installFolder, L"Uninstall\\setup.exe") + L"\" delpkg";
}

std::wstring RunCommand(const std::wstring& mainProgram)
{
    return L"\"" + mainProgram + L"\" min";
}

std::wstring UninstallBatchText(const std::wstring& installFolder, const std::wstring& batchPath)
{
    // Only files of ours go, each by its name, and a folder only once it is empty ("rd" without
    // "/s"): what the main program or the user keep in the install folder stays, with the folder.
    const std::wstring uninstall = JoinPath(installFolder, L"Uninstall");
    const auto quoted = [](const std::wstring& path) { return L"\"" + path + L"\""; };
    const auto del = [&](const std::wstring& name) { return L"del " + quoted(JoinPath(uninstall, name)) + L" 2>nul"; };
    std::vector<std::wstring> lines = {
        L"@echo off",
        L"set /a tries=0",
        L":DEL_DIR",
        del(L"setup.exe"),
        del(L"setup.ini"),
        // The uninstaller still runs while its files cannot be deleted.
        L"IF EXIST " + quoted(JoinPath(uninstall, L"setup.exe")) + L" GOTO WAIT",
        L"IF EXIST " + quoted(JoinPath(uninstall, L"setup.ini")) + L" GOTO WAIT",
    };
    for (const wchar_t* dll : kLanguageDllNames)
        lines.push_back(del(dll));
    lines.push_back(L"rd " + quoted(uninstall) + L" 2>nul");
    // One line: cmd has read it whole before the batch file deletes itself.
    lines.push_back(L"del " + quoted(batchPath) + L" & rd " + quoted(installFolder) + L" 2>nul");
    const std::wstring tail[] = {
        L"GOTO :EOF",
        L":WAIT",
        L"set /a tries+=1",
        L"IF %tries% GEQ " + std::to_wstring(kBatchTries) + L" GOTO GIVE_UP",
        L"ping -n 2 127.0.0.1 >nul",
        L"GOTO DEL_DIR",
        L":GIVE_UP",
        L"del " + quoted(batchPath),
    };
    lines.insert(lines.end(), std::begin(tail), std::end(tail));
    std::wstring text;
    for (const std::wstring& line : lines)
        text += line + L"\r\n";
    return text;
}

std::wstring UninstallerParentFolder(const std::wstring& sourceFolder)
{
    const std::wstring folder = WithoutTrailingBackslash(sourceFolder);
    if (!EqualsNoCase(FileNameOfPath(folder), L"Uninstall") || folder.find(L'\\') == std::wstring::npos)
        return {};
    return GetDirectoryOfPath(folder);
}

std::wstring InstallFolderForUninstall(const std::wstring& sourceFolder, const SetupConfig& config,
                                       const std::wstring& windowsDirectory)
{
    const std::wstring parent = UninstallerParentFolder(sourceFolder);
    if (parent.empty())
        return config.installFolder;
    // An install always makes <Windows drive>\<a Program Files name>\<APPFolderName>; whichever
    // language and Windows version chose the name then, the folder must have that form now.
    const std::wstring installed = WithoutTrailingBackslash(parent);
    const std::wstring root = GetDirectoryOfPath(windowsDirectory);
    for (const wchar_t* programFiles : kProgramFilesNames) {
        if (EqualsNoCase(installed, root + programFiles + L'\\' + config.appFolderName))
            return installed;
    }
    return {};
}

SetupConfig ReadUninstallConfig(const std::wstring& sourceFolder, bool branding, const WindowsFlags& flags)
{
    SetupConfig config = ReadSetupConfig(sourceFolder, branding, flags);
    if (IsPlainName(config.appFolderName))
        config.installFolder = InstallFolderForUninstall(sourceFolder, config, WindowsDirectory());
    else
        config.installFolder.clear();
    return config;
}

HANDLE RunProgram(const std::wstring& program, const std::wstring& arguments, bool show)
{
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = show ? SW_SHOWNORMAL : SW_HIDE;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                        nullptr, &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

bool CloseRunningMainProgram(const std::wstring& appName)
{
    const HWND window = FindWindowW(L"QWidget", appName.c_str());
    if (!window)
        return true;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = processId != GetCurrentProcessId() ? OpenProcess(SYNCHRONIZE, FALSE, processId) : nullptr;

    // A hung window must not hang the installer: the message and the wait are both bounded.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kCloseWaitMs, &result);
    bool gone = false;
    for (DWORD waited = 0; !gone && waited < kCloseWaitMs; waited += kClosePollMs) {
        gone = !IsWindow(window) || (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0);
        if (!gone)
            Sleep(kClosePollMs);
    }
    if (process)
        CloseHandle(process);
    return gone;
}

EngineStatus CopyFilesAndRegister(const std::wstring& sourceFolder, const SetupConfig& config,
                                  const EngineOptions& options)
{
    if (!ValidInstallTarget(config, options))
        return EngineStatus::refused;
    const std::wstring& folder = config.installFolder;
    const std::wstring uninstall = JoinPath(folder, L"Uninstall");
    if (!CreateFolderTree(uninstall))
        return EngineStatus::failed;

    // The files, in the order of the install folder layout; a failed copy does not stop the others.
    const std::wstring application = JoinPath(sourceFolder, L"Application");
    EngineStatus status = EngineStatus::ok;
    const auto copyFromApplication = [&](const std::wstring& name) {
        status = status & StatusOf(CopyOver(JoinPath(application, name), JoinPath(folder, name)));
    };
    copyFromApplication(config.appFileName);
    copyFromApplication(kRuntimeDllName);
    if (FileExists(JoinPath(application, L"RaidAPTitle.bmp"))) {
        copyFromApplication(L"RaidAPTitle.bmp");
        copyFromApplication(L"title_about.bmp");
    }
    if (options.flags.nt6)
        copyFromApplication(kServiceInstallerName);
    status = status & StatusOf(CopyOver(JoinPath(sourceFolder, L"setup.exe"), JoinPath(uninstall, L"setup.exe")));
    // Without setup.ini every default applies; the uninstaller then reads the same defaults.
    if (FileExists(JoinPath(sourceFolder, L"setup.ini")))
        status = status & StatusOf(CopyOver(JoinPath(sourceFolder, L"setup.ini"), JoinPath(uninstall, L"setup.ini")));
    for (const wchar_t* dll : kLanguageDllNames)
        status = status & StatusOf(CopyOver(JoinPath(sourceFolder, dll), JoinPath(uninstall, dll)));

    const std::wstring base = RegistryBaseKey(options.flags);
    const std::wstring mainProgram = JoinPath(folder, config.appFileName);
    if (!options.flags.nt6) {
        HKEY run = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (base + L"\\Run").c_str(), 0, KEY_WRITE, &run) == ERROR_SUCCESS) {
            if (!SetText(run, config.appName.c_str(), RunCommand(mainProgram))) {
                Warn(options, L"Fail to write the Run registry key!");
                status = EngineStatus::failed;
            }
            RegCloseKey(run);
        } else {
            status = EngineStatus::failed;
        }
    }

    HKEY entry = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (base + L"\\Uninstall\\" + config.appFolderName).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &entry, nullptr) != ERROR_SUCCESS)
        return EngineStatus::failed;
    const struct {
        const wchar_t* name;
        std::wstring value;
        const wchar_t* message;  // null: not worth stopping for
    } values[] = {
        {L"UninstallString", UninstallCommand(folder), L"Fail to write the UninstallString registry key!"},
        {L"DisplayName", config.appName, L"Fail to write the DisplayName registry key!"},
        {L"Publisher", config.companyName, nullptr},
        {L"DisplayVersion", config.version, L"Fail to write the DisplayVersion registry key!"},
    };
    for (const auto& value : values) {
        if (SetText(entry, value.name, value.value))
            continue;
        status = EngineStatus::failed;
        if (value.message) {
            Warn(options, value.message);
            break;
        }
    }
    RegCloseKey(entry);
    return status;
}

EngineStatus DeleteFilesAndUnregister(const SetupConfig& config, const EngineOptions& options)
{
    if (!ValidTarget(config))
        return EngineStatus::refused;
    const std::wstring& folder = config.installFolder;
    EngineStatus status = EngineStatus::ok;
    std::vector<std::wstring> files = {kRuntimeDllName, config.appFileName, L"RaidAPTitle.bmp", L"title_about.bmp",
                                       L"RK.cfg"};
    if (options.flags.nt6)
        files.emplace_back(kServiceInstallerName);
    for (const std::wstring& file : files)
        status = status & StatusOf(RemoveFileIfPresent(JoinPath(folder, file)));

    const std::wstring base = RegistryBaseKey(options.flags);
    HKEY uninstall = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (base + L"\\Uninstall").c_str(), 0, KEY_WRITE, &uninstall) ==
        ERROR_SUCCESS) {
        const LONG result = RegDeleteKeyW(uninstall, config.appFolderName.c_str());
        status = status & StatusOf(result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND);
        RegCloseKey(uninstall);
    }
    if (!options.flags.nt6) {
        HKEY run = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (base + L"\\Run").c_str(), 0, KEY_WRITE, &run) == ERROR_SUCCESS) {
            const LONG result = RegDeleteValueW(run, config.appName.c_str());
            status = status & StatusOf(result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND);
            RegCloseKey(run);
        }
    }
    return status;
}

EngineStatus InstallPackage(const std::wstring& sourceFolder, const SetupConfig& config, const EngineOptions& options)
{
    if (!ValidInstallTarget(config, options))
        return EngineStatus::refused;
    const std::wstring serviceInstaller = JoinPath(config.installFolder, kServiceInstallerName);
    StopInstalledCopy(serviceInstaller, config, options);
    EngineStatus status = CopyFilesAndRegister(sourceFolder, config, options);

    if (options.flags.nt6) {
        HANDLE process = RunProgram(serviceInstaller, L"-i", true);
        if (!process) {
            Warn(options, L"Fail to install the service!");
            return EngineStatus::failed;
        }
        CloseHandle(process);
    }

    const std::wstring mainProgram = JoinPath(config.installFolder, config.appFileName);
    status = status & StatusOf(CreateDesktopShortcut(mainProgram, config.appName));
    status = status & StatusOf(CreateProgramsShortcut(config.appName, mainProgram, config.appName, nullptr));
    status = status & StatusOf(CreateProgramsShortcut(
                          config.appName, JoinPath(config.installFolder, L"Uninstall\\setup.exe"), L"Uninstall",
                          L"delpkg"));
    if (options.flags.nt6)
        MarkCompatibilityAssistantHandled(mainProgram);
    return status;
}

EngineStatus UninstallPackage(const SetupConfig& config, const EngineOptions& options)
{
    if (!ValidTarget(config))
        return EngineStatus::refused;
    const std::wstring serviceInstaller = JoinPath(config.installFolder, kServiceInstallerName);
    StopInstalledCopy(serviceInstaller, config, options);
    EngineStatus status = DeleteFilesAndUnregister(config, options);

    status = status & StatusOf(DeleteDesktopShortcut(config.appName));
    status = status & StatusOf(DeleteProgramsShortcut(config.appName, config.appName, false));
    status = status & StatusOf(DeleteProgramsShortcut(config.appName, L"Uninstall", true));

    if (config.deleteAppFolder) {
        const std::wstring batch = JoinPath(config.installFolder, kUninstallBatchName);
        if (!WriteWholeFile(batch, ToAnsi(UninstallBatchText(config.installFolder, batch))))
            return EngineStatus::failed;
        ComScope com;
        const auto started = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", batch.c_str(), nullptr, L"c:\\", SW_HIDE));
        if (started <= 32)
            return EngineStatus::failed;
    }
    return status;
}

HANDLE LaunchApplication(const std::wstring& sourceFolder, const SetupConfig* config, bool branding,
                         const WindowsFlags& flags)
{
    const SetupConfig read = config ? SetupConfig() : ReadSetupConfig(sourceFolder, branding, flags);
    const SetupConfig& settings = config ? *config : read;
    if (!ValidTarget(settings))
        return nullptr;
    ReleaseInstanceLock();
    return RunProgram(JoinPath(settings.installFolder, settings.appFileName), std::wstring(), true);
}

EngineStatus SilentInstall(const std::wstring& sourceFolder, bool branding, const WindowsFlags& flags)
{
    const SetupConfig config = ReadSetupConfig(sourceFolder, branding, flags);
    EngineOptions options;
    options.flags = flags;
    options.showMessages = false;
    EngineStatus status = InstallPackage(sourceFolder, config, options);
    if (status == EngineStatus::ok && config.launchInSilentMode) {
        HANDLE process = LaunchApplication(sourceFolder, &config, branding, flags);
        status = StatusOf(process != nullptr);
        if (process)
            CloseHandle(process);
    }
    return status;
}

}  // namespace setup
