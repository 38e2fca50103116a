#include "shortcuts.h"

#include "com_scope.h"
#include "text.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

namespace setup {

namespace {

std::wstring SpecialFolder(int csidl)
{
    wchar_t path[MAX_PATH] = {};  // the size SHGetFolderPathW requires
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        return {};
    return path;
}

bool SaveShellLink(const std::wstring& linkPath, const std::wstring& target, const wchar_t* arguments)
{
    ComScope com;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    bool saved = false;
    if (SUCCEEDED(link->SetPath(target.c_str())) && (!arguments || SUCCEEDED(link->SetArguments(arguments)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            DeleteFileW(linkPath.c_str());
            saved = SUCCEEDED(file->Save(linkPath.c_str(), TRUE));
            file->Release();
        }
    }
    link->Release();
    return saved;
}

}  // namespace

std::wstring DesktopFolder()
{
    return SpecialFolder(CSIDL_DESKTOPDIRECTORY);
}

std::wstring CommonProgramsFolder()
{
    return SpecialFolder(CSIDL_COMMON_PROGRAMS);
}

bool CreateDesktopShortcut(const std::wstring& target, const std::wstring& linkName)
{
    const std::wstring desktop = DesktopFolder();
    return !desktop.empty() && SaveShellLink(JoinPath(desktop, linkName + L".lnk"), target, nullptr);
}

bool DeleteDesktopShortcut(const std::wstring& linkName)
{
    const std::wstring desktop = DesktopFolder();
    return !desktop.empty() && RemoveFileIfPresent(JoinPath(desktop, linkName + L".lnk"));
}

bool CreateProgramsShortcut(const std::wstring& subfolder, const std::wstring& target, const std::wstring& linkName,
                            const wchar_t* arguments)
{
    const std::wstring programs = CommonProgramsFolder();
    if (programs.empty())
        return false;
    const std::wstring folder = JoinPath(programs, subfolder);
    if (!DirectoryExists(folder) && !CreateDirectoryW(folder.c_str(), nullptr))
        return false;
    return SaveShellLink(JoinPath(folder, linkName + L".lnk"), target, arguments);
}

bool DeleteProgramsShortcut(const std::wstring& subfolder, const std::wstring& linkName, bool removeSubfolder)
{
    const std::wstring programs = CommonProgramsFolder();
    if (programs.empty())
        return false;
    const std::wstring folder = JoinPath(programs, subfolder);
    bool deleted = RemoveFileIfPresent(JoinPath(folder, linkName + L".lnk"));
    // Only an empty folder goes: what else the user keeps there stays.
    if (removeSubfolder && DirectoryExists(folder))
        RemoveDirectoryW(folder.c_str());
    return deleted;
}

}  // namespace setup
