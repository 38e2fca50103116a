#include "protected_file.h"

#include <sddl.h>

namespace setup {

namespace {

// SYSTEM and Administrators: full control; Users: read and execute; protected ("P"): no
// inherited entry is added, whatever the folder's rights.
const wchar_t kAdminOnlyRights[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FRFX;;;BU)";

}  // namespace

AdminOnlySecurity::AdminOnlySecurity()
{
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnlyRights, SDDL_REVISION_1, &descriptor_,
                                                              nullptr))
        descriptor_ = nullptr;
}

AdminOnlySecurity::~AdminOnlySecurity()
{
    if (descriptor_)
        LocalFree(descriptor_);
}

NewFile WriteNewAdminOnlyFile(const std::wstring& path, const std::string& bytes)
{
    const AdminOnlySecurity security;
    if (!security.descriptor())
        return NewFile::failed;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor(), FALSE};
    // CREATE_NEW takes nothing over; with FILE_FLAG_OPEN_REPARSE_POINT a link at the path, even one
    // to nowhere, counts as there rather than being followed to create its target.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                       GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES
                   ? NewFile::taken
                   : NewFile::failed;
    }
    DWORD written = 0;
    const bool done = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                      written == bytes.size() && FlushFileBuffers(file);
    if (!CloseHandle(file) || !done) {
        DeleteFileW(path.c_str());  // the file made here, and nothing else
        return NewFile::failed;
    }
    return NewFile::written;
}

}  // namespace setup
