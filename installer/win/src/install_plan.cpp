/*
 * Works out, from the settings and the Windows flags, each file, shortcut and registry value that
 * an install covers. One shared routine, Plan, builds both kinds of plan. PlanInstall makes it
 * look into the package folder and leave out optional files that are absent, while PlanEverything
 * takes in each optional item without looking. The other functions build the names, keys and
 * commands that go into a plan, or search a finished one.
 */
#include "install_plan.h"

#include "shortcuts.h"
#include "text.h"

namespace setup {

const wchar_t kRuntimeDllName[] = L"DuovaultRuntime.dll";
const wchar_t* const kLanguageDllNames[7] = {L"setupENU.dll", L"setupCHT.dll", L"setupCHS.dll", L"setupJPN.dll",
                                             L"setupKOR.dll", L"setupFRA.dll", L"setupDEU.dll"};
const wchar_t kServiceInstallerName[] = L"DmonSetup.exe";
const wchar_t kUninstallBatchName[] = L"RkUninst.bat";
// Plan puts none of these, nor the batch file above, into its file list; code that handles them
// has to name them itself.
const wchar_t* const kMainProgramFileNames[4] = {L"RKRaidEvent.log", L"RK.cfg", L"RKSectors.journal",
                                                 L"RKSectors.journal.damaged"};
const wchar_t* const kUninstallEntryValueNames[4] = {L"UninstallString", L"DisplayName", L"Publisher",
                                                     L"DisplayVersion"};
const wchar_t kUninstallArgument[] = L"delpkg";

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
    // The 32-bit branch is spelled out in the key, so the plan and the record name the place where
    // the values are really kept.
    return flags.wow64 ? L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion"
                       : L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
}

std::wstring UninstallCommand(const std::wstring& installFolder)
{
    // The quotes keep a folder with spaces in one piece: C:\Program Files\App gives "C:\Program
    // Files\App\Uninstall\setup.exe" delpkg.
    return L"\"" + JoinPath(installFolder, L"Uninstall\\setup.exe") + L"\" " + kUninstallArgument;
}

std::wstring RunCommand(const std::wstring& mainProgram)
{
    return L"\"" + mainProgram + L"\" min";
}

std::vector<std::wstring> InstallPlan::Folders() const
{
    // The uninstall folder lies inside the install folder, so it has to come second: folders made
    // in this order find their parent in place.
    std::vector<std::wstring> folders = {installFolder, uninstallFolder};
    if (!programsFolder.empty())
        folders.push_back(programsFolder);
    return folders;
}

// Compares without regard to case, as Windows does with file names. The pointer leads into files
// and is lost when that vector changes or the plan goes away.
const PlannedFile* InstallPlan::File(const std::wstring& target) const
{
    for (const PlannedFile& file : files) {
        if (EqualsNoCase(file.target, target))
            return &file;
    }
    return nullptr;
}

bool InstallPlan::IsUninstallerFile(const std::wstring& target) const
{
    // Only the directory part is compared, with its closing backslash, so a file in a deeper
    // subfolder does not count, while the record itself does although it is not in files.
    return EqualsNoCase(GetDirectoryOfPath(target), uninstallFolder + L'\\');
}

namespace {

// everything: a plan of all an install may write (sourceFolder is then not looked at).
InstallPlan Plan(const std::wstring& sourceFolder, const SetupConfig& config, const WindowsFlags& flags,
                 bool everything)
{
    InstallPlan plan;
    // The other paths are built on this one, so the backslash has to go before the first of them
    // is joined.
    plan.installFolder = WithoutTrailingBackslash(config.installFolder);
    plan.uninstallFolder = JoinPath(plan.installFolder, L"Uninstall");
    plan.recordPath = JoinPath(plan.uninstallFolder, kInstallRecordName);

    const std::wstring application = JoinPath(sourceFolder, L"Application");
    const auto add = [&](const std::wstring& from, const std::wstring& folder, const std::wstring& name) {
        plan.files.push_back({everything ? std::wstring() : JoinPath(from, name), JoinPath(folder, name)});
    };
    add(application, plan.installFolder, config.appFileName);
    add(application, plan.installFolder, kRuntimeDllName);
    // The first bitmap stands for both: when it is there, title_about.bmp is planned without a
    // test of its own.
    if (everything || FileExists(JoinPath(application, L"RaidAPTitle.bmp"))) {
        add(application, plan.installFolder, L"RaidAPTitle.bmp");
        add(application, plan.installFolder, L"title_about.bmp");
    }
    if (everything || flags.nt6)
        add(application, plan.installFolder, kServiceInstallerName);
    add(sourceFolder, plan.uninstallFolder, L"setup.exe");
    // Without setup.ini every default applies; the uninstaller then reads the same defaults.
    if (everything || FileExists(JoinPath(sourceFolder, L"setup.ini")))
        add(sourceFolder, plan.uninstallFolder, L"setup.ini");
    // The language DLLs are planned without a test, like the main program and its run-time DLL, so
    // the plan names them even when the package lacks one.
    for (const wchar_t* dll : kLanguageDllNames)
        add(sourceFolder, plan.uninstallFolder, dll);

    const std::wstring mainProgram = JoinPath(plan.installFolder, config.appFileName);
    const std::wstring desktop = DesktopFolder();
    // Where Windows names no desktop or programs folder, the links for it are left out, so links
    // may hold fewer than three items and must not be read by position.
    if (!desktop.empty())
        plan.links.push_back({JoinPath(desktop, config.appName + L".lnk"), mainProgram, L""});
    const std::wstring programs = CommonProgramsFolder();
    if (!programs.empty()) {
        plan.programsFolder = JoinPath(programs, config.appName);
        plan.links.push_back({JoinPath(plan.programsFolder, config.appName + L".lnk"), mainProgram, L""});
        plan.links.push_back({JoinPath(plan.programsFolder, L"Uninstall.lnk"),
                              JoinPath(plan.uninstallFolder, L"setup.exe"), kUninstallArgument});
    }

    const std::wstring base = RegistryBaseKey(flags);
    // The entry's key ends in the folder name of the settings, whereas the Run value below is
    // named after the application.
    plan.entry = {base + L"\\Uninstall\\" + config.appFolderName, L"", UninstallCommand(plan.installFolder)};
    // A plan of everything includes the Run value even on Windows NT 6, since the install may have
    // run on an earlier Windows.
    plan.writesRun = everything || !flags.nt6;
    // Filled in even when writesRun is false, so test writesRun before writing this value.
    plan.run = {base + L"\\Run", config.appName, RunCommand(mainProgram)};
    return plan;
}

}  // namespace

InstallPlan PlanInstall(const std::wstring& sourceFolder, const SetupConfig& config, const WindowsFlags& flags)
{
    return Plan(sourceFolder, config, flags, false);
}

InstallPlan PlanEverything(const SetupConfig& config, const WindowsFlags& flags)
{
    return Plan(std::wstring(), config, flags, true);
}

}  // namespace setup
