// The install and uninstall engine: the install folder and its files, the registry entries,
// the shortcuts, the service installer DmonSetup.exe, and the batch file that removes the
// install folder after an uninstall. Every name and path is checked, and nothing of another is in
// the way, before the first write; a failure after it undoes what the install wrote. Every file is
// written beside its place and renamed into it, never through a link. The install keeps a record
// of what it wrote; the uninstall deletes only what that record lists and what is still as the
// install left it, and what it cannot delete stays in the record. Every operation returns a status
// and a reason; nothing is reported as done that was not done.
#pragma once

#include "install_plan.h"
#include "reasons.h"
#include "setup_config.h"
#include "windows_env.h"

#include <windows.h>

#include <string>
#include <vector>

namespace setup {

enum class EngineStatus {
    ok,
    refused,  // checked before the first write: nothing was written (reasons.h says why)
    failed,   // a step did not do what it should: an install undid what it had written, an
              // uninstall keeps in its record what it could not remove (reasons.h says what)
};

struct EngineOptions {
    WindowsFlags flags;
    bool showMessages = true;  // false for a silent install: nobody is there to press OK
};

// The batch file that waits for the uninstaller to end (until it can be deleted, however long
// that takes), then deletes the files, removes the folders where they are left empty (never
// "rd /s"), deletes the value runOnceKey names that would start it at the next start (given as its
// second argument), and at last itself: nothing the uninstaller needs to run again goes before it.
// It lies outside every folder it removes. The uninstaller, files and folders are given relative to
// the install folder (an empty one is that folder), which the batch file gets as its first
// argument; the programs it starts (reg.exe, ping.exe) it takes by their full paths in the system
// folder, its third. Its text is ASCII, whatever the names, so that no code page cmd may read it in
// changes a character of them: they come in as arguments alone.
std::string UninstallBatchText(const std::wstring& uninstaller, const std::vector<std::wstring>& files,
                               const std::vector<std::wstring>& folders, const std::wstring& runOnceKey);

// The removal batch file an uninstall with DeleteAPFolder wrote, for the uninstaller to start as it
// ends (after the wizard's last page, or as the session ends): empty when there is none. It lies in
// the Program Files folder that holds the install folder, where only administrators may make a
// file, as a new file that only they may change (RkUninst.bat, or RkUninst1.bat ... when something
// else has that name). Until it has done its work, a RunOnce value (runOnceName below runOnceKey,
// empty when none could be written) starts it at the next start: a session that ends first, or a
// kill, leaves nothing of ours for good.
struct RemovalBatch {
    std::wstring path;
    std::wstring installFolder;
    std::wstring runOnceKey;
    std::wstring runOnceName;
};
// Starts it hidden, as the RunOnce value would; true when it started (or there is none).
bool StartRemovalBatch(const RemovalBatch& batch);
// What cmd.exe (in systemFolder) is given to run the batch file: its path, the install folder, the
// RunOnce value's name and the system folder. The RunOnce value's command is cmd.exe's quoted path
// and these.
std::wstring RemovalArguments(const RemovalBatch& batch, const std::wstring& systemFolder);
std::wstring RemovalCommand(const RemovalBatch& batch, const std::wstring& systemFolder);

// The folder above the source folder when the source folder is an "Uninstall" folder; else empty.
std::wstring UninstallerParentFolder(const std::wstring& sourceFolder);
// The folder an uninstall works on: the folder the running uninstaller was installed into when it
// runs from <folder>\Uninstall (and that folder has the form an install gives it), else the folder
// computed from setup.ini. Empty when the uninstaller's folder does not have that form.
std::wstring InstallFolderForUninstall(const std::wstring& sourceFolder, const SetupConfig& config,
                                       const std::wstring& windowsDirectory);
// setup.ini beside the uninstaller, with the install folder an uninstall works on.
SetupConfig ReadUninstallConfig(const std::wstring& sourceFolder, bool branding, const WindowsFlags& flags);

// Starts a program by its full path; workingFolder empty: the installer's own.
HANDLE RunProgram(const std::wstring& program, const std::wstring& arguments, bool show,
                  const std::wstring& workingFolder = std::wstring());
// Asks a running main program (a top-level window of class "QWidget" titled appName) to close,
// and waits a bounded time for it to go. True when none runs any more.
bool CloseRunningMainProgram(const std::wstring& appName);

// reason (may be null) gets why a run was refused or failed.
EngineStatus InstallPackage(const std::wstring& sourceFolder, const SetupConfig& config, const EngineOptions& options,
                            Reason* reason = nullptr);
// removal (may be null) gets the removal batch file to start once the uninstaller ends.
EngineStatus UninstallPackage(const SetupConfig& config, const EngineOptions& options, Reason* reason = nullptr,
                              RemovalBatch* removal = nullptr);
// Reads setup.ini, installs without any window, starts the main program when setup.ini asks for it.
EngineStatus SilentInstall(const std::wstring& sourceFolder, bool branding, const WindowsFlags& flags,
                           Reason* reason = nullptr);
// Starts the installed main program (setup.ini is read again when config is null). The instance
// mutex is released first: the main program refuses to start while it exists.
HANDLE LaunchApplication(const std::wstring& sourceFolder, const SetupConfig* config, bool branding,
                         const WindowsFlags& flags);

}  // namespace setup
