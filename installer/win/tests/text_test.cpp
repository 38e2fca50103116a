/*
 * Checks the setup helpers that compare names, tell whether a name fits an ANSI code page, and
 * delete, write and copy files. The string tests are plain calls on literals. The file tests act
 * on real files in a scratch folder of their own, so no test relies on what another left behind.
 * Failures are brought about by real Windows conditions: the read-only attribute, and an open
 * handle that does not share deletion.
 */
#include "text.h"

#include "test_support.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

TEST(EqualsNoCase, IgnoresCaseAndNothingElse)
{
    EXPECT_TRUE(EqualsNoCase(L"C:\\Program Files\\Duovault", L"c:\\PROGRAM FILES\\duovault"));
    // The two names differ only in the case of an accented letter, so folding ASCII letters alone
    // would fail here.
    EXPECT_TRUE(EqualsNoCase(L"Caf\u00e9", L"CAF\u00c9"));
    // Characters a linguistic comparison ignores or takes for others name other files.
    for (const wchar_t* other : {L"Duo\u00advault", L"Duo\u200bvault", L"Duovaul\uff54", L"\uff24uovault", L"Duovault "})
        EXPECT_FALSE(EqualsNoCase(L"Duovault", other)) << test::Narrow(other);
}

TEST(CodePage, ANameSurvivesOnlyWhenEveryCharacterIsInTheCodePage)
{
    // The same Cyrillic name appears under 1252 and 1251 with opposite results: the answer belongs
    // to the pair, not to the name. The fullwidth cases matter because Windows may convert such
    // characters to ASCII look-alikes, which gives a different name without reporting an error. An
    // empty name has nothing to lose and survives.
    const struct {
        const wchar_t* name;
        UINT codePage;
        bool survives;
    } cases[] = {
        {L"Duovault", 1252, true},
        {L"Caf\u00e9", 1252, true},
        {L"\u0414\u0443\u043e\u0432\u043e\u043b\u044c\u0442", 1252, false},  // Cyrillic
        {L"\u0414\u0443\u043e\u0432\u043e\u043b\u044c\u0442", 1251, true},
        {L"OtherProduc\uff54", 1252, false},  // a fullwidth t, written as "t"
        {L"x\uff02 \uff06 del C\uff1a\uff3cvictim4.txt \uff06 \uff02x", 1252, false},
        {L"\u0414\u0443\u043e\U0001F600.exe", 1251, false},  // an emoji is in no ANSI code page
        {L"e\u0301", 1252, false},  // a combining accent is not "\u00e9"
        {L"", 1252, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SurvivesCodePage(c.name, c.codePage), c.survives) << test::Narrow(c.name) << " " << c.codePage;
}

TEST(Files, AReadOnlyFileIsDeletedAndAHeldOneStays)
{
    test::ScratchFolder folder;
    const std::wstring readOnly = folder.path() + L"read-only.dll";
    test::WriteTextFile(readOnly, "ours");
    // DeleteFileW refuses a file with this attribute, so a bare call to it would not pass.
    ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(RemoveFileIfPresent(readOnly));
    EXPECT_FALSE(PathExists(readOnly));
    EXPECT_TRUE(RemoveFileIfPresent(readOnly)) << "nothing there";

    const std::wstring held = folder.path() + L"held.dll";
    test::WriteTextFile(held, "ours");
    // The handle shares reading but not deletion: removal must fail, while the test can still read
    // the file to see that it is unchanged.
    HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(RemoveFileIfPresent(held));
    EXPECT_EQ(test::ReadTextFile(held), "ours");
    CloseHandle(holder);
    EXPECT_TRUE(RemoveFileIfPresent(held));
}

TEST(Files, OnlyTheTemporaryFilesOfAnInterruptedWriteAreRemoved)
{
    test::ScratchFolder folder;
    // Accepted names are "dv", one to four hexadecimal digits and ".tmp", in either case.
    for (const wchar_t* name : {L"dv1.tmp", L"DV7C88.TMP", L"dvffff.tmp"}) {
        EXPECT_TRUE(IsTemporaryName(name)) << test::Narrow(name);
        test::WriteTextFile(folder.path() + name, "half a copy");
    }
    // Each name breaks the pattern in its own way: no digits, five digits, letters that are not
    // hexadecimal, text after ".tmp", text before "dv", and "g" as a digit.
    const wchar_t* const others[] = {L"dv.tmp", L"dv12345.tmp", L"dvnotes.tmp", L"dv12.tmp.txt", L"xdv12.tmp", L"dv1g.tmp"};
    for (const wchar_t* name : others) {
        EXPECT_FALSE(IsTemporaryName(name)) << test::Narrow(name);
        test::WriteTextFile(folder.path() + name, "mine");
    }
    std::vector<std::wstring> left;
    RemoveTemporaryFiles(folder.path(), left);
    // The six other files are still in the folder, so an empty list also shows that files passed
    // over on purpose are not reported in it.
    EXPECT_TRUE(left.empty());
    for (const wchar_t* name : {L"dv1.tmp", L"DV7C88.TMP", L"dvffff.tmp"})
        EXPECT_FALSE(PathExists(folder.path() + name)) << test::Narrow(name);
    for (const wchar_t* name : others)
        EXPECT_EQ(test::ReadTextFile(folder.path() + name), "mine") << test::Narrow(name);
}

TEST(Files, AFileIsReplacedWholeAndNothingIsLeftBesideIt)
{
    test::ScratchFolder folder;
    const std::wstring path = folder.path() + L"Install.log";
    test::WriteTextFile(path, "old");
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(WriteWholeFile(path, "new"));
    EXPECT_EQ(test::ReadTextFile(path), "new");
    // GetFileAttributesW returns a value with all bits set when it fails, so this check also fails
    // if the file is missing.
    EXPECT_FALSE(GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY);

    // A file held open is not replaced: the old one stays whole.
    HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteWholeFile(path, "newer"));
    CloseHandle(holder);
    EXPECT_EQ(test::ReadTextFile(path), "new");

    // A copy of a read-only source is not read-only.
    const std::wstring source = folder.path() + L"source.dll";
    test::WriteTextFile(source, "bytes");
    ASSERT_TRUE(SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(CopyFileReplacing(source, folder.path() + L"copy.dll"));
    EXPECT_FALSE(GetFileAttributesW((folder.path() + L"copy.dll").c_str()) & FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_NORMAL);

    WIN32_FIND_DATAW found{};
    // Finding nothing is the pass here. The search comes after a refused write as well as
    // successful ones, so it covers the cleanup on both paths.
    HANDLE search = FindFirstFileW((folder.path() + L"*.tmp").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE) << "a temporary file was left: " << test::Narrow(found.cFileName);
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    EXPECT_FALSE(IsLink(path));
}

}  // namespace
}  // namespace setup
