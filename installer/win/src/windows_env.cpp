/*
 * Queries Windows through functions that may be absent, narrows the DLL search, writes one
 * registry mark and guards against a second running copy. AcquireInstanceLock and
 * ReleaseInstanceLock share one handle, held from a successful acquire until the release; the
 * other functions keep no state.
 */
#include "windows_env.h"

namespace setup {

const wchar_t kCompatibilityAssistantKey[] =
    L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted";
const wchar_t kInstanceMutexName[] = L"Duovault";

namespace {
HANDLE instanceMutex = nullptr;
}

bool IsWow64()
{
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    const auto isWow64Process = reinterpret_cast<IsWow64ProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
    BOOL wow64 = FALSE;
    // Where the function is absent or fails, the answer is false.
    return isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

void LimitDllSearchToSystemFolder()
{
    // Looked up: neither is there on every Windows setup runs on.
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    using SetDllDirectoryFn = BOOL(WINAPI*)(LPCWSTR);
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    if (const auto setDllDirectory = reinterpret_cast<SetDllDirectoryFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDllDirectoryW"))))
        setDllDirectory(L"");
    if (const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel32, "SetDefaultDllDirectories"))))
        setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

bool IsNt6Version(DWORD platformId, DWORD majorVersion)
{
    return platformId == VER_PLATFORM_WIN32_NT && majorVersion == 6;
}

bool IsWindowsNT6()
{
    OSVERSIONINFOW info{};
    // GetVersionExW fails unless the size is set beforehand.
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExW(&info))
        return false;
#pragma GCC diagnostic pop
    return IsNt6Version(info.dwPlatformId, info.dwMajorVersion);
}

void MarkCompatibilityAssistantHandled(const std::wstring& programPath)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kCompatibilityAssistantKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    const DWORD handled = 1;
    // The program's path is the name of the value, not its data.
    RegSetValueExW(key, programPath.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&handled),
                   sizeof handled);
    RegCloseKey(key);
}

bool AcquireInstanceLock()
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
    if (!mutex)
        return false;
    // CreateMutexW also returns a handle when the mutex exists, so the last error must be read
    // before another call changes it. Closing that handle matters: it would keep the name alive
    // after the other copy has ended.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return false;
    }
    instanceMutex = mutex;
    return true;
}

void ReleaseInstanceLock()
{
    if (instanceMutex) {
        CloseHandle(instanceMutex);
        // Clearing the handle makes a second release do nothing.
        instanceMutex = nullptr;
    }
}

}  // namespace setup
