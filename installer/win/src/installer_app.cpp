#include "installer_app.h"

#include "command_line.h"
#include "engine.h"
#include "language.h"
#include "text.h"
#include "windows_env.h"
#include "wizard.h"

namespace setup {

namespace {

int ExitCodeOf(EngineStatus status)
{
    switch (status) {
    case EngineStatus::ok:
        return kExitDone;
    case EngineStatus::refused:
        return kExitRefused;
    case EngineStatus::failed:
    default:
        return kExitFailed;
    }
}

// Lines on the standard error stream, where the caller gave one (a silent install has no window
// to say it in), each beginning "setup: ".
void ReportOnErrorStream(const std::wstring& text)
{
    const HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
    if (!stream || stream == INVALID_HANDLE_VALUE)
        return;
    std::wstring lines;
    for (std::size_t start = 0; start <= text.size();) {
        auto end = text.find(L"\r\n", start);
        if (end == std::wstring::npos)
            end = text.size();
        lines += L"setup: " + text.substr(start, end - start) + L"\r\n";
        start = end + 2;
    }
    const std::string bytes = ToUtf8(lines);
    DWORD written = 0;
    WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// A run that did not end as asked says why on the error stream.
int Ended(EngineStatus status, HMODULE languageDll, const Reason& reason)
{
    if (status != EngineStatus::ok && reason)
        ReportOnErrorStream(ReasonText(languageDll, reason, false));
    return ExitCodeOf(status);
}

// Holds what start-up acquired until the installer ends.
class InstallerSession {
public:
    ~InstallerSession()
    {
        ReleaseInstanceLock();
        if (languageDll)
            FreeLibrary(languageDll);
    }
    HMODULE languageDll = nullptr;
};

}  // namespace

int RunInstaller(HINSTANCE instance)
{
    const std::wstring modulePath = ModulePath(nullptr);
    const std::wstring lowerModulePath = ToLower(modulePath);
    if (!AcquireInstanceLock()) {
        // Nothing is changed; the language DLL is loaded only to say why.
        LanguageFlags ignored;
        const HMODULE languageDll = LoadLanguageDll(lowerModulePath, ignored);
        ReportOnErrorStream(ReasonText(languageDll, {ReasonKind::alreadyRunning, kInstanceMutexName}, false));
        if (languageDll)
            FreeLibrary(languageDll);
        return kExitAlreadyRunning;
    }
    InstallerSession session;
    const std::wstring sourceFolder = GetDirectoryOfPath(modulePath);
    const SetupCommandLine commandLine = ParseSetupCommandLine(SplitCommandLine(GetCommandLineW()));

    WindowsFlags flags;
    flags.wow64 = IsWow64();
    flags.nt6 = IsWindowsNT6();
    if (flags.nt6)
        MarkCompatibilityAssistantHandled(lowerModulePath);

    LanguageFlags language;
    session.languageDll = LoadLanguageDll(lowerModulePath, language);
    flags.german = language.german;
    flags.spanish = language.spanish;

    bool branding = false;
    if (commandLine.uninstall) {
        const std::wstring installFolder = UninstallerParentFolder(sourceFolder);
        branding = !installFolder.empty() && FileExists(JoinPath(installFolder, L"RaidAPTitle.bmp"));
    } else {
        branding = FileExists(JoinPath(sourceFolder, L"Application\\RaidAPTitle.bmp"));
        if (commandLine.silent) {
            Reason reason;
            const EngineStatus status = SilentInstall(sourceFolder, branding, flags, &reason);
            return Ended(status, session.languageDll, reason);
        }
    }

    if (!session.languageDll) {
        // No text of a language DLL can say it.
        ReportOnErrorStream(L"no language DLL for the wizard beside " + modulePath);
        return kExitNoLanguage;
    }

    WizardSettings settings;
    settings.instance = instance;
    settings.languageDll = session.languageDll;
    settings.sourceFolder = sourceFolder;
    settings.uninstall = commandLine.uninstall;
    settings.branding = branding;
    settings.flags = flags;
    InstallWizard wizard(settings);
    const INT_PTR result = wizard.Run();
    if (result == IDOK && wizard.LaunchRequested()) {
        if (HANDLE process = LaunchApplication(sourceFolder, nullptr, branding, flags))
            CloseHandle(process);
    }
    // The uninstaller's files go once it has ended: the batch file waits for that. Until the user
    // closes the last page, everything the uninstaller needs to run again stays.
    if (!StartRemovalBatch(wizard.PendingRemoval()))
        return Ended(EngineStatus::failed, session.languageDll, {ReasonKind::notStarted, wizard.PendingRemoval().path});
    return Ended(wizard.LastStatus(), session.languageDll, wizard.LastReason());
}

}  // namespace setup
