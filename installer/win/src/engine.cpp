#include "engine.h"

#include "com_scope.h"
#include "folder_claims.h"
#include "install_record.h"
#include "registry.h"
#include "shortcuts.h"
#include "text.h"

#include <shellapi.h>

#include <algorithm>
#include <vector>

namespace setup {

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

void RunServiceInstaller(const std::wstring& program, const wchar_t* argument)
{
    if (HANDLE process = RunProgram(program, argument, true))
        CloseHandle(process);
    Sleep(kServiceInstallerPauseMs);
}

// Before the installed program is replaced or removed: the old copy's service is stopped and
// removed (Windows NT 6) and a running main program is closed. True when a service was stopped.
bool StopInstalledCopy(const std::wstring& serviceInstaller, const SetupConfig& config, const EngineOptions& options)
{
    const bool stop = options.flags.nt6 && FileExists(serviceInstaller);
    if (stop) {
        RunServiceInstaller(serviceInstaller, L"-k");
        RunServiceInstaller(serviceInstaller, L"-u");
    }
    CloseRunningMainProgram(config.appName);
    return stop;
}

EngineStatus Refused(const Refusal& why, Refusal* refusal)
{
    if (refusal)
        *refusal = why;
    return EngineStatus::refused;
}

// What an install wrote so far, and what was there before, so that a failure half-way leaves
// the machine as it found it: files and links get their old bytes back or go, registry values
// their old text, new keys and folders go (a folder only when empty), and a service that the
// install stopped is installed again.
class Undo {
public:
    bool SaveFile(const std::wstring& path)
    {
        SavedFile saved{path, FileExists(path), {}};
        if (saved.existed && !ReadWholeFile(path, saved.bytes))
            return false;
        files_.push_back(std::move(saved));
        return true;
    }
    void SaveValue(const std::wstring& key, const std::wstring& name)
    {
        SavedValue saved{key, name, false, {}};
        saved.existed = ReadRegistryText(key, name, saved.text);
        values_.push_back(std::move(saved));
    }
    void MadeFolders(const std::vector<std::wstring>& folders)
    {
        folders_.insert(folders_.end(), folders.begin(), folders.end());
    }
    void MadeKey(const std::wstring& key) { keys_.push_back(key); }
    void StoppedService(const std::wstring& serviceInstaller) { stoppedService_ = serviceInstaller; }
    void InstalledService(const std::wstring& serviceInstaller) { installedService_ = serviceInstaller; }

    void Rollback()
    {
        if (!installedService_.empty()) {
            RunServiceInstaller(installedService_, L"-k");
            RunServiceInstaller(installedService_, L"-u");
        }
        for (auto value = values_.rbegin(); value != values_.rend(); ++value) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, value->key.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS)
                continue;
            if (value->existed)
                SetRegistryText(key, value->name, value->text);
            else
                RegDeleteValueW(key, value->name.c_str());
            RegCloseKey(key);
        }
        for (auto key = keys_.rbegin(); key != keys_.rend(); ++key)
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, key->c_str());
        for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
            if (file->existed)
                WriteWholeFile(file->path, file->bytes);
            else
                DeleteFileW(file->path.c_str());
        }
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder)
            RemoveDirectoryW(folder->c_str());
        if (!stoppedService_.empty() && FileExists(stoppedService_)) {
            if (HANDLE process = RunProgram(stoppedService_, L"-i", true))
                CloseHandle(process);
        }
    }

private:
    struct SavedFile {
        std::wstring path;
        bool existed;
        std::string bytes;
    };
    struct SavedValue {
        std::wstring key, name;
        bool existed;
        std::wstring text;
    };
    std::vector<SavedFile> files_;
    std::vector<SavedValue> values_;
    std::vector<std::wstring> folders_;
    std::vector<std::wstring> keys_;
    std::wstring stoppedService_, installedService_;
};

// The record of this install: the source files' fingerprints (the copies get their bytes), the
// links and values it writes, and what an earlier install recorded that is still there as it
// left it (a file this package does not carry, a Run value of an install below Windows NT 6);
// everything is the plan of all an install of these settings may write. False when a source
// file cannot be read.
bool RecordInstall(const InstallPlan& plan, const InstallPlan& everything, const InstallRecord* earlier,
                   InstallRecord& record)
{
    for (const PlannedFile& file : plan.files) {
        RecordedFile recorded;
        if (!FingerprintFile(file.source, recorded))
            return false;
        recorded.path = file.target;
        record.files.push_back(recorded);
    }
    record.links = plan.links;
    record.values.push_back(plan.entry);
    if (plan.writesRun)
        record.values.push_back(plan.run);
    if (!earlier)
        return true;
    for (const RecordedFile& file : earlier->files) {
        if (!record.File(file.path) && everything.File(file.path) && IsAsRecorded(file))
            record.files.push_back(file);
    }
    for (const RecordedValue& value : earlier->values) {
        if (!record.Value(value.key, value.name) && EqualsNoCase(value.key, everything.run.key) &&
            EqualsNoCase(value.name, everything.run.name) &&
            EqualsNoCase(RegistryText(value.key, value.name), value.text))
            record.values.push_back(value);
    }
    return true;
}

