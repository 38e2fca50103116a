// Helpers of the installer's unit tests: paths of the built package, a scratch folder, files.
#pragma once

#include <windows.h>

#include <string>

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

}  // namespace setup::test
