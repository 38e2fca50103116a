// Small string and path helpers of the installer. Paths are std::wstring throughout:
// nothing is copied into a fixed buffer, so nothing can overflow or be cut.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace setup {

std::wstring ToLower(std::wstring text);
// Equal without regard to case, character by character as the file system compares names: no
// character is ignored and none stands for another (a soft hyphen, a fullwidth letter).
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);

// The text up to and including the last backslash; the whole text when it has none.
std::wstring GetDirectoryOfPath(const std::wstring& path);
// The part after the last backslash.
std::wstring FileNameOfPath(const std::wstring& path);
// folder + name with exactly one backslash between them.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
// The path without trailing backslashes.
std::wstring WithoutTrailingBackslash(std::wstring path);

bool FileExists(const std::wstring& path);
bool DirectoryExists(const std::wstring& path);
bool PathExists(const std::wstring& path);
// The path's last part is a symbolic link or junction (a reparse point), or leads elsewhere than
// its folder (where Windows' emulation shows a link without that attribute).
bool IsLink(const std::wstring& path);
// The path's last part is a short (8.3) name that Windows gives a file or folder of another name
// ("COMMON~1" for "Common Files"): it names that other one.
bool IsShortNameOfAnother(const std::wstring& path);
// Deletes a file, a read-only one after clearing that attribute; never a link, which some systems
// would delete the target of. True when nothing is left at the path (also when nothing was there).
bool RemoveFileIfPresent(const std::wstring& path);
// The same, telling why a file stays: another program holds it (it may go later), or Windows
// refuses it for another reason (access denied: a file this user may not delete).
enum class Removal { done, inUse, refused };
Removal RemoveFile(const std::wstring& path);
// Creates a folder and every missing folder above it; those it made are appended to created
// (the topmost first) when it is given.
bool CreateFolderTree(const std::wstring& folder, std::vector<std::wstring>* created = nullptr);

// Puts a new file at path in one rename: fill writes it as a new temporary file beside path, which
// then takes the place of whatever was there. A link there is replaced as a link, its target never
// written; a read-only file there is replaced too. False, with nothing changed at path, when any
// step fails. The folder's path must leave room for the temporary name (kTemporaryNameLength).
bool PutFileInPlace(const std::wstring& path, const std::function<bool(const std::wstring& temporary)>& fill);
// A name PutFileInPlace gives its temporary files: "dv", one to four hexadecimal digits, ".tmp".
bool IsTemporaryName(const std::wstring& name);
// Deletes the temporary files PutFileInPlace left in a folder when a run was cut short (never a
// link or a folder); the paths of those that stay are appended to left.
void RemoveTemporaryFiles(const std::wstring& folder, std::vector<std::wstring>& left);
// Room a temporary name beside a file needs: its folder's path may be at most MAX_PATH minus this
// long (GetTempFileName).
constexpr std::size_t kTemporaryNameLength = 14;
// Creates or replaces a file with these bytes (PutFileInPlace).
bool WriteWholeFile(const std::wstring& path, const std::string& bytes);
// Creates or replaces a file with a copy of source (PutFileInPlace); the copy is never read-only.
bool CopyFileReplacing(const std::wstring& source, const std::wstring& path);
// The bytes of a file; false when it cannot be read whole.
bool ReadWholeFile(const std::wstring& path, std::string& bytes);

// GetModuleFileNameW into a buffer that grows until the whole path fits.
std::wstring ModulePath(HMODULE module);
std::wstring WindowsDirectory();
// Windows' system folder (System32), where cmd.exe lies.
std::wstring SystemFolder();

// The text comes back unchanged from this code page (CP_ACP: the system's ANSI code page): no
// character is missing from it or stands in for another there (a fullwidth letter as its ASCII one).
bool SurvivesCodePage(const std::wstring& text, UINT codePage);
std::string ToUtf8(const std::wstring& text);
// Empty for a text that is not UTF-8 throughout.
std::wstring FromUtf8(const std::string& text);

}  // namespace setup
