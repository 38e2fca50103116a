/*
 * Supplies the installer's text, path and file operations over direct Win32 calls, reporting
 * failure through return values. File writes meet in PutFileInPlace, which has a temporary file
 * filled beside the destination and then renames it over the old entry; WriteWholeFile and
 * CopyFileReplacing differ just in how they fill it. Deletion goes through RemoveFile, which
 * consults IsLink first, and RemoveTemporaryFiles uses it to clear what an interrupted run left.
 * IsLink rests on the path splitting helpers and EqualsNoCase, so a change to those also changes
 * what gets deleted.
 */
#include "text.h"

#include <algorithm>
#include <cwctype>
#include <vector>

namespace setup {

std::wstring ToLower(std::wstring text)
{
    if (!text.empty())
        CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

namespace {

// The invariant locale keeps the result independent of the user's language, such as Turkish with
// its dotted capital I. Plain uppercase mapping may write into its own source buffer.
std::wstring ToUpperInvariant(std::wstring text)
{
    if (!text.empty())
        LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, text.data(), static_cast<int>(text.size()), text.data(),
                     static_cast<int>(text.size()));
    return text;
}

}  // namespace

bool EqualsNoCase(const std::wstring& a, const std::wstring& b)
{
    // A linguistic comparison (CompareString) would take "Duo\u00ADvault" for "Duovault".
    return a.size() == b.size() && ToUpperInvariant(a) == ToUpperInvariant(b);
}

std::wstring GetDirectoryOfPath(const std::wstring& path)
{
    // Only a backslash separates parts: "C:\Apps\a.exe" gives "C:\Apps\", while a forward slash
    // counts as an ordinary character.
    const auto slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(0, slash + 1);
}

std::wstring FileNameOfPath(const std::wstring& path)
{
    const auto slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name)
{
    // Without this case a bare name would gain a leading backslash and mean the root of the
    // current drive.
    if (folder.empty())
        return name;
    return folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

std::wstring WithoutTrailingBackslash(std::wstring path)
{
    // Strips the whole run, so a text made of backslashes alone ends up empty; CreateFolderTree
    // and PutFileInPlace test for that.
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

bool FileExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const std::wstring& path)
{
    // The attributes are those of the entry itself, so a symbolic link whose target is gone still
    // counts as present.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// The path a handle to this file or folder reaches, links resolved; empty where Windows cannot
// tell (before Windows Vista, which has no file symbolic links).
std::wstring FinalPath(const std::wstring& path)
{
    using GetFinalPathFn = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
    // Looked up at run time, since a static import would keep setup from loading on a Windows
    // without this function. The result is kept for later calls.
    static const auto getFinalPath = reinterpret_cast<GetFinalPathFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW")));
    if (!getFinalPath)
        return {};
    // Access 0 asks for no read or write right, and full sharing leaves other programs
    // undisturbed. Backup semantics are required to open a folder, and a link is followed because
    // FILE_FLAG_OPEN_REPARSE_POINT is absent.
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD length = getFinalPath(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    // A buffer that is too small yields the size needed instead of the length written. A path of
    // 300 characters returns 301 for the first 260, the buffer grows to 302, and the second call
    // returns 300.
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = getFinalPath(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    }
    CloseHandle(handle);
    return length > 0 && length < buffer.size() ? std::wstring(buffer.data(), length) : std::wstring();
}

// Clears the read-only attribute of a file; a link is left as it is (some systems would change
// its target). False when the attribute stays.
bool MakeWritable(const std::wstring& path)
{
    // A missing file counts as success, which lets PutFileInPlace create a file where none was.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) || IsLink(path))
        return true;
    return SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != FALSE;
}

}  // namespace

bool IsLink(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return true;
    // Without the attribute, the resolved path is compared with the resolved folder plus the name.
    // If the folder resolves to "\\?\C:\Apps" and "a.txt" reaches "\\?\D:\b.txt", it is a link.
    // Links higher up do not matter, because both sides resolve them; when either side cannot be
    // resolved, the answer is no.
    const std::wstring reached = FinalPath(path);
    const std::wstring folder = FinalPath(WithoutTrailingBackslash(GetDirectoryOfPath(path)));
    return !reached.empty() && !folder.empty() && !EqualsNoCase(reached, JoinPath(folder, FileNameOfPath(path)));
}

bool IsShortNameOfAnother(const std::wstring& path)
{
    if (!PathExists(path))
        return false;
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD length = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    if (length == 0 || length >= buffer.size())
        return false;
    // Trailing backslashes go first, or the last part would be empty on both sides. "C:\COMMON~1\"
    // then compares "COMMON~1" with "Common Files"; a difference in case alone does not count.
    const std::wstring name = FileNameOfPath(WithoutTrailingBackslash(path));
    return !EqualsNoCase(FileNameOfPath(WithoutTrailingBackslash(std::wstring(buffer.data(), length))), name);
}

Removal RemoveFile(const std::wstring& path)
{
    if (!PathExists(path))
        return Removal::done;
    if (IsLink(path))
        return Removal::refused;
    DWORD error = ERROR_SUCCESS;
    if (!DeleteFileW(path.c_str())) {
        // Read at once, because the next API call may overwrite it. If the second attempt fails
        // too, this first error still decides the result.
        error = GetLastError();
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_READONLY) && MakeWritable(path)) {
            if (DeleteFileW(path.c_str()))
                error = ERROR_SUCCESS;
            else
                SetFileAttributesW(path.c_str(), attributes);  // still there: as it was
        }
    }
    // What is left at the path decides, so a file that someone else removed in the meantime counts
    // as done.
    if (!PathExists(path))
        return Removal::done;
    // A file another program holds open for sharing its deletion stays until it is closed.
    return error == ERROR_SUCCESS || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION
               ? Removal::inUse
               : Removal::refused;
}

bool RemoveFileIfPresent(const std::wstring& path)
{
    return RemoveFile(path) == Removal::done;
}

bool CreateFolderTree(const std::wstring& folder, std::vector<std::wstring>* created)
{
    const std::wstring path = WithoutTrailingBackslash(folder);
    if (path.empty() || DirectoryExists(path))
        return !path.empty();
    const auto slash = path.find_last_of(L'\\');
    // Parents come first, which puts the topmost folder first in created. "C:\Apps\Duo" recurses
    // into "C:\Apps", where the colon before the backslash stops it from trying to create "C:".
    // The test for slash > 0 keeps path[slash - 1] in range for "\Apps".
    if (slash != std::wstring::npos && slash > 0 && path[slash - 1] != L':' &&
        !CreateFolderTree(path.substr(0, slash), created))
        return false;
    if (CreateDirectoryW(path.c_str(), nullptr)) {
        if (created)
            created->push_back(path);
        return true;
    }
    // Creation also fails when another process made the folder just before; that is a success, but
    // the folder is not recorded as created here.
    return DirectoryExists(path);
}

bool PutFileInPlace(const std::wstring& path, const std::function<bool(const std::wstring& temporary)>& fill)
{
    // A new file of a name no other has (made by GetTempFileName), in the same folder: the rename
    // replaces the directory entry at path, whatever it is, and never opens what it names.
    const std::wstring folder = WithoutTrailingBackslash(GetDirectoryOfPath(path));
    wchar_t temporary[MAX_PATH] = {};
    // With MAX_PATH at 260 the folder may have up to 246 characters. The 0 makes GetTempFileNameW
    // choose a free name and create the file, so fill finds an empty file already there.
    if (folder.empty() || folder.size() + kTemporaryNameLength > MAX_PATH ||
        !GetTempFileNameW(folder.c_str(), L"dv", 0, temporary))
        return false;
    // The order matters: a copy can inherit the read-only attribute from its source, and a
    // read-only destination would make the rename fail. fill must have closed its handle by the
    // time it returns, or the rename and the cleanup below could be blocked.
    const bool done = fill(temporary) && MakeWritable(temporary) && MakeWritable(path) &&
                      MoveFileExW(temporary, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!done)
        DeleteFileW(temporary);
    return done;
}

bool IsTemporaryName(const std::wstring& name)
{
    const std::wstring lower = ToLower(name);
    // The limits are 2 + 1 + 4 and 2 + 4 + 4 characters: "dv1A2F.tmp" has 10 and passes, "dv.tmp"
    // has 6 and fails. The length test also keeps the positions used below in range.
    if (lower.size() < 7 || lower.size() > 10 || lower.compare(0, 2, L"dv") != 0 ||
        lower.compare(lower.size() - 4, 4, L".tmp") != 0)
        return false;
    return std::all_of(lower.begin() + 2, lower.end() - 4, [](wchar_t c) { return std::iswxdigit(c) && c < 0x80; });
}

void RemoveTemporaryFiles(const std::wstring& folder, std::vector<std::wstring>& left)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(JoinPath(folder, L"dv*.tmp").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    // Paths are gathered before anything is deleted, so the search does not run over a changing
    // folder. The pattern also matches names such as "dvorak.tmp", which IsTemporaryName sorts
    // out.
    std::vector<std::wstring> paths;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsTemporaryName(found.cFileName))
            paths.push_back(JoinPath(folder, found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const std::wstring& path : paths) {
        if (!IsShortNameOfAnother(path) && !RemoveFileIfPresent(path))
            left.push_back(path);
    }
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes)
{
    return PutFileInPlace(path, [&](const std::wstring& temporary) {
        // TRUNCATE_EXISTING fits because PutFileInPlace has already created the file.
        HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        DWORD written = 0;
        // The flush puts the bytes on disk before the rename makes them the file at path. A short
        // write counts as failure.
        const bool done = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                          written == bytes.size() && FlushFileBuffers(file);
        // CloseHandle stands first so that it runs after a failed write as well.
        return CloseHandle(file) && done;
    });
}

bool CopyFileReplacing(const std::wstring& source, const std::wstring& path)
{
    return PutFileInPlace(path, [&](const std::wstring& temporary) {
        return CopyFileW(source.c_str(), temporary.c_str(), FALSE) != FALSE;
    });
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    // The bound also keeps the size within the DWORD that ReadFile takes.
    bool done = GetFileSizeEx(file, &size) && size.QuadPart < 0x40000000;  // far more than any file of ours
    if (done) {
        bytes.assign(static_cast<std::size_t>(size.QuadPart), '\0');
        DWORD read = 0;
        done = bytes.empty() ||
               (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
    }
    CloseHandle(file);
    return done;
}

std::wstring ModulePath(HMODULE module)
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // A result equal to the buffer size means the path was cut, so the buffer doubles: 260,
        // 520, 1040.
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

std::wstring FolderOf(UINT (WINAPI *get)(LPWSTR, UINT))
{
    // The size asked for includes the terminator, the second result does not: "C:\Windows" gives
    // 11, then 10. A result that no longer fits gives an empty text.
    const UINT needed = get(nullptr, 0);
    if (needed == 0)
        return {};
    std::wstring folder(needed, L'\0');
    const UINT length = get(folder.data(), needed);
    folder.resize(length < needed ? length : 0);
    return folder;
}

}  // namespace

std::wstring WindowsDirectory()
{
    return FolderOf(&GetWindowsDirectoryW);
}

std::wstring SystemFolder()
{
    return FolderOf(&GetSystemDirectoryW);
}

namespace {

std::string Encode(UINT codePage, const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string result(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), result.data(), size,
                            nullptr, nullptr);
    return result;
}

}  // namespace

bool SurvivesCodePage(const std::wstring& text, UINT codePage)
{
    // Encoding can substitute characters without reporting it, so the loss shows only when the
    // text is converted back and compared.
    const std::string encoded = Encode(codePage, text);
    if (encoded.empty())
        return text.empty();
    const int size = MultiByteToWideChar(codePage, 0, encoded.data(), static_cast<int>(encoded.size()), nullptr, 0);
    std::wstring back(size > 0 ? size : 0, L'\0');
    if (size > 0)
        MultiByteToWideChar(codePage, 0, encoded.data(), static_cast<int>(encoded.size()), back.data(), size);
    return back == text;
}

std::string ToUtf8(const std::wstring& text)
{
    return Encode(CP_UTF8, text);
}

std::wstring FromUtf8(const std::string& text)
{
    if (text.empty())
        return {};
    // The strict flag makes malformed input give size 0, and so an empty result.
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(size > 0 ? size : 0, L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), result.data(),
                            size);
    return result;
}

}  // namespace setup
