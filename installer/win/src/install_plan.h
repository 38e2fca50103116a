// What an install of a package writes: the install folder's files, the uninstaller's, the
// shortcuts, the uninstall entry and the Run value, each by its full path or key. The install
// checks the plan before its first write and records it; the uninstall deletes nothing outside it.
#pragma once

#include "install_record.h"
#include "setup_config.h"
#include "windows_env.h"

#include <string>
#include <vector>

namespace setup {

extern const wchar_t kRuntimeDllName[];
extern const wchar_t* const kLanguageDllNames[7];
extern const wchar_t kServiceInstallerName[];
extern const wchar_t kUninstallBatchName[];
// The main program's own files in its folder: its event log, its date-time stamp, the journal of
// disk sectors it has still to put back and the copy of a damaged journal.
extern const wchar_t* const kMainProgramFileNames[4];
// The values of the uninstall entry, in the order the install writes them.
extern const wchar_t* const kUninstallEntryValueNames[4];
// What the uninstall entry and the Start-menu link Uninstall.lnk hand the uninstaller.
extern const wchar_t kUninstallArgument[];

// What an install puts into <install folder>\Uninstall: setup.exe, setup.ini, the language DLLs.
std::vector<std::wstring> UninstallerFileNames();
// What an install may put into the install folder itself: the main program, its run-time DLL, the
// branded edition's bitmaps and the service installer.
std::vector<std::wstring> ProgramFileNames(const SetupConfig& config);

// SOFTWARE\Microsoft\Windows\CurrentVersion, below Wow6432Node on 64-bit Windows.
std::wstring RegistryBaseKey(const WindowsFlags& flags);
// "<install folder>\Uninstall\setup.exe" delpkg
std::wstring UninstallCommand(const std::wstring& installFolder);
// "<main program>" min
std::wstring RunCommand(const std::wstring& mainProgram);

struct PlannedFile {
    std::wstring source;  // empty in a plan of everything
    std::wstring target;
};

struct InstallPlan {
    std::wstring installFolder;
    std::wstring uninstallFolder;
    std::wstring programsFolder;  // the Start-menu subfolder; empty when Windows names no programs folder
    std::wstring recordPath;
    std::vector<PlannedFile> files;   // in the order of the install folder layout
    std::vector<RecordedLink> links;  // desktop, Start menu, Start-menu uninstall link
    RecordedValue entry;              // the uninstall entry's key and UninstallString
    bool writesRun = false;
    RecordedValue run;  // the Run value (below Windows NT 6)

    // The folders the install makes where they are missing, outermost first.
    std::vector<std::wstring> Folders() const;
    const PlannedFile* File(const std::wstring& target) const;
    bool IsUninstallerFile(const std::wstring& target) const;
};

// The plan of an install of the package in sourceFolder on this Windows.
InstallPlan PlanInstall(const std::wstring& sourceFolder, const SetupConfig& config, const WindowsFlags& flags);
// Everything an install of these settings may have written, whatever its package held and whichever
// Windows version it ran on: what an uninstall may ever delete.
InstallPlan PlanEverything(const SetupConfig& config, const WindowsFlags& flags);

}  // namespace setup
