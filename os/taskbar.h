// Whether the desktop offers a system tray for the program's icon.
#pragma once

// True when a system tray is available (QSystemTrayIcon::isSystemTrayAvailable).
// Safe to call from any thread; false when there is no QGuiApplication.
//
// Only the GUI thread may ask the platform. There it asks at once and keeps
// the answer. Any other thread never waits for the GUI thread (which may
// itself be waiting for that thread to finish): it gets the answer the GUI
// thread saw last, false before the first, and has the GUI thread look again
// when its event loop next runs. A caller that polls (the monitor) thus sees
// the tray one poll after it appears.
bool IsTaskbarPresent();

// Replaces the platform's tray check, for tests; null restores it. The check
// always runs on the GUI thread.
using TaskbarProbe = bool (*)();
void SetTaskbarProbe(TaskbarProbe probe);
