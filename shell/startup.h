// The start of DuovaultSetup, from the application object to the end of the
// event loop.
#pragma once

#include "rkraidmgrdlg.h"

#include <functional>

struct StartupOptions {
    // How the main window starts its monitor.
    RKRaidMgrDlg::MonitorStart monitor;
    // Called once the main window is built and shown or hidden (tests watch it).
    std::function<void(RKRaidMgrDlg &)> windowReady;
    // Called on the first scan's thread before the scan; the application is
    // made only after it has returned (tests have the scan use Qt first).
    std::function<void()> beforeScan;
};

// Runs the program: one copy per user (a second start hands over to the
// running copy and returns 1; a start that cannot make sure of that says why
// and returns 1), the first scan, the main window, the event loop. Returns
// the event loop's result.
int RunDuovaultSetup(int argc, char **argv, const StartupOptions &options = {});

// Qt's accessibility bridge asks for the session bus with the first label
// text. When the environment names no bus (no DBUS_SESSION_BUS_ADDRESS, no
// socket "bus" of this user in XDG_RUNTIME_DIR; as under sudo), libdbus
// would run dbus-launch to make one: a new bus with nothing on it, which no
// screen reader listens on, which stays after the program ends, and whose
// making holds up the window. This names an address that refuses at once
// instead ("disabled:"); a bus the environment names is left as it is.
void AvoidSessionBusLaunch();
