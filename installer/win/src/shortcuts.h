// Shell links on the user's desktop and in the common Start-menu programs folder.
#pragma once

#include <string>

namespace setup {

// Saves a shell link to target with these arguments (none when empty) at linkPath, in place of
// any link there (written beside it and renamed over it: never through a symbolic link); nothing
// is saved when the link's path cannot be set.
bool SaveShellLink(const std::wstring& linkPath, const std::wstring& target, const std::wstring& arguments);

// The target and arguments of a shell link; false when the file is not a link that can be read.
bool ReadShellLink(const std::wstring& linkPath, std::wstring& target, std::wstring& arguments);

// The desktop folder (CSIDL_DESKTOPDIRECTORY) and the common programs folder (CSIDL_COMMON_PROGRAMS).
std::wstring DesktopFolder();
std::wstring CommonProgramsFolder();

}  // namespace setup
