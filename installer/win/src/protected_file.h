// Files that only administrators may change, for what setup leaves to run with their rights: the
// file is made new, with its rights given as it is made, and never takes the place of anything.
#pragma once

#include <windows.h>

#include <string>

namespace setup {

// A security descriptor whose DACL, protected from what the folder passes on, gives SYSTEM and
// Administrators full control and Users read and execute, and nobody else anything.
class AdminOnlySecurity {
public:
    AdminOnlySecurity();
    ~AdminOnlySecurity();
    AdminOnlySecurity(const AdminOnlySecurity&) = delete;
    AdminOnlySecurity& operator=(const AdminOnlySecurity&) = delete;
    // Null when Windows could not build it.
    PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

enum class NewFile {
    written,
    taken,   // something is at the path already (a file, a folder, a link, even one leading nowhere):
             // it is left as it is
    failed,  // nothing is left at the path
};
// Makes a new file at path with these bytes and AdminOnlySecurity's rights from its first moment.
NewFile WriteNewAdminOnlyFile(const std::wstring& path, const std::string& bytes);

}  // namespace setup
