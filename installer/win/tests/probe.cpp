// setup-probe: the test scripts' hands and eyes inside Wine. It runs a list of commands given on
// its command line, in order, and stops at the first that fails (exit code 3, a "FAIL:" line; Wine
// ends a program it kills with 1, so the scripts can tell the two apart):
//
//   reg-values HKLM|HKCU <key>            prints the key's values as "name=TYPE:data", sorted
//   reg-subkeys HKLM|HKCU <key>            prints the names of the key's subkeys, sorted
//   reg-set HKLM|HKCU <key> <name> <text>  writes a REG_SZ value
//   lnk <link path>                        prints "target=<path> args=<arguments>" of a shell link
//   window <title>                         waits for a visible top-level window with that title; later
//                                          commands work on it
//   expect-text <id> <text>                a control's text (id 0: the window's caption)
//   click <id>                             presses a button as a mouse click would
//   wait-visible <id> 0|1, expect-visible <id> 0|1, expect-enabled <id> 0|1, expect-check <id> 0|1
//   expect-size <id> <width> <height>      a control's size in pixels
//   expect-shape <module>                  the window's region is the non-magenta part of bitmap 130
//                                          of that module
//   wait-gone                              waits until the window is destroyed
//   wait-class-window <class> <title>      waits for a top-level window of that class and title
//   close-class-window <class> <title>     sends it WM_CLOSE
//   expect-no-class-window <class> <title>
//   expect-read-only <path> 0|1            whether Windows shows the file read-only
//   hold <path> <flag path>                opens the file as a program using it would (others may read
//                                          it, not write or delete it), prints "held", and keeps it open
//                                          until a file appears at the flag path, however long
//   hold-deletable <path> <flag path>      the same, letting others delete it (it goes when closed)
//   hold-exclusive <path> <flag path>      the same, sharing nothing: others cannot even read it
#include "skin.h"
#include "text.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr UINT kFailed = 3;
// A wait catches a hang, never a slow machine: many times what it takes on a quiet one. One that runs
// out says so.
constexpr DWORD kWaitMs = 300000;
constexpr DWORD kPollMs = 100;
const std::wstring kWaitedInVain = L" after " + std::to_wstring(kWaitMs / 1000) + L" s of waiting";

void Print(const std::wstring& line)
{
    const std::string bytes = setup::ToUtf8(line + L"\n");
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

[[noreturn]] void Fail(const std::wstring& what)
{
    Print(L"FAIL: " + what);
    ExitProcess(kFailed);
}

template <typename Condition>
bool WaitFor(Condition condition)
{
    for (DWORD waited = 0; waited < kWaitMs; waited += kPollMs) {
        if (condition())
            return true;
        Sleep(kPollMs);
    }
    return condition();
}

HKEY Root(const std::wstring& name)
{
    if (name == L"HKLM")
        return HKEY_LOCAL_MACHINE;
    if (name == L"HKCU")
        return HKEY_CURRENT_USER;
    Fail(L"unknown registry root " + name);
}

void RegValues(const std::wstring& root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(Root(root), path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        Print(L"no key");
        return;
    }
    std::vector<std::wstring> lines;
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        DWORD nameLength = 16384, type = 0, size = 0;
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            break;
        std::vector<BYTE> data(size + sizeof(wchar_t));
        nameLength = 16384;
        RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data.data(), &size);
        std::wstring text;
        if (type == REG_SZ)
            text = L"REG_SZ:" + std::wstring(reinterpret_cast<const wchar_t*>(data.data()));
        else if (type == REG_DWORD)
            text = L"REG_DWORD:" + std::to_wstring(*reinterpret_cast<const DWORD*>(data.data()));
        else
            text = L"TYPE" + std::to_wstring(type);
        lines.push_back(std::wstring(name, nameLength) + L"=" + text);
    }
    RegCloseKey(key);
    std::sort(lines.begin(), lines.end());
    for (const std::wstring& line : lines)
        Print(line);
}

void RegSubkeys(const std::wstring& root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(Root(root), path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        Print(L"no key");
        return;
    }
    std::vector<std::wstring> names;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        DWORD length = 256;
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    std::sort(names.begin(), names.end());
    for (const std::wstring& name : names)
        Print(name);
}

void RegSet(const std::wstring& root, const std::wstring& path, const std::wstring& name, const std::wstring& text)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(Root(root), path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS ||
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        Fail(L"cannot write " + root + L"\\" + path + L" " + name);
    RegCloseKey(key);
}

void Link(const std::wstring& path)
{
    CoInitialize(nullptr);
    IShellLinkW* link = nullptr;
    IPersistFile* file = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))) ||
        FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) ||
        FAILED(file->Load(path.c_str(), STGM_READ)))
        Fail(L"cannot read the link " + path);
    wchar_t target[MAX_PATH] = {}, arguments[1024] = {};
    link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
    link->GetArguments(arguments, 1024);
    Print(L"target=" + std::wstring(target) + L" args=" + arguments);
    file->Release();
    link->Release();
    CoUninitialize();
}

std::wstring Text(HWND window)
{
    wchar_t text[4096] = {};
    GetWindowTextW(window, text, 4096);
    return text;
}

HWND Control(HWND window, const std::wstring& id)
{
    if (!window)
        Fail(L"no window chosen");
    const int number = std::stoi(id);
    if (number == 0)
        return window;
    HWND control = GetDlgItem(window, number);
    if (!control)
        Fail(L"no control " + id);
    return control;
}

