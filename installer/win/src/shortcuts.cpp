/*
 * Reads and saves shell links through the COM shell link object, and finds the folders they are
 * kept in. Both link functions hold a ComScope while they use the object and release its
 * interfaces before they return. Failures come back as false, or as an empty path from the folder
 * functions.
 */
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

}  // namespace

bool ReadShellLink(const std::wstring& linkPath, std::wstring& target, std::wstring& arguments)
{
    ComScope com;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    bool read = false;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t path[MAX_PATH] = {}, args[1024] = {};
        // SLGP_RAWPATH gives the target as stored, with environment variables left unexpanded. The
        // caller's strings change only when all three calls succeed.
        read = SUCCEEDED(file->Load(linkPath.c_str(), STGM_READ)) &&
               SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
               SUCCEEDED(link->GetArguments(args, 1024));
        if (read) {
            target = path;
            arguments = args;
        }
        file->Release();
    }
    link->Release();
    return read;
}

std::wstring DesktopFolder()
{
    return SpecialFolder(CSIDL_DESKTOPDIRECTORY);
}

std::wstring CommonProgramsFolder()
{
    return SpecialFolder(CSIDL_COMMON_PROGRAMS);
}

bool SaveShellLink(const std::wstring& linkPath, const std::wstring& target, const std::wstring& arguments)
{
    ComScope com;
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return false;
    bool saved = false;
    if (SUCCEEDED(link->SetPath(target.c_str())) && (arguments.empty() || SUCCEEDED(link->SetArguments(arguments.c_str())))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            // The link is saved under the temporary name that PutFileInPlace hands in. FALSE keeps
            // the link object from taking that name as its current file.
            saved = PutFileInPlace(linkPath, [&](const std::wstring& temporary) {
                return SUCCEEDED(file->Save(temporary.c_str(), FALSE));
            });
            file->Release();
        }
    }
    link->Release();
    return saved;
}

}  // namespace setup
