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

// A line on the standard error stream, where the caller gave one (a silent install has no window
// to say it in).
void ReportOnErrorStream(const std::wstring& text)
{
    const HANDLE stream = GetStdHandle(STD_ERROR_HANDLE);
    if (!stream || stream == INVALID_HANDLE_VALUE)
        return;
    const std::string line = ToUtf8(L"setup: " + text + L"\r\n");
    DWORD written = 0;
    WriteFile(stream, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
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
    if (!AcquireInstanceLock())
        return kExitAlreadyRunning;
    InstallerSession session;

    const std::wstring modulePath = ModulePath(nullptr);
    const std::wstring sourceFolder = GetDirectoryOfPath(modulePath);
    const std::wstring lowerModulePath = ToLower(modulePath);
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
            Refusal refusal;
            const EngineStatus status = SilentInstall(sourceFolder, branding, flags, &refusal);
            if (status == EngineStatus::refused)
                ReportOnErrorStream(RefusalText(session.languageDll, refusal, false));
            return ExitCodeOf(status);
        }
    }

    if (!session.languageDll)
        return kExitNoLanguage;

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
    return ExitCodeOf(wizard.LastStatus());
}

}  // namespace setup
