/*
 * Tests the text form of the install record and how its state is judged. Sample supplies a known
 * record, FormatInstallRecord turns it into bytes, and the tests pass those bytes to
 * ParseInstallRecord whole, cut or altered. The parser tells intact, damaged and foreign apart and
 * fills in the items it could read; ReadInstallRecord does the same for a path and adds the
 * missing state. Many cases find their place by searching the formatted text, so changes to Sample
 * or to the format can move what they alter.
 */
#include "install_record.h"

#include "test_support.h"
#include "text.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

InstallRecord Sample()
{
    InstallRecord record;
    record.stampBefore = StampBefore::present;
    record.files.push_back({L"C:\\Program Files\\Caf\u00e9\\DuovaultSetup.exe", 1234, 0x0123456789abcdefull});
    record.files.push_back({L"C:\\Program Files\\Caf\u00e9\\Uninstall\\setup.exe", 99, 42});
    record.links.push_back({L"C:\\users\\me\\Desktop\\Duovault.lnk", L"C:\\Program Files\\Caf\u00e9\\DuovaultSetup.exe", L""});
    record.values.push_back({L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Caf\u00e9", L"",
                             L"\"C:\\Program Files\\Caf\u00e9\\Uninstall\\setup.exe\" delpkg"});
    return record;
}

// Writes each 16-bit unit low byte first, so 'A' becomes 41 00. The mark FF FE is the same order
// applied to U+FEFF.
std::string Utf16(const std::string& utf8, bool byteOrderMark)
{
    const std::wstring wide = FromUtf8(utf8);
    std::string bytes = byteOrderMark ? std::string("\xFF\xFE") : std::string();
    for (const wchar_t c : wide) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

TEST(InstallRecord, AnIntactRecordReadsBackWhole)
{
    const std::string text = FormatInstallRecord(Sample());
    InstallRecord read;
    ASSERT_EQ(ParseInstallRecord(text, read), RecordState::intact);
    EXPECT_EQ(read.stampBefore, StampBefore::present);
    ASSERT_EQ(read.files.size(), 2u);
    EXPECT_EQ(read.files[0].path, Sample().files[0].path);
    EXPECT_EQ(read.files[0].size, 1234u);
    EXPECT_EQ(read.files[0].fingerprint, 0x0123456789abcdefull);
    ASSERT_EQ(read.links.size(), 1u);
    EXPECT_EQ(read.links[0].target, Sample().links[0].target);
    ASSERT_EQ(read.values.size(), 1u);
    EXPECT_EQ(read.values[0].text, Sample().values[0].text);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    // The text ends in a line break, so searching back from size - 3 finds the break before the
    // last line, and 2 more is where that line starts. The 5 agrees with the stamp, two files, one
    // link and one value; another item in Sample would change it.
    EXPECT_EQ(text.rfind("check\t5\t"), text.rfind("\r\n", text.size() - 3) + 2) << "the check line ends it";

    InstallRecord empty;
    empty.stampBefore = StampBefore::absent;
    // The same object is parsed into again, so the empty file list also shows that the two files
    // from the first parse were dropped.
    EXPECT_EQ(ParseInstallRecord(FormatInstallRecord(empty), read), RecordState::intact);
    EXPECT_EQ(read.stampBefore, StampBefore::absent);
    EXPECT_TRUE(read.files.empty());
}

// Every way a record of ours is cut, re-encoded or changed is told as damaged, not as foreign and
// never as intact.
TEST(InstallRecord, ADamagedRecordIsKnownByItsCheck)
{
    const std::string text = FormatInstallRecord(Sample());
    const std::size_t lastLine = text.rfind("check");
    const std::size_t header = text.find("\r\n") + 2;
    std::string badUtf8 = text;
    badUtf8[text.find("Caf") + 3] = '\xFF';
    std::string nul = text;
    nul[text.find("DuovaultSetup.exe")] = '\0';
    std::string changed = text;
    // 1234 becomes 5234: still a valid number of the same length, so the line reads well and only
    // the check can tell.
    changed[text.find("1234")] = '5';
    std::string version1 = text.substr(0, lastLine);
    // Turns the header's version from 2 into 1 after the check line was cut off; both strings have
    // four characters, so the rest stays in place.
    version1.replace(version1.find(" 2\r\n"), 4, " 1\r\n");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut at a line boundary", text.substr(0, lastLine)},
        {"cut at an earlier line boundary", text.substr(0, text.find("link"))},
        {"a header alone", text.substr(0, header)},
        {"cut in a line", text.substr(0, text.find("delpkg"))},
        {"cut in its check", text.substr(0, text.size() - 3)},
        {"cut in the header", text.substr(0, 10)},
        {"empty", std::string()},
        {"bad UTF-8 in a path", badUtf8},
        {"a NUL in a path", nul},
        {"a changed size", changed},
        {"more after the check", text + "file\tC:\\x\t1\t0000000000000000\r\n"},
        {"UTF-16 with its byte order mark", Utf16(text, true)},
        {"UTF-16 without one", Utf16(text, false)},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + text},
        {"lines ended by LF alone", [&] {
             std::string lf;
             for (const char c : text)
                 if (c != '\r')
                     lf.push_back(c);
             return lf;
         }()},
        {"a record of the first version (no check)", version1},
    };
    for (const auto& c : cases) {
        InstallRecord read;
        EXPECT_EQ(ParseInstallRecord(c.bytes, read), RecordState::damaged) << c.what;
    }
    // The second string needs its length, 2 + 4 = 6 bytes, because it contains nulls. Its literal
    // is split so that the A is not read as another hex digit of \xFE. A byte order mark alone
    // does not make a file a record of ours.
    for (const std::string& foreign : {std::string("Another product's install log\r\n"),
                                       std::string("\xFF\xFE" "A\0n\0", 6), std::string("[Setup]\r\n")}) {
        InstallRecord read;
        EXPECT_EQ(ParseInstallRecord(foreign, read), RecordState::foreign) << foreign;
    }
}

// What could be read before the damage tells what is ours (a reinstall takes it), nothing more.
TEST(InstallRecord, ADamagedRecordKeepsTheItemsBeforeTheDamage)
{
    const std::string text = FormatInstallRecord(Sample());
    InstallRecord read;
    // Cutting before the first link leaves the stamp and both file lines whole, and exactly these
    // come back.
    ASSERT_EQ(ParseInstallRecord(text.substr(0, text.find("link")), read), RecordState::damaged);
    EXPECT_EQ(read.stampBefore, StampBefore::present);
    EXPECT_EQ(read.files.size(), 2u);
    EXPECT_TRUE(read.links.empty());
    ASSERT_EQ(ParseInstallRecord(text.substr(0, text.find("\r\n") + 2), read), RecordState::damaged);
    // With only the header line left, the stamp goes back to unknown although the object held
    // present from the parse before.
    EXPECT_EQ(read.stampBefore, StampBefore::unknown);
}

TEST(InstallRecord, ReadingTellsMissingFromForeign)
{
    test::ScratchFolder folder;
    const std::wstring path = folder.path() + L"Install.log";
    InstallRecord read;
    EXPECT_EQ(ReadInstallRecord(path, read), RecordState::missing);
    // A folder cannot be read as a record, yet the place is taken, so the answer must not be
    // missing.
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    EXPECT_EQ(ReadInstallRecord(path, read), RecordState::foreign) << "a folder in its place";
    RemoveDirectoryW(path.c_str());
    ASSERT_TRUE(WriteInstallRecord(path, Sample()));
    EXPECT_EQ(ReadInstallRecord(path, read), RecordState::intact);
}

}  // namespace
}  // namespace setup