void ExpectShape(HWND window, const std::wstring& modulePath)
{
    HMODULE module = LoadLibraryExW(modulePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    setup::SkinBitmap background;
    if (!module || !background.Load(module, 130))
        Fail(L"cannot load bitmap 130 of " + modulePath);
    HRGN expected = background.CreateRegion(RGB(255, 0, 255));
    HRGN actual = CreateRectRgn(0, 0, 0, 0);
    if (GetWindowRgn(window, actual) == ERROR)
        Fail(L"the window has no region");
    if (!EqualRgn(expected, actual))
        Fail(L"the window's region differs from the background's non-magenta pixels");
    DeleteObject(expected);
    DeleteObject(actual);
    FreeLibrary(module);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::wstring> args(argv + 1, argv + argc);
    HWND window = nullptr;
    std::size_t at = 0;
    const auto next = [&]() -> std::wstring {
        if (at >= args.size())
            Fail(L"missing argument");
        return args[at++];
    };
    while (at < args.size()) {
        const std::wstring command = next();
        if (command == L"reg-values") {
            const std::wstring root = next();
            RegValues(root, next());
        } else if (command == L"reg-subkeys") {
            const std::wstring root = next();
            RegSubkeys(root, next());
        } else if (command == L"reg-set") {
            const std::wstring root = next(), path = next(), name = next();
            RegSet(root, path, name, next());
        } else if (command == L"lnk") {
            Link(next());
        } else if (command == L"window") {
            const std::wstring title = next();
            // Found once shown: a dialog is made visible after its initialisation.
            if (!WaitFor([&] { return (window = FindWindowW(nullptr, title.c_str())) && IsWindowVisible(window); }))
                Fail(L"no window titled " + title + kWaitedInVain);
        } else if (command == L"expect-text") {
            HWND control = Control(window, next());
            const std::wstring expected = next();
            if (Text(control) != expected)
                Fail(L"text is \"" + Text(control) + L"\", expected \"" + expected + L"\"");
        } else if (command == L"click") {
            HWND control = Control(window, next());
            if (!IsWindowVisible(control) || !IsWindowEnabled(control))
                Fail(L"cannot click the hidden or disabled button " + std::to_wstring(GetDlgCtrlID(control)));
            DWORD_PTR result = 0;
            SendMessageTimeoutW(control, BM_CLICK, 0, 0, SMTO_NORMAL, kWaitMs, &result);
        } else if (command == L"wait-visible" || command == L"expect-visible" || command == L"expect-enabled" ||
                   command == L"expect-check") {
            HWND control = Control(window, next());
            const bool expected = next() == L"1";
            const auto holds = [&] {
                if (command == L"expect-enabled")
                    return (IsWindowEnabled(control) != FALSE) == expected;
                if (command == L"expect-check")
                    return (SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED) == expected;
                return (IsWindowVisible(control) != FALSE) == expected;
            };
            if (command == L"wait-visible" ? !WaitFor(holds) : !holds())
                Fail(command + L" " + std::to_wstring(GetDlgCtrlID(control)) + L" " + (expected ? L"1" : L"0") +
                     (command == L"wait-visible" ? kWaitedInVain : L""));
        } else if (command == L"expect-size") {
            HWND control = Control(window, next());
            const std::wstring width = next(), height = next();
            RECT rect{};
            GetWindowRect(control, &rect);
            const std::wstring size = std::to_wstring(rect.right - rect.left) + L" " + std::to_wstring(rect.bottom - rect.top);
            if (size != width + L" " + height)
                Fail(L"the size is " + size + L", expected " + width + L" " + height);
        } else if (command == L"expect-shape") {
            ExpectShape(window, next());
        } else if (command == L"wait-gone") {
            if (!WaitFor([&] { return !IsWindow(window); }))
                Fail(L"the window is still there" + kWaitedInVain);
            window = nullptr;
        } else if (command == L"wait-class-window" || command == L"close-class-window" ||
                   command == L"expect-no-class-window") {
            const std::wstring windowClass = next(), title = next();
            HWND found = nullptr;
            const auto present = [&] { return (found = FindWindowW(windowClass.c_str(), title.c_str())) != nullptr; };
            if (command == L"expect-no-class-window") {
                if (present())
                    Fail(L"a window " + windowClass + L" \"" + title + L"\" exists");
            } else if (!WaitFor(present)) {
                Fail(L"no window " + windowClass + L" \"" + title + L"\"" + kWaitedInVain);
            } else if (command == L"close-class-window") {
                PostMessageW(found, WM_CLOSE, 0, 0);
            }
        } else if (command == L"expect-read-only") {
            const std::wstring path = next();
            const bool expected = next() == L"1";
            const DWORD attributes = GetFileAttributesW(path.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES || ((attributes & FILE_ATTRIBUTE_READONLY) != 0) != expected)
                Fail(path + (expected ? L" is not read-only" : L" is read-only"));
        } else if (command == L"hold" || command == L"hold-deletable" || command == L"hold-exclusive") {
            const std::wstring path = next(), flag = next();
            const DWORD sharing = command == L"hold-exclusive" ? 0
                                  : command == L"hold"         ? FILE_SHARE_READ
                                                               : FILE_SHARE_READ | FILE_SHARE_DELETE;
            HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr);
            if (held == INVALID_HANDLE_VALUE)
                Fail(L"cannot open " + path);
            Print(L"held");
            // As long as the test needs: it ends the prefix's programs when it ends.
            while (GetFileAttributesW(flag.c_str()) == INVALID_FILE_ATTRIBUTES)
                Sleep(kPollMs);
            CloseHandle(held);
        } else {
            Fail(L"unknown command " + command);
        }
    }
    return 0;
}