// Sets a text value, keeping what was there for the undo.
bool SetValue(Undo& undo, HKEY key, const std::wstring& keyPath, const std::wstring& name, const std::wstring& text)
{
    undo.SaveValue(keyPath, name);
    return SetRegistryText(key, name, text);
}

EngineStatus WriteRunValue(const InstallPlan& plan, const EngineOptions& options, Undo& undo)
{
    HKEY run = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, plan.run.key.c_str(), 0, KEY_WRITE | KEY_READ, &run) != ERROR_SUCCESS)
        return EngineStatus::failed;
    const bool written = SetValue(undo, run, plan.run.key, plan.run.name, plan.run.text);
    RegCloseKey(run);
    if (!written)
        Warn(options, L"Fail to write the Run registry key!");
    return StatusOf(written);
}

EngineStatus WriteUninstallEntry(const InstallPlan& plan, const SetupConfig& config, const EngineOptions& options,
                                 Undo& undo)
{
    HKEY entry = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, plan.entry.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE | KEY_READ, nullptr, &entry, &disposition) != ERROR_SUCCESS)
        return EngineStatus::failed;
    if (disposition == REG_CREATED_NEW_KEY)
        undo.MadeKey(plan.entry.key);
    const struct {
        const wchar_t* name;
        std::wstring value;
        const wchar_t* message;  // null: not worth stopping for
    } values[] = {
        {L"UninstallString", plan.entry.text, L"Fail to write the UninstallString registry key!"},
        {L"DisplayName", config.appName, L"Fail to write the DisplayName registry key!"},
        {L"Publisher", config.companyName, nullptr},
        {L"DisplayVersion", config.version, L"Fail to write the DisplayVersion registry key!"},
    };
    EngineStatus status = EngineStatus::ok;
    for (const auto& value : values) {
        if (SetValue(undo, entry, plan.entry.key, value.name, value.value) || !value.message)
            continue;
        Warn(options, value.message);
        status = EngineStatus::failed;
        break;
    }
    RegCloseKey(entry);
    return status;
}

// The files, entry, links and service of an install whose checks have passed; a failure undoes
// what was written.
EngineStatus CarryOutInstall(const InstallPlan& plan, const InstallRecord& planned, const SetupConfig& config,
                             const EngineOptions& options)
{
    Undo undo;
    const std::wstring serviceInstaller = JoinPath(plan.installFolder, kServiceInstallerName);
    if (StopInstalledCopy(serviceInstaller, config, options))
        undo.StoppedService(serviceInstaller);
    const auto fail = [&] {
        undo.Rollback();
        return EngineStatus::failed;
    };

    for (const std::wstring& folder : plan.Folders()) {
        std::vector<std::wstring> made;
        const bool done = CreateFolderTree(folder, &made);
        undo.MadeFolders(made);
        if (!done)
            return fail();
    }
    // The record goes first: a run cut short leaves what it wrote listed as the product's.
    if (!undo.SaveFile(plan.recordPath) || !WriteInstallRecord(plan.recordPath, planned))
        return fail();
    for (const PlannedFile& file : plan.files) {
        if (!undo.SaveFile(file.target) || !CopyFileW(file.source.c_str(), file.target.c_str(), FALSE))
            return fail();
    }
    if (plan.writesRun && WriteRunValue(plan, options, undo) != EngineStatus::ok)
        return fail();
    if (WriteUninstallEntry(plan, config, options, undo) != EngineStatus::ok)
        return fail();
    if (options.flags.nt6) {
        HANDLE process = RunProgram(serviceInstaller, L"-i", true);
        if (!process) {
            Warn(options, L"Fail to install the service!");
            return fail();
        }
        CloseHandle(process);
        undo.InstalledService(serviceInstaller);
    }
    for (const RecordedLink& link : plan.links) {
        if (!undo.SaveFile(link.path) || !SaveShellLink(link.path, link.target, link.arguments))
            return fail();
    }
    if (options.flags.nt6)
        MarkCompatibilityAssistantHandled(JoinPath(plan.installFolder, config.appFileName));
    return EngineStatus::ok;
}

