/*
 * Gives the installer's tests their surroundings: package path, scratch folder, file and registry
 * access, a parent window and a canvas. ScratchFolder and DibCanvas acquire in the constructor and
 * clean up in the destructor. The text readers turn failure into a plain value, so a test can
 * compare a single result.
 */
#include "test_support.h"

#include "text.h"

#include <shellapi.h>

#include <vector>

namespace setup::test {

std::wstring PackageFolder()
{
    // The tests live in <build>\tests, the package in <build>\package.
    const std::wstring tests = GetDirectoryOfPath(ModulePath(nullptr));
    return GetDirectoryOfPath(WithoutTrailingBackslash(tests)) + L"package\\";
}

ScratchFolder::ScratchFolder()
{
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    // The process id keeps test processes running side by side apart, the counter the folders
    // within one process.
    static int counter = 0;
    path_ = JoinPath(temp, L"duovault-setup-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                               std::to_wstring(++counter)) + L"\\";
    CreateFolderTree(path_);
}

ScratchFolder::~ScratchFolder()
{
    std::wstring from = WithoutTrailingBackslash(path_);
    from.push_back(L'\0');  // SHFileOperation takes a double-terminated list
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    // Keeps the shell from opening dialogs that would hold up an unattended run.
    operation.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationW(&operation);
}

void WriteTextFile(const std::wstring& path, const std::string& text)
{
    WriteWholeFile(path, text);
}

std::string ReadTextFile(const std::wstring& path)
{
    std::string text;
    // A file that cannot be read gives the same result as an empty one.
    return ReadWholeFile(path, text) ? text : std::string();
}

std::wstring RegistryText(HKEY root, const std::wstring& key, const std::wstring& name)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return L"<none>";
    wchar_t value[4096] = {};
    // Holds back one character, which stays zero and ends the text even if the registry stored it
    // without a terminator.
    DWORD size = sizeof value - sizeof(wchar_t), type = 0;
    const LONG result = RegQueryValueExW(handle, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(handle);
    return result == ERROR_SUCCESS && type == REG_SZ ? value : L"<none>";
}

bool RegistryKeyExists(HKEY root, const std::wstring& key)
{
    HKEY handle = nullptr;
    // Any failure to open counts as absent, including a key that denies read access.
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

std::string Narrow(const std::wstring& text)
{
    return ToUtf8(text);
}

HWND MakeParentWindow(const wchar_t* className, WNDPROC procedure, int width, int height)
{
    WNDCLASSW registration{};
    registration.lpfnWndProc = procedure;
    registration.hInstance = GetModuleHandleW(nullptr);
    registration.lpszClassName = className;
    // Registering the same name again fails and the first class stays in use, so each name must
    // keep to one procedure.
    RegisterClassW(&registration);
    return CreateWindowW(className, L"", WS_POPUP, 0, 0, width, height, nullptr, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

DWORD AsPixel(COLORREF colour)
{
    // A COLORREF holds red in its lowest byte, a pixel in its third: RGB(71, 93, 173) is 0xAD5D47
    // and becomes 0x475DAD.
    return (GetRValue(colour) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
}

DibCanvas::DibCanvas(int width, int height) : width_(width), height_(height)
{
    screen_ = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen_);
    BITMAPINFO info{};
    // At 32 bits a row needs no padding, so Pixels can read the image as one array.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    bitmap_ = CreateDIBSection(screen_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
}

DibCanvas::~DibCanvas()
{
    // A bitmap cannot be deleted while selected into a DC, so the old one goes back first.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
    ReleaseDC(nullptr, screen_);
}

std::vector<DWORD> DibCanvas::Pixels() const
{
    // GDI may batch drawing calls; flushing completes them before the memory is read directly.
    GdiFlush();
    const auto* first = static_cast<const DWORD*>(bits_);
    std::vector<DWORD> pixels(first, first + width_ * height_);
    // The top byte carries no colour, and GDI drawing may leave different values in it.
    for (DWORD& p : pixels)
        p &= 0xFFFFFF;
    return pixels;
}

}  // namespace setup::test
