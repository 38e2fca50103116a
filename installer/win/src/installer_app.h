// The installer's start-up: one copy at a time, its own folder, the command line, the Windows
// version and language, then the silent install or the install or uninstall wizard.
#pragma once

#include <windows.h>

namespace setup {

// Exit codes of setup.exe.
enum ExitCode : int {
    kExitDone = 0,            // installed, uninstalled, or the wizard was cancelled
    kExitFailed = 1,          // the install or uninstall did not complete
    kExitRefused = 2,         // nothing written: a name of setup.ini that cannot be used, a file of
                              // another in the way (folder_claims.h), an uninstall without the
                              // install's record; a silent install says why on the error stream
    kExitAlreadyRunning = 3,  // another copy of setup or the main program holds the "Duovault" mutex
    kExitNoLanguage = 4,      // no language DLL for the wizard
};

int RunInstaller(HINSTANCE instance);

}  // namespace setup
