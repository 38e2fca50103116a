#include "standin_log.h"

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
    for (int i = 1; list && i < count; ++i)
        text += std::wstring(L" ") + list[i];
    if (list)
        LocalFree(list);
    return text;
}

std::string Utf8(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), size, nullptr, nullptr);
    return result;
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
        std::to_string(stamp) + " " + Utf8(program) + " " + Utf8(event) + Utf8(Arguments()) + "\n";

    HANDLE file = CreateFileW(path.data(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}
