#include "folder_claims.h"

#include "engine.h"
#include "shortcuts.h"
#include "text.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

namespace setup {

namespace {

// Windows' own folders below the Start menu and Program Files, by their English names.
const wchar_t* const kShellFolderNames[] = {L"StartUp",  L"Programs",     L"Start Menu", L"Administrative Tools",
                                            L"Accessories", L"Games",    L"Common Files"};

// The same folders as this Windows names them.
const int kShellFolders[] = {CSIDL_STARTUP,        CSIDL_COMMON_STARTUP,   CSIDL_ALTSTARTUP,
                             CSIDL_COMMON_ALTSTARTUP, CSIDL_PROGRAMS,     CSIDL_COMMON_PROGRAMS,
                             CSIDL_STARTMENU,      CSIDL_COMMON_STARTMENU, CSIDL_ADMINTOOLS,
                             CSIDL_COMMON_ADMINTOOLS, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86};

std::wstring ShellFolderName(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_DEFAULT, path)))
        return {};
    return FileNameOfPath(WithoutTrailingBackslash(path));
}

std::wstring RegistryText(const std::wstring& key, const wchar_t* name)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return {};
    std::vector<wchar_t> value(4096, L'\0');
    DWORD size = static_cast<DWORD>((value.size() - 1) * sizeof(wchar_t));
    DWORD type = 0;
    const LONG result = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &size);
    RegCloseKey(handle);
    return result == ERROR_SUCCESS && type == REG_SZ ? std::wstring(value.data()) : std::wstring();
}

// The names in a folder, without "." and "..". False when it cannot be listed.
bool ListFolder(const std::wstring& folder, std::vector<std::wstring>& names, std::vector<std::wstring>& folders)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(JoinPath(folder, L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? folders : names).push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

bool AllAmong(const std::vector<std::wstring>& names, const std::vector<std::wstring>& allowed)
{
    return std::all_of(names.begin(), names.end(), [&](const std::wstring& name) {
        return std::any_of(allowed.begin(), allowed.end(),
                           [&](const std::wstring& ours) { return EqualsNoCase(name, ours); });
    });
}

}  // namespace

bool IsShellFolderName(const std::wstring& name)
{
    for (const wchar_t* english : kShellFolderNames) {
        if (EqualsNoCase(name, english))
            return true;
    }
    for (const int csidl : kShellFolders) {
        const std::wstring local = ShellFolderName(csidl);
        if (!local.empty() && EqualsNoCase(name, local))
            return true;
    }
    return false;
}

bool HasOurUninstallEntry(const SetupConfig& config, const WindowsFlags& flags)
{
    const std::wstring entry = RegistryBaseKey(flags) + L"\\Uninstall\\" + config.appFolderName;
    return EqualsNoCase(RegistryText(entry, L"UninstallString"), UninstallCommand(config.installFolder)) &&
           EqualsNoCase(RegistryText(entry, L"DisplayName"), config.appName);
}

bool IsLeftOverOfOurUninstall(const std::wstring& installFolder, const SetupConfig& config)
{
    const std::wstring uninstall = JoinPath(installFolder, L"Uninstall");
    if (!FileExists(JoinPath(uninstall, L"setup.exe")))
        return false;
    std::vector<std::wstring> files, folders, uninstallFiles, uninstallFolders;
    if (!ListFolder(installFolder, files, folders) || !ListFolder(uninstall, uninstallFiles, uninstallFolders))
        return false;
    std::vector<std::wstring> ours = ProgramFileNames(config);
    ours.insert(ours.end(), std::begin(kMainProgramFileNames), std::end(kMainProgramFileNames));
    ours.emplace_back(kUninstallBatchName);
    return AllAmong(files, ours) && AllAmong(folders, {L"Uninstall"}) &&
           AllAmong(uninstallFiles, UninstallerFileNames()) && uninstallFolders.empty();
}

bool MayClaimFolders(const SetupConfig& config, const WindowsFlags& flags)
{
    if (IsShellFolderName(config.appFolderName) || IsShellFolderName(config.appName))
        return false;
    const bool ours = HasOurUninstallEntry(config, flags);
    if (DirectoryExists(config.installFolder) && !ours && !IsLeftOverOfOurUninstall(config.installFolder, config))
        return false;
    const std::wstring programs = CommonProgramsFolder();
    return ours || programs.empty() || !DirectoryExists(JoinPath(programs, config.appName));
}

}  // namespace setup
