/*
 * Appends a line to the log file named by an environment variable, taking the arguments from the
 * process's own command line, so a caller passes just its name and an event.
 */
#include "standin_log.h"

#include "text.h"

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace {

std::wstring Arguments()
{
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring text;
    // Starts at 1 to leave out the program; a null list, from a failed split, gives empty text.
    for (int i = 1; list && i < count; ++i)
        text += std::wstring(L" ") + list[i];
    if (list)
        LocalFree(list);
    return text;
}

}  // namespace

DUOVAULT_RUNTIME_API void DuovaultRuntimeRecord(const wchar_t* program, const wchar_t* event)
{
    const DWORD needed = GetEnvironmentVariableW(L"DUOVAULT_STANDIN_LOG", nullptr, 0);
    if (needed == 0)
        return;
    std::vector<wchar_t> path(needed);
    GetEnvironmentVariableW(L"DUOVAULT_STANDIN_LOG", path.data(), needed);

    FILETIME created{}, exited{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    const unsigned long long stamp = (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    const std::string line =
        std::to_string(stamp) + " " + setup::ToUtf8(program) + " " + setup::ToUtf8(event) + setup::ToUtf8(Arguments()) + "\n";

    // Append access puts each write at the file's current end, and the sharing lets several
    // programs log at once.
    HANDLE file = CreateFileW(path.data(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}
