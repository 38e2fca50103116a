// setup.exe: the Duovault installer and uninstaller.
#include "installer_app.h"
#include "windows_env.h"

#include <windows.h>
#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    setup::LimitDllSearchToSystemFolder();
    // Registers the progress bar's window class, without which no window of that class can be
    // created once the installer runs.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    return setup::RunInstaller(instance);
}
