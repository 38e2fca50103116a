/*
 * Keeps the list of what an install wrote as a checked text, and tells whether a file on disk is
 * still the one listed. Formatting writes a header, one line for each item and a check line over
 * all the bytes before it. Parsing walks the same lines once, filling the record as it goes, and
 * calls it intact only when the check line holds and ends the text. Matching tests attributes and
 * size first and reads the file's bytes only when a listed size fits.
 */
#include "install_record.h"

#include "text.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace setup {

const wchar_t kInstallRecordName[] = L"Install.log";

namespace {

// What every record of ours begins with; the number after it is the record's version.
const char kHeaderStem[] = "Duovault install record";
// Only this exact line can lead to an intact record. A header with the same stem and another
// number is still known as ours, but its record ends as damaged.
const char kHeader[] = "Duovault install record 2";

// FNV-1a in 64 bits; the product wraps on overflow, as the method intends. Records already on disk
// hold these values, so a change here would turn them all into damaged ones.
std::uint64_t Fnv1a(const char* bytes, std::size_t size)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and
        // would alter the upper bits of the hash as well.
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Empty fields are kept, so the count is the number of tabs plus one: a link line ending in a tab
// still has four fields, the last one empty. Even an empty line gives one field, so f[0] exists.
std::vector<std::wstring> Fields(const std::wstring& line)
{
    std::vector<std::wstring> fields;
    std::size_t start = 0;
    for (;;) {
        const auto tab = line.find(L'\t', start);
        fields.push_back(line.substr(start, tab == std::wstring::npos ? std::wstring::npos : tab - start));
        if (tab == std::wstring::npos)
            return fields;
        start = tab + 1;
    }
}

bool ParseNumber(const std::wstring& text, int base, std::uint64_t& value)
{
    // The largest 64-bit number, 18446744073709551615, has 20 digits.
    if (text.empty() || text.size() > 20)
        return false;
    wchar_t* end = nullptr;
    value = std::wcstoull(text.c_str(), &end, base);
    // The conversion stops at the first character that is no digit of the base; "12x" leaves end
    // at the x and is refused.
    return end && *end == L'\0';
}

std::wstring Hex(std::uint64_t value)
{
    // Leading zeros stay, so 255 becomes 00000000000000ff: the parser accepts a fingerprint only
    // with exactly 16 digits.
    std::wstring text(16, L'0');
    for (int i = 15; i >= 0; --i, value >>= 4) {
        const unsigned digit = static_cast<unsigned>(value & 0xF);
        text[i] = static_cast<wchar_t>(digit < 10 ? L'0' + digit : L'a' + digit - 10);
    }
    return text;
}

// Gives the first match, or null. The pointer leads into the vector and is lost when the vector
// grows.
template <typename Item, typename Key>
const Item* Find(const std::vector<Item>& items, Key matches)
{
    for (const Item& item : items) {
        if (matches(item))
            return &item;
    }
    return nullptr;
}

// The first characters of a text as ASCII, whether it is UTF-8 (with or without a byte order
// mark) or UTF-16: what an editor that saved the record again may have made of it.
std::string Lead(const std::string& bytes)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return bytes.substr(3);
    // low is the place of the low byte within each pair: 0 for little-endian, 1 for big-endian.
    // Without a byte order mark, a zero second byte is taken as little-endian UTF-16.
    std::size_t start = 0, low = 0;
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE)
        start = 2;
    else if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF)
        start = 2, low = 1;
    else if (bytes.size() < 2 || byte(1) != 0)
        return bytes;
    std::string lead;
    // Stops at the first character whose high byte is not zero, or at a lone last byte. FF FE 44
    // 00 75 00 gives "Du", and so does FE FF 00 44 00 75.
    for (std::size_t i = start; i + 1 < bytes.size() && bytes[i + 1 - low] == '\0'; i += 2)
        lead.push_back(bytes[i + low]);
    return lead;
}

// The text begins as a record of ours does, or is the beginning of one (down to nothing at all).
bool BeginsAsOurs(const std::string& bytes)
{
    const std::string lead = Lead(bytes);
    // Only the shorter length is compared: a file cut down to "Duo" still counts as ours after
    // three characters, and an empty one after none.
    const std::size_t compared = std::min(lead.size(), std::strlen(kHeaderStem));
    return lead.compare(0, compared, kHeaderStem, compared) == 0;
}

