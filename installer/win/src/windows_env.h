// What the installer asks of the running Windows: its bitness, its version, its language
// (flags set by the language DLL choice), the compatibility-assistant mark, and the
// instance mutex shared with the main program.
#pragma once

#include <windows.h>

#include <string>

namespace setup {

struct WindowsFlags {
    bool wow64 = false;    // a 32-bit installer on 64-bit Windows
    bool nt6 = false;      // Windows NT 6.x (Vista, 7, 8, 8.1)
    bool german = false;   // a German user-interface language was tried
    bool spanish = false;  // the system default language is Spanish
};

bool IsWow64();
bool IsWindowsNT6();
// NT with major version exactly 6: 6.0 to 6.3 are NT 6, 5.x and 10 are not.
bool IsNt6Version(DWORD platformId, DWORD majorVersion);

// From now on a DLL loaded by its name alone, by setup or by a system library for it, is looked for
// in the system folder only: never in the current folder or the folders of PATH, where a user's
// programs may put one for setup to run with its rights. Where Windows cannot (before the update
// that brought SetDefaultDllDirectories), the current folder at least is left out. A DLL loaded by
// its full path (the language DLLs) is found as before.
void LimitDllSearchToSystemFolder();

// Tells the Program Compatibility Assistant that the program has been handled; failures are ignored.
void MarkCompatibilityAssistantHandled(const std::wstring& programPath);
extern const wchar_t kCompatibilityAssistantKey[];

// One CreateMutex decides: false when another copy (or the main program) holds "Duovault".
bool AcquireInstanceLock();
// Closes the mutex; the main program refuses to start while it exists.
void ReleaseInstanceLock();
extern const wchar_t kInstanceMutexName[];

}  // namespace setup
