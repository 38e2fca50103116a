/*
 * Turns setup.ini into a SetupConfig and judges the names found in it. ReadSetupConfig takes the
 * product's names and switches from the edition's section, company and version from "Startup", and
 * builds the install folder from the folder name and the Windows flags. It checks nothing it
 * reads: HasPlainNames and IsReservedDeviceName are separate steps for the caller, to be taken
 * before a name goes into a path.
 */
#include "setup_config.h"

#include "text.h"

#include <vector>

namespace setup {

const wchar_t* ProductSection(bool branding)
{
    return branding ? L"FASTSPINDLE_Customized_Setting" : L"Customized_Setting";
}

std::wstring ReadProfileText(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                             const wchar_t* fallback)
{
    // With 512 characters of room, a result of 510 is complete, while 511 leads to a second read
    // with 1024. Only the complete text is cut to kMaxSetupText.
    std::vector<wchar_t> buffer(512);
    for (;;) {
        const DWORD length = GetPrivateProfileStringW(section, key, fallback, buffer.data(),
                                                      static_cast<DWORD>(buffer.size()), file.c_str());
        // A result of size - 1 may have been cut: read again with more room.
        if (length + 1 < buffer.size())
            return std::wstring(buffer.data(), length < kMaxSetupText ? length : kMaxSetupText);
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring ProgramFilesName(const WindowsFlags& flags)
{
    if (flags.german)
        return flags.wow64 ? L"Program Files (x86)" : L"Programme";
    if (flags.spanish)
        return flags.nt6 || flags.wow64 ? L"Program Files" : L"Archivos de programa";
    return flags.wow64 ? L"Program Files (x86)" : L"Program Files";
}

std::wstring InstallFolderFor(const std::wstring& windowsDirectory, const std::wstring& appFolderName,
                              const WindowsFlags& flags)
{
    // Without this check an empty name would make the Program Files folder itself the install
    // folder.
    if (appFolderName.empty())
        return {};
    return GetDirectoryOfPath(windowsDirectory) + ProgramFilesName(flags) + L'\\' + appFolderName;
}

bool IsPlainName(const std::wstring& name)
{
    if (name.empty() || name == L"." || name == L".." || name.find(L"..") != std::wstring::npos)
        return false;
    for (const wchar_t c : name) {
        // ";" splits the list of folders in which Windows looks for a program's DLLs: a program in
        // a folder whose name holds one cannot load its run-time DLL.
        if (c < 0x20 || c == 0x7F || std::wstring(L"\\/:*?\"<>|%&^;").find(c) != std::wstring::npos)
            return false;
    }
    // Windows drops trailing dots and spaces from a name, so the file on disk would be called
    // something else than the name checked here.
    return name.back() != L'.' && name.back() != L' ' && name.front() != L' ';
}

bool HasPlainNames(const SetupConfig& config)
{
    return IsPlainName(config.appFolderName) && IsPlainName(config.appFileName) && IsPlainName(config.appName);
}

bool IsReservedDeviceName(const std::wstring& name)
{
    // Only the part before the first dot counts, less its trailing spaces: "NUL .txt" becomes
    // "nul" and is reserved.
    std::wstring stem = ToLower(name.substr(0, name.find(L'.')));
    while (!stem.empty() && stem.back() == L' ')
        stem.pop_back();
    for (const wchar_t* device : {L"con", L"prn", L"aux", L"nul", L"conin$", L"conout$"}) {
        if (stem == device)
            return true;
    }
    // A port name has exactly four characters: "com1.log" is reserved, "com10" and "com0" are not.
    if (stem.size() != 4 || (stem.compare(0, 3, L"com") != 0 && stem.compare(0, 3, L"lpt") != 0))
        return false;
    // Windows takes the superscript digits one, two and three for the port numbers too.
    const wchar_t port = stem[3];
    return (port >= L'1' && port <= L'9') || port == L'\u00B9' || port == L'\u00B2' || port == L'\u00B3';
}

SetupConfig ReadSetupConfig(const std::wstring& sourceFolder, bool branding, const WindowsFlags& flags)
{
    const std::wstring file = JoinPath(sourceFolder, L"setup.ini");
    const wchar_t* product = ProductSection(branding);

    SetupConfig config;
    config.appFolderName = ReadProfileText(file, product, L"APPFolderName", L"Duovault");
    config.installFolder = InstallFolderFor(WindowsDirectory(), config.appFolderName, flags);
    config.appFileName = ReadProfileText(file, product, L"APPFileName", L"DuovaultSetup.exe");
    config.appName = ReadProfileText(file, product, L"AppName", L"Duovault");
    config.companyName = ReadProfileText(file, L"Startup", L"CompanyName", L"CORVANE TECHNOLOGY CO., LTD");
    config.version = ReadProfileText(file, L"Startup", L"Version", L"1.00.00");
    config.launchInSilentMode = GetPrivateProfileIntW(product, L"LaunchAPInSilentMode", 0, file.c_str()) != 0;
    config.deleteAppFolder = GetPrivateProfileIntW(product, L"DeleteAPFolder", 0, file.c_str()) != 0;
    return config;
}

}  // namespace setup
