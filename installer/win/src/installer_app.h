// The installer's start-up: one copy at a time, its own folder, the command line, the Windows
// version and language, then the silent install or the install or uninstall wizard.
#pragma once

#include <windows.h>

namespace setup {

// Exit codes of setup.exe.
enum ExitCode : int {
    kExitDone = 0,            // installed, uninstalled, or the wizard was cancelled
    kExitFailed = 1,          // the install or uninstall did not complete
    kExitRefused = 2,         // setup.ini names a folder, program or product that is not one plain name,
                              // or a folder that is not the product's own (folder_claims.h)
    kExitAlreadyRunning = 3,  // another copy of setup or the main program holds the "Duovault" mutex
    kExitNoLanguage = 4,      // no language DLL for the wizard
};

int RunInstaller(HINSTANCE instance);

}  // namespace setup
