// The installer's start-up: one copy at a time, its own folder, the command line, the Windows
// version and language, then the silent install or the install or uninstall wizard.
#pragma once

#include <windows.h>

namespace setup {

// Exit codes of setup.exe. Every end but 0 says why on the standard error stream (a line each
// beginning "setup: "), a wizard in its window too.
enum ExitCode : int {
    kExitDone = 0,            // installed, uninstalled, or the wizard was cancelled
    kExitFailed = 1,          // the install or uninstall did not complete: an install undid what it
                              // wrote, an uninstall keeps what it could not remove in its record
    kExitRefused = 2,         // nothing written: a name of setup.ini that cannot be used, a file or
                              // link of another in the way (folder_claims.h), an uninstall without
                              // the install's record or with a damaged one
    kExitAlreadyRunning = 3,  // another copy of setup or the main program holds the "Duovault" mutex
    kExitNoLanguage = 4,      // no language DLL for the wizard
};

int RunInstaller(HINSTANCE instance);

}  // namespace setup
