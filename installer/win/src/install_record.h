// The install's record of what it wrote, kept beside the uninstaller as
// <install folder>\Uninstall\Install.log: each file with its size and a fingerprint of its bytes, each shortcut with its target, the uninstall entry and the Run value.
// The uninstall deletes only what the record lists and what is still as the install wrote it; a
// reinstall overwrites only what the record lists. A UTF-8 text, one item a line, fields split by
// tabs (no name of an install holds a tab or a line break).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace setup {

extern const wchar_t kInstallRecordName[];

struct RecordedFile {
    std::wstring path;
    std::uint64_t size = 0;
    std::uint64_t fingerprint = 0;  // FNV-1a over the bytes
};

struct RecordedLink {
    std::wstring path;
    std::wstring target;
    std::wstring arguments;
};

struct RecordedValue {
    std::wstring key;   // below HKEY_LOCAL_MACHINE
    std::wstring name;  // empty for the uninstall entry, which is the whole key
    std::wstring text;  // the Run command, or the entry's UninstallString
};

struct InstallRecord {
    std::vector<RecordedFile> files;
    std::vector<RecordedLink> links;
    std::vector<RecordedValue> values;

    const RecordedFile* File(const std::wstring& path) const;
    const RecordedLink* Link(const std::wstring& path) const;
    const RecordedValue* Value(const std::wstring& key, const std::wstring& name) const;
};

// The size and fingerprint of a file as it is now; false when it cannot be read.
bool FingerprintFile(const std::wstring& path, RecordedFile& file);
// The file is still what the record says.
bool IsAsRecorded(const RecordedFile& recorded);

std::string FormatInstallRecord(const InstallRecord& record);
// False for a text that is not a record of ours.
bool ParseInstallRecord(const std::string& text, InstallRecord& record);
bool ReadInstallRecord(const std::wstring& path, InstallRecord& record);
bool WriteInstallRecord(const std::wstring& path, const InstallRecord& record);

}  // namespace setup
