// Shell links on the user's desktop and in the common Start-menu programs folder.
#pragma once

#include <string>

namespace setup {

bool CreateDesktopShortcut(const std::wstring& target, const std::wstring& linkName);
bool DeleteDesktopShortcut(const std::wstring& linkName);
// arguments may be null (no arguments).
bool CreateProgramsShortcut(const std::wstring& subfolder, const std::wstring& target, const std::wstring& linkName,
                            const wchar_t* arguments);
bool DeleteProgramsShortcut(const std::wstring& subfolder, const std::wstring& linkName, bool removeSubfolder);

// The desktop folder (CSIDL_DESKTOPDIRECTORY) and the common programs folder (CSIDL_COMMON_PROGRAMS).
std::wstring DesktopFolder();
std::wstring CommonProgramsFolder();

}  // namespace setup