// An uninstall entry or Run value is deleted only while it still names what the install wrote.
EngineStatus DeleteRecordedValue(const RecordedValue& value, const InstallPlan& plan)
{
    if (EqualsNoCase(value.key, plan.entry.key) && value.name.empty()) {
        if (!EqualsNoCase(RegistryText(value.key, L"UninstallString"), plan.entry.text))
            return EngineStatus::ok;
        const LONG result = RegDeleteKeyW(HKEY_LOCAL_MACHINE, value.key.c_str());
        return StatusOf(result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND);
    }
    if (!EqualsNoCase(value.key, plan.run.key) || !EqualsNoCase(value.name, plan.run.name) ||
        !EqualsNoCase(RegistryText(value.key, value.name), plan.run.text))
        return EngineStatus::ok;
    HKEY run = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, value.key.c_str(), 0, KEY_WRITE, &run) != ERROR_SUCCESS)
        return EngineStatus::failed;
    const LONG result = RegDeleteValueW(run, value.name.c_str());
    RegCloseKey(run);
    return StatusOf(result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND);
}

// A link is deleted only while it still points where the install made it point.
EngineStatus DeleteRecordedLink(const RecordedLink& link, const InstallPlan& plan)
{
    const bool planned = std::any_of(plan.links.begin(), plan.links.end(), [&](const RecordedLink& ours) {
        return EqualsNoCase(ours.path, link.path) && EqualsNoCase(ours.target, link.target);
    });
    std::wstring target, arguments;
    if (!planned || !FileExists(link.path) || !ReadShellLink(link.path, target, arguments) ||
        !EqualsNoCase(target, link.target) || arguments != link.arguments)
        return EngineStatus::ok;
    return StatusOf(RemoveFileIfPresent(link.path));
}

// Starts the batch file that removes the uninstaller and what is left of the install folders.
EngineStatus StartRemovalBatch(const InstallPlan& plan, const InstallRecord& left)
{
    std::vector<std::wstring> waitFor, files;
    for (const RecordedFile& file : left.files) {
        const std::wstring name = FileNameOfPath(file.path);
        (EqualsNoCase(name, L"setup.exe") || EqualsNoCase(name, L"setup.ini") ? waitFor : files).push_back(file.path);
    }
    files.push_back(plan.recordPath);
    const std::vector<std::wstring> folders = {plan.uninstallFolder, plan.installFolder};
    const std::wstring temporary = TemporaryFolder();
    if (temporary.empty())
        return EngineStatus::failed;
    const std::wstring batch = JoinPath(temporary, kUninstallBatchName);
    if (!WriteWholeFile(batch, ToAnsi(UninstallBatchText(waitFor, files, folders, batch))))
        return EngineStatus::failed;
    ComScope com;
    const auto started =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", batch.c_str(), nullptr, L"c:\\", SW_HIDE));
    return StatusOf(started > 32);
}

}  // namespace

