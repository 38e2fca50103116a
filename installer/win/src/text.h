// Small string and path helpers of the installer. Paths are std::wstring throughout:
// nothing is copied into a fixed buffer, so nothing can overflow or be cut.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace setup {

std::wstring ToLower(std::wstring text);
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
// Deletes a file; true when it is gone afterwards (also when it was never there).
bool RemoveFileIfPresent(const std::wstring& path);
// Creates a folder and every missing folder above it; those it made are appended to created
// (the topmost first) when it is given.
bool CreateFolderTree(const std::wstring& folder, std::vector<std::wstring>* created = nullptr);

// Creates or replaces a file with these bytes.
bool WriteWholeFile(const std::wstring& path, const std::string& bytes);
// The bytes of a file; false when it cannot be read whole.
bool ReadWholeFile(const std::wstring& path, std::string& bytes);

// GetModuleFileNameW into a buffer that grows until the whole path fits.
std::wstring ModulePath(HMODULE module);
std::wstring WindowsDirectory();
// The user's temporary folder, with its trailing backslash; empty when Windows names none.
std::wstring TemporaryFolder();

// A Windows text in the system's ANSI code page (for the batch file), or in UTF-8.
std::string ToAnsi(const std::wstring& text);
std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

}  // namespace setup
