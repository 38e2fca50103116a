// The install and uninstall engine: the install folder and its files, the registry entries,
// the shortcuts, the service installer DmonSetup.exe, and the batch file that removes the
// install folder after an uninstall. Every name and path is checked, and nothing of another is in
// the way, before the first write; a failure after it undoes what the install wrote. The install
// keeps a record of what it wrote; the uninstall deletes only what that record lists and what is
// still as the install left it. Every operation returns a status; nothing is reported as done that
// was not done.
#pragma once

#include "install_plan.h"
#include "refusal.h"
#include "setup_config.h"
#include "windows_env.h"

#include <windows.h>

#include <string>
#include <vector>

namespace setup {

enum class EngineStatus {
    ok,
    refused,  // checked before the first write: nothing was written (refusal.h says why)
    failed,   // a step did not do what it should; an install undid what it had written
};

struct EngineOptions {
    WindowsFlags flags;
    bool showMessages = true;  // false for a silent install: nobody is there to press OK
};

// The batch file that waits for the uninstaller to end (until the files of waitFor can be
// deleted), deletes those and the files, removes the folders where they are left empty (never
// "rd /s"), and at last itself. It lies in the temporary folder, outside every folder it removes.
std::wstring UninstallBatchText(const std::vector<std::wstring>& waitFor, const std::vector<std::wstring>& files,
                                const std::vector<std::wstring>& folders, const std::wstring& batchPath);

// The folder above the source folder when the source folder is an "Uninstall" folder; else empty.
std::wstring UninstallerParentFolder(const std::wstring& sourceFolder);
// The folder an uninstall works on: the folder the running uninstaller was installed into when it
// runs from <folder>\Uninstall (and that folder has the form an install gives it), else the folder
// computed from setup.ini. Empty when the uninstaller's folder does not have that form.
std::wstring InstallFolderForUninstall(const std::wstring& sourceFolder, const SetupConfig& config,
                                       const std::wstring& windowsDirectory);
// setup.ini beside the uninstaller, with the install folder an uninstall works on.
SetupConfig ReadUninstallConfig(const std::wstring& sourceFolder, bool branding, const WindowsFlags& flags);

HANDLE RunProgram(const std::wstring& program, const std::wstring& arguments, bool show);
// Asks a running main program (a top-level window of class "QWidget" titled appName) to close,
// and waits a bounded time for it to go. True when none runs any more.
bool CloseRunningMainProgram(const std::wstring& appName);

// refusal (may be null) gets the reason of a refused run.
EngineStatus InstallPackage(const std::wstring& sourceFolder, const SetupConfig& config, const EngineOptions& options,
                            Refusal* refusal = nullptr);
EngineStatus UninstallPackage(const SetupConfig& config, const EngineOptions& options, Refusal* refusal = nullptr);
// Reads setup.ini, installs without any window, starts the main program when setup.ini asks for it.
EngineStatus SilentInstall(const std::wstring& sourceFolder, bool branding, const WindowsFlags& flags,
                           Refusal* refusal = nullptr);
// Starts the installed main program (setup.ini is read again when config is null). The instance
// mutex is released first: the main program refuses to start while it exists.
HANDLE LaunchApplication(const std::wstring& sourceFolder, const SetupConfig* config, bool branding,
                         const WindowsFlags& flags);

}  // namespace setup