std::wstring UninstallBatchText(const std::vector<std::wstring>& waitFor, const std::vector<std::wstring>& files,
                                const std::vector<std::wstring>& folders, const std::wstring& batchPath)
{
    const auto quoted = [](const std::wstring& path) { return L"\"" + path + L"\""; };
    std::vector<std::wstring> lines = {L"@echo off", L"set /a tries=0", L":DEL_DIR"};
    for (const std::wstring& file : waitFor)
        lines.push_back(L"del " + quoted(file) + L" 2>nul");
    // The uninstaller still runs while its files cannot be deleted.
    for (const std::wstring& file : waitFor)
        lines.push_back(L"IF EXIST " + quoted(file) + L" GOTO WAIT");
    for (const std::wstring& file : files)
        lines.push_back(L"del " + quoted(file) + L" 2>nul");
    // Only an empty folder goes: what the main program or the user keep there stays, with it.
    for (const std::wstring& folder : folders)
        lines.push_back(L"rd " + quoted(folder) + L" 2>nul");
    // One line: cmd has read it whole before the batch file deletes itself.
    lines.push_back(L"del " + quoted(batchPath) + L" & GOTO :EOF");
    const std::wstring tail[] = {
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

SetupConfig ReadUninstallConfig(const std::wstring& sourceFolder, bool branding, const WindowsFlags& flags)
{
    SetupConfig config = ReadSetupConfig(sourceFolder, branding, flags);
    if (IsPlainName(config.appFolderName))
        config.installFolder = InstallFolderForUninstall(sourceFolder, config, WindowsDirectory());
    return config;
}

EngineStatus InstallPackage(const std::wstring& sourceFolder, const SetupConfig& config, const EngineOptions& options,
                            Refusal* refusal)
{
    // Every check comes before the first write.
    if (Refusal why = CheckNames(config))
        return Refused(why, refusal);
    const InstallPlan plan = PlanInstall(sourceFolder, config, options.flags);
    // Each path of this plan is in the plan of everything, whose paths an uninstall looks for: one
    // check covers both.
    const InstallPlan everything = PlanEverything(config, options.flags);
    if (Refusal why = CheckPaths(everything))
        return Refused(why, refusal);
    InstallRecord earlier;
    const InstallRecord* const earlierInstall = ReadInstallRecord(plan.recordPath, earlier) ? &earlier : nullptr;
    if (Refusal why = CheckClaims(plan, config, options.flags, earlierInstall))
        return Refused(why, refusal);
    // A package that lacks a file fails before anything is written.
    InstallRecord record;
    if (!RecordInstall(plan, everything, earlierInstall, record))
        return EngineStatus::failed;
    return CarryOutInstall(plan, record, config, options);
}

EngineStatus UninstallPackage(const SetupConfig& config, const EngineOptions& options, Refusal* refusal)
{
    if (Refusal why = CheckNames(config))
        return Refused(why, refusal);
    if (config.installFolder.empty())  // an uninstaller in a folder that no install made
        return Refused({RefusalReason::noInstallRecord, config.appFolderName}, refusal);
    const InstallPlan plan = PlanEverything(config, options.flags);
    if (Refusal why = CheckPaths(plan))
        return Refused(why, refusal);
    InstallRecord record;
    if (!ReadInstallRecord(plan.recordPath, record))
        return Refused({RefusalReason::noInstallRecord, plan.installFolder}, refusal);

    StopInstalledCopy(JoinPath(plan.installFolder, kServiceInstallerName), config, options);
    // What stays of ours: the uninstaller, which cannot delete itself.
    InstallRecord left;
    EngineStatus status = EngineStatus::ok;
    for (const RecordedFile& file : record.files) {
        // Only a file that an install of these settings writes, and only while it is as written.
        if (!plan.File(file.path) || !IsAsRecorded(file))
            continue;
        if (plan.IsUninstallerFile(file.path))
            left.files.push_back(file);
        else
            status = status & StatusOf(RemoveFileIfPresent(file.path));
    }
    // The main program's date-time stamp goes with it.
    status = status & StatusOf(RemoveFileIfPresent(JoinPath(plan.installFolder, L"RK.cfg")));
    for (const RecordedValue& value : record.values)
        status = status & DeleteRecordedValue(value, plan);
    for (const RecordedLink& link : record.links)
        status = status & DeleteRecordedLink(link, plan);
    if (!plan.programsFolder.empty())
        RemoveDirectoryW(plan.programsFolder.c_str());  // only an empty folder goes

    if (!WriteInstallRecord(plan.recordPath, left))
        return EngineStatus::failed;
    if (config.deleteAppFolder)
        status = status & StartRemovalBatch(plan, left);
    return status;
}

HANDLE LaunchApplication(const std::wstring& sourceFolder, const SetupConfig* config, bool branding,
                         const WindowsFlags& flags)
{
    const SetupConfig read = config ? SetupConfig() : ReadSetupConfig(sourceFolder, branding, flags);
    const SetupConfig& settings = config ? *config : read;
    if (CheckNames(settings) || settings.installFolder.empty())
        return nullptr;
    ReleaseInstanceLock();
    return RunProgram(JoinPath(settings.installFolder, settings.appFileName), std::wstring(), true);
}

EngineStatus SilentInstall(const std::wstring& sourceFolder, bool branding, const WindowsFlags& flags,
                           Refusal* refusal)
{
    const SetupConfig config = ReadSetupConfig(sourceFolder, branding, flags);
    EngineOptions options;
    options.flags = flags;
    options.showMessages = false;
    EngineStatus status = InstallPackage(sourceFolder, config, options, refusal);
    if (status == EngineStatus::ok && config.launchInSilentMode) {
        HANDLE process = LaunchApplication(sourceFolder, &config, branding, flags);
        status = StatusOf(process != nullptr);
        if (process)
            CloseHandle(process);
    }
    return status;
}

}  // namespace setup