bool ParseItem(const std::vector<std::wstring>& f, InstallRecord& record)
{
    // A stamp is taken only while none is known, so a second stamp line drops to the last branch
    // and counts as damage.
    if (f[0] == L"stamp" && f.size() == 2 && record.stampBefore == StampBefore::unknown) {
        if (f[1] != L"absent" && f[1] != L"present")
            return false;
        record.stampBefore = f[1] == L"absent" ? StampBefore::absent : StampBefore::present;
    } else if (f[0] == L"file" && f.size() == 4 && !f[1].empty()) {
        RecordedFile file;
        file.path = f[1];
        // Nothing is added to the record until both numbers have been read, so a bad line leaves
        // no half-filled entry behind.
        if (!ParseNumber(f[2], 10, file.size) || f[3].size() != 16 || !ParseNumber(f[3], 16, file.fingerprint))
            return false;
        record.files.push_back(file);
    } else if (f[0] == L"link" && f.size() == 4 && !f[1].empty()) {
        // Only the path must be there; target and arguments may be empty, as the name of a value
        // may be below.
        record.links.push_back({f[1], f[2], f[3]});
    } else if (f[0] == L"value" && f.size() == 4 && !f[1].empty()) {
        record.values.push_back({f[1], f[2], f[3]});
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Where a path is listed twice, this gives the earlier entry only; use Files to compare against
// both.
const RecordedFile* InstallRecord::File(const std::wstring& path) const
{
    return Find(files, [&](const RecordedFile& file) { return EqualsNoCase(file.path, path); });
}

std::vector<RecordedFile> InstallRecord::Files(const std::wstring& path) const
{
    std::vector<RecordedFile> found;
    for (const RecordedFile& file : files) {
        if (EqualsNoCase(file.path, path))
            found.push_back(file);
    }
    return found;
}

const RecordedLink* InstallRecord::Link(const std::wstring& path) const
{
    return Find(links, [&](const RecordedLink& link) { return EqualsNoCase(link.path, path); });
}

const RecordedValue* InstallRecord::Value(const std::wstring& key, const std::wstring& name) const
{
    return Find(values, [&](const RecordedValue& value) {
        return EqualsNoCase(value.key, key) && EqualsNoCase(value.name, name);
    });
}

bool FingerprintFile(const std::wstring& path, RecordedFile& file)
{
    std::string bytes;
    // Reads the whole file into memory. On failure the caller's entry is left untouched.
    if (!FileExists(path) || !ReadWholeFile(path, bytes))
        return false;
    file.path = path;
    file.size = bytes.size();
    file.fingerprint = Fnv1a(bytes.data(), bytes.size());
    return true;
}

FileMatch MatchRecorded(const std::wstring& path, const std::vector<RecordedFile>& entries, RecordedFile* matched)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // Something that is there but whose attributes cannot be read counts as another's, not as
    // missing.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return PathExists(path) ? FileMatch::differs : FileMatch::missing;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsLink(path) || IsShortNameOfAnother(path))
        return FileMatch::differs;
    // The size needs no opening: a file of another size is another's, whoever holds it.
    const std::uint64_t size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // With no entries at all this test holds too, so a file the record does not list is another's.
    if (std::none_of(entries.begin(), entries.end(), [&](const RecordedFile& entry) { return entry.size == size; }))
        return FileMatch::differs;
    RecordedFile now;
    if (!FingerprintFile(path, now))
        return FileMatch::unreadable;
    for (const RecordedFile& entry : entries) {
        // The size is compared again, now with that of the bytes read, since the file may have
        // changed after its attributes were taken.
        if (entry.size == now.size && entry.fingerprint == now.fingerprint) {
            if (matched)
                *matched = entry;
            return FileMatch::asRecorded;
        }
    }
    return FileMatch::differs;
}

// False also for a file that is missing or cannot be read just now; call MatchRecorded where that
// difference matters.
bool IsAsRecorded(const RecordedFile& recorded)
{
    return MatchRecorded(recorded.path, {recorded}) == FileMatch::asRecorded;
}

std::string FormatInstallRecord(const InstallRecord& record)
{
    std::wstring text;
    std::size_t items = 0;
    const auto line = [&](std::initializer_list<std::wstring> fields) {
        std::wstring joined;
        // The tab depends on joined being non-empty, which holds from the second field on because
        // the first is the item's kind. An empty last field still gets its tab, which the parser
        // needs to count four fields.
        for (const std::wstring& field : fields)
            joined += (joined.empty() ? L"" : L"\t") + field;
        text += joined + L"\r\n";
        ++items;
    };
    // An unknown stamp gets no line, and reading the record back leaves it unknown again.
    if (record.stampBefore != StampBefore::unknown)
        line({L"stamp", record.stampBefore == StampBefore::absent ? L"absent" : L"present"});
    for (const RecordedFile& file : record.files)
        line({L"file", file.path, std::to_wstring(file.size), Hex(file.fingerprint)});
    for (const RecordedLink& link : record.links)
        line({L"link", link.path, link.target, link.arguments});
    for (const RecordedValue& value : record.values)
        line({L"value", value.key, value.name, value.text});
    std::string bytes = std::string(kHeader) + "\r\n" + ToUtf8(text);
    // The check covers the UTF-8 bytes, header included, while the count covers the item lines
    // alone.
    return bytes + ToUtf8(L"check\t" + std::to_wstring(items) + L"\t" + Hex(Fnv1a(bytes.data(), bytes.size())) + L"\r\n");
}

RecordState ParseInstallRecord(const std::string& text, InstallRecord& record)
{
    record = InstallRecord();
    if (!BeginsAsOurs(text))
        return RecordState::foreign;
    bool header = true, currentVersion = false;
    std::size_t items = 0;
    for (std::size_t start = 0; start < text.size();) {
        // Kept because the check line's fingerprint covers the bytes before that line, not the
        // line itself.
        const std::size_t lineStart = start;
        const auto end = text.find('\n', start);
        // The test for an empty line comes before text[end - 1], which would otherwise read in
        // front of the line. A record saved again as UTF-16 fails here, as a zero byte stands
        // before its line feed.
        if (end == std::string::npos || end == start || text[end - 1] != '\r')
            return RecordState::damaged;  // cut in a line, or lines not as written
        const std::string line = text.substr(start, end - 1 - start);
        start = end + 1;
        if (header) {
            // Compares the raw bytes, unlike BeginsAsOurs: a UTF-8 byte order mark passes there
            // and fails here, so such a file is damaged, not foreign.
            if (line.compare(0, std::strlen(kHeaderStem), kHeaderStem) != 0)
                return RecordState::damaged;
            currentVersion = line == kHeader;
            header = false;
            continue;
        }
        const std::wstring wide = FromUtf8(line);
        // A zero character would end the text early for ParseNumber, which could then accept a
        // field with more behind it.
        if (wide.empty() || wide.find(L'\0') != std::wstring::npos)
            return RecordState::damaged;
        const std::vector<std::wstring> f = Fields(wide);
        if (f[0] == L"check") {
            std::uint64_t count = 0, fingerprint = 0;
            // start already points behind this line, so the last condition refuses anything that
            // follows the check.
            const bool holds = currentVersion && f.size() == 3 && ParseNumber(f[1], 10, count) && count == items &&
                               f[2].size() == 16 && ParseNumber(f[2], 16, fingerprint) &&
                               fingerprint == Fnv1a(text.data(), lineStart) && start == text.size();
            return holds ? RecordState::intact : RecordState::damaged;
        }
        // Items read so far stay in the record, which the caller gets together with the damaged
        // state.
        if (!ParseItem(f, record))
            return RecordState::damaged;
        ++items;
    }
    return RecordState::damaged;  // no check line: cut short, down to a header alone or nothing
}

RecordState ReadInstallRecord(const std::wstring& path, InstallRecord& record)
{
    // Cleared first, so a missing or foreign result never leaves items of an earlier read in it.
    record = InstallRecord();
    if (!PathExists(path))
        return RecordState::missing;
    // A record of ours is a plain file: a link in its place is another's, whatever it leads to.
    std::string text;
    // A file that cannot be read is foreign as well, since nothing shows that it is ours.
    if (!FileExists(path) || IsLink(path) || !ReadWholeFile(path, text))
        return RecordState::foreign;
    return ParseInstallRecord(text, record);
}

bool WriteInstallRecord(const std::wstring& path, const InstallRecord& record)
{
    // The record is formatted anew each time; a line added to the old file would break the check
    // over the bytes before it.
    return WriteWholeFile(path, FormatInstallRecord(record));
}

}  // namespace setup
