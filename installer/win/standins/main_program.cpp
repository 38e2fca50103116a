// Stand-in for the main program DuovaultSetup.exe in the test package (no Windows build of the
// real one can be made here). It behaves as the real one does toward the installer: it holds the
// "Duovault" mutex (and refuses to start while another holder exists, handing over to the running
// copy), shows a top-level window of class "QWidget" titled "Duovault" (hidden with "min"), and
// ends when that window is sent WM_CLOSE. It records each of these steps. With the environment
// variable DUOVAULT_STANDIN_DATA set it also leaves what a run of the real one leaves in its
// folder: a line in its event log and a sector journal.
#include "standin_log.h"

#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

constexpr UINT kShowYourself = WM_USER + 10;
const wchar_t kProgram[] = L"DuovaultSetup";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE:
        DuovaultRuntimeRecord(kProgram, L"closed");
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case kShowYourself:
        ShowWindow(window, SW_SHOW);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool StartsHidden()
{
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    const bool hidden = list && count > 1 && lstrcmpiW(list[1], L"min") == 0;
    if (list)
        LocalFree(list);
    return hidden;
}

void LeaveData()
{
    if (!GetEnvironmentVariableW(L"DUOVAULT_STANDIN_DATA", nullptr, 0))
        return;
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    std::wstring folder(path, length);
    folder.erase(folder.find_last_of(L'\\') + 1);
    const struct {
        const wchar_t* name;
        const char* text;
        DWORD disposition;
    } files[] = {{L"RKRaidEvent.log", "Duovault\t2024/01/01 00:00:00\tInfo\tstarted\r\n", OPEN_ALWAYS},
                 {L"RKSectors.journal", "sector 2048 of disk 1 to put back\n", CREATE_ALWAYS}};
    for (const auto& file : files) {
        HANDLE handle = CreateFileW((folder + file.name).c_str(), FILE_APPEND_DATA, 0, nullptr, file.disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            continue;
        DWORD written = 0;
        WriteFile(handle, file.text, lstrlenA(file.text), &written, nullptr);
        CloseHandle(handle);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Duovault");
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) {
        DuovaultRuntimeRecord(kProgram, L"refused");
        if (HWND running = FindWindowW(L"QWidget", L"Duovault"))
            SendMessageW(running, kShowYourself, 0, 0);
        return 1;
    }
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"QWidget";
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassW(&windowClass);
    HWND window = CreateWindowW(L"QWidget", L"Duovault", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320, 200,
                                nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    if (!StartsHidden())
        ShowWindow(window, SW_SHOW);
    DuovaultRuntimeRecord(kProgram, L"started");
    LeaveData();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    CloseHandle(mutex);
    return 0;
}
