// Helpers of the installer's unit tests: paths of the built package, a scratch folder, files.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace setup::test {

// The built package folder (setup.exe, the language DLLs, Application\), with a trailing backslash.
std::wstring PackageFolder();
// A new empty folder under the temporary folder, removed with everything in it by the destructor.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::wstring& path() const { return path_; }  // with a trailing backslash

private:
    std::wstring path_;
};

void WriteTextFile(const std::wstring& path, const std::string& text);
std::string ReadTextFile(const std::wstring& path);
std::wstring RegistryText(HKEY root, const std::wstring& key, const std::wstring& name);
bool RegistryKeyExists(HKEY root, const std::wstring& key);
std::string Narrow(const std::wstring& text);

// A hidden top-level window of its own class, for test controls to live in.
HWND MakeParentWindow(const wchar_t* className, WNDPROC procedure, int width, int height);

// A colour as the 0x00RRGGBB pixels that DibCanvas reads back.
DWORD AsPixel(COLORREF colour);

// A 32-bit top-down DIB selected into a memory DC, to draw into and read back.
class DibCanvas {
public:
    DibCanvas(int width, int height);
    ~DibCanvas();
    DibCanvas(const DibCanvas&) = delete;
    DibCanvas& operator=(const DibCanvas&) = delete;
    HDC dc() const { return dc_; }
    // The pixels as 0x00RRGGBB, top row first.
    std::vector<DWORD> Pixels() const;

private:
    int width_, height_;
    HDC screen_, dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
    void* bits_ = nullptr;
};

}  // namespace setup::test
