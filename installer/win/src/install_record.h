// The install's record of what it wrote, kept beside the uninstaller as
// <install folder>\Uninstall\Install.log: whether the main program's date-time stamp RK.cfg was in
// the install folder when the first install into it began, each file with its size and a
// fingerprint of its bytes, each shortcut with its target, the uninstall entry and the Run value.
// The uninstall deletes only what the record lists and what is still as the install wrote it; a
// reinstall overwrites what the record lists. A UTF-8 text, one item a line, fields split by tabs
// (no name of an install holds a tab or a line break), ended by a check line: how many items the
// record holds and a fingerprint of every byte before that line, so that a record cut short or
// changed is known as damaged.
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

// Whether RK.cfg was in the install folder when the first install into it began: the uninstall
// deletes it only when it was not (then the main program made it). unknown: a damaged record that
// no longer tells.
enum class StampBefore { unknown, absent, present };

struct InstallRecord {
    StampBefore stampBefore = StampBefore::unknown;
    std::vector<RecordedFile> files;
    std::vector<RecordedLink> links;
    std::vector<RecordedValue> values;

    const RecordedFile* File(const std::wstring& path) const;
    // Every entry of a file: one, or while an install replaces a file of ours, the earlier one too.
    std::vector<RecordedFile> Files(const std::wstring& path) const;
    const RecordedLink* Link(const std::wstring& path) const;
    const RecordedValue* Value(const std::wstring& key, const std::wstring& name) const;
};

enum class RecordState {
    missing,  // nothing at the record's path
    intact,   // a record of ours whose check holds
    damaged,  // begins as a record of ours (or is empty) but is cut short, re-encoded or changed
    foreign,  // a file that is no record of ours
};

// The size and fingerprint of a file as it is now; false when it cannot be read.
bool FingerprintFile(const std::wstring& path, RecordedFile& file);
// How a file compares with what a record lists for it.
enum class FileMatch {
    missing,     // nothing at the path
    asRecorded,  // one of the entries' bytes, and no link has taken its place (nor is its name the short name of another file)
    differs,     // another's: other bytes, a folder, a link or a short name
    unreadable,  // of a recorded size, but it cannot be read to compare (another program holds it): still ours
};
// matched (may be null) gets the entry the file is as; the entries' paths must all be path.
FileMatch MatchRecorded(const std::wstring& path, const std::vector<RecordedFile>& entries,
                        RecordedFile* matched = nullptr);
// The file is still what the record says.
bool IsAsRecorded(const RecordedFile& recorded);

std::string FormatInstallRecord(const InstallRecord& record);
// record gets the items of an intact record, or of a damaged one the items that could be read
// before the damage (enough to know what is ours, never enough to delete anything).
RecordState ParseInstallRecord(const std::string& text, InstallRecord& record);
RecordState ReadInstallRecord(const std::wstring& path, InstallRecord& record);
bool WriteInstallRecord(const std::wstring& path, const InstallRecord& record);

}  // namespace setup
