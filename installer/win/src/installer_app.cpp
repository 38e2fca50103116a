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
        if (commandLine.silent)
            return ExitCodeOf(SilentInstall(sourceFolder, branding, flags));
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
