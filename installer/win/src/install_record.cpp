#include "install_record.h"

#include "text.h"

#include <cwchar>

namespace setup {

const wchar_t kInstallRecordName[] = L"Install.log";

namespace {

const char kHeader[] = "Duovault install record 1";

std::uint64_t Fnv1a(const std::string& bytes)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 0x100000001b3ull;
    }
    return hash;
}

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
    if (text.empty() || text.size() > 20)
        return false;
    wchar_t* end = nullptr;
    value = std::wcstoull(text.c_str(), &end, base);
    return end && *end == L'\0';
}

wchar_t HexDigit(unsigned value)
{
    return static_cast<wchar_t>(value < 10 ? L'0' + value : L'a' + value - 10);
}

std::wstring Hex(std::uint64_t value)
{
    std::wstring text(16, L'0');
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[i] = HexDigit(static_cast<unsigned>(value & 0xF));
    return text;
}

template <typename Item, typename Key>
const Item* Find(const std::vector<Item>& items, Key matches)
{
    for (const Item& item : items) {
        if (matches(item))
            return &item;
    }
    return nullptr;
}

}  // namespace

const RecordedFile* InstallRecord::File(const std::wstring& path) const
{
    return Find(files, [&](const RecordedFile& file) { return EqualsNoCase(file.path, path); });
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
    if (!FileExists(path) || !ReadWholeFile(path, bytes))
        return false;
    file.path = path;
    file.size = bytes.size();
    file.fingerprint = Fnv1a(bytes);
    return true;
}

bool IsAsRecorded(const RecordedFile& recorded)
{
    RecordedFile now;
    return FingerprintFile(recorded.path, now) && now.size == recorded.size && now.fingerprint == recorded.fingerprint;
}

std::string FormatInstallRecord(const InstallRecord& record)
{
    std::wstring text;
    const auto line = [&](std::initializer_list<std::wstring> fields) {
        std::wstring joined;
        for (const std::wstring& field : fields)
            joined += (joined.empty() ? L"" : L"\t") + field;
        text += joined + L"\r\n";
    };
    for (const RecordedFile& file : record.files)
        line({L"file", file.path, std::to_wstring(file.size), Hex(file.fingerprint)});
    for (const RecordedLink& link : record.links)
        line({L"link", link.path, link.target, link.arguments});
    for (const RecordedValue& value : record.values)
        line({L"value", value.key, value.name, value.text});
    return std::string(kHeader) + "\r\n" + ToUtf8(text);
}

bool ParseInstallRecord(const std::string& text, InstallRecord& record)
{
    record = InstallRecord();
    const std::wstring whole = FromUtf8(text);
    std::size_t start = 0;
    bool header = true;
    while (start < whole.size()) {
        auto end = whole.find(L'\n', start);
        if (end == std::wstring::npos)
            end = whole.size();
        std::wstring line = whole.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == L'\r')
            line.pop_back();
        if (header) {
            if (ToUtf8(line) != kHeader)
                return false;
            header = false;
            continue;
        }
        if (line.empty())
            continue;
        const std::vector<std::wstring> f = Fields(line);
        if (f[0] == L"file" && f.size() == 4 && !f[1].empty()) {
            RecordedFile file;
            file.path = f[1];
            if (!ParseNumber(f[2], 10, file.size) || f[3].size() != 16 || !ParseNumber(f[3], 16, file.fingerprint))
                return false;
            record.files.push_back(file);
        } else if (f[0] == L"link" && f.size() == 4 && !f[1].empty()) {
            record.links.push_back({f[1], f[2], f[3]});
        } else if (f[0] == L"value" && f.size() == 4 && !f[1].empty()) {
            record.values.push_back({f[1], f[2], f[3]});
        } else {
            return false;
        }
    }
    return !header;
}

bool ReadInstallRecord(const std::wstring& path, InstallRecord& record)
{
    std::string text;
    return FileExists(path) && ReadWholeFile(path, text) && ParseInstallRecord(text, record);
}

bool WriteInstallRecord(const std::wstring& path, const InstallRecord& record)
{
    return WriteWholeFile(path, FormatInstallRecord(record));
}

}  // namespace setup
