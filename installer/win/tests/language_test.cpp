/*
 * Covers the choice, loading and contents of the language DLLs, and the texts built from them for
 * a refusal. LanguageDllCandidate works out a path from the installer's name and a language code,
 * and LoadLanguageDllForLangId loads a DLL for a language id and sets the flags.
 * LoadLanguageString and ReasonText then read from the handle, which the caller frees. Most of
 * these tests need the built DLLs in the package folder.
 */
#include "language.h"

#include "resource.h"
#include "test_support.h"
#include "text.h"

#include <gtest/gtest.h>

#include <set>

namespace setup {
namespace {

TEST(LanguageDll, CandidateIsNamedAfterTheInstallerAndTheLanguage)
{
    // Stands in for the disk. The set compares letter for letter, so the upper-case ".DLL" here
    // must match what the function builds.
    const std::set<std::wstring> present = {L"c:\\pkg\\setupDEU.DLL", L"c:\\my.exe.dir\\setupFRA.DLL"};
    const auto exists = [&](const std::wstring& path) { return present.count(path) > 0; };
    EXPECT_EQ(LanguageDllCandidate(L"c:\\pkg\\setup.exe", L"DEU", exists), L"c:\\pkg\\setupDEU.DLL");
    // The English name comes back although the set does not hold it: the fallback is not looked
    // up, and its absence shows only on loading.
    EXPECT_EQ(LanguageDllCandidate(L"c:\\pkg\\setup.exe", L"JPN", exists), L"c:\\pkg\\setupENU.DLL");
    // ".exe" counts only in the file name, not in a folder name.
    EXPECT_EQ(LanguageDllCandidate(L"c:\\my.exe.dir\\setup.exe", L"FRA", exists), L"c:\\my.exe.dir\\setupFRA.DLL");
    // Without ".exe" in the file name there is nothing to put the language code in place of, so
    // the result is empty.
    EXPECT_EQ(LanguageDllCandidate(L"c:\\my.exe.dir\\setup", L"FRA", exists), L"");
    EXPECT_EQ(LanguageDllCandidate(L"c:\\pkg\\install.exe", L"ENU", exists), L"c:\\pkg\\installENU.DLL");
}

TEST(LanguageDll, AMissingGermanDllLoadsTheEnglishOneAndStillSetsTheGermanFlag)
{
    test::ScratchFolder folder;
    ASSERT_TRUE(CopyFileW((test::PackageFolder() + L"setupENU.dll").c_str(),
                          (folder.path() + L"setupENU.dll").c_str(), FALSE));
    LanguageFlags flags;
    HMODULE dll = LoadLanguageDllForLangId(ToLower(folder.path() + L"setup.exe"),
                                           MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), flags);
    ASSERT_NE(dll, nullptr);
    // The flag follows the language asked for, not the DLL that was found, so it is set while the
    // strings are English.
    EXPECT_TRUE(flags.german);
    EXPECT_EQ(LoadLanguageString(dll, IDS_INSTALL), L"Install");
    EXPECT_EQ(LoadLanguageString(dll, IDS_LAUNCH_NOW), L"Start the application now");
    FreeLibrary(dll);
}

TEST(LanguageDll, IsLoadedAsDataNeverAsCode)
{
    LanguageFlags flags;
    HMODULE dll = LoadLanguageDllForLangId(ToLower(test::PackageFolder() + L"setup.exe"),
                                           MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), flags);
    ASSERT_NE(dll, nullptr);
    EXPECT_EQ(LoadLanguageString(dll, IDS_INSTALL), L"Installieren");
    // A module mapped as a data file has its handle's low bit set and is not a loaded module.
    EXPECT_NE(reinterpret_cast<ULONG_PTR>(dll) & 1, 0u);
    // Reading a string from the handle worked above, yet the path is unknown to the loader's
    // module list, which is how a data mapping differs from a normal load.
    EXPECT_EQ(GetModuleHandleW((test::PackageFolder() + L"setupDEU.dll").c_str()), nullptr);
    FreeLibrary(dll);
}

TEST(LanguageDll, EveryDllCarriesTheWizardsStringsAndTheReasonsWithTheirPlaceForTheSubject)
{
    for (const wchar_t* code : {L"ENU", L"CHT", L"CHS", L"JPN", L"KOR", L"FRA", L"DEU"}) {
        HMODULE dll = LoadLibraryExW((test::PackageFolder() + L"setup" + code + L".dll").c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(dll, nullptr) << test::Narrow(code);
        // The ids are walked as an unbroken run, so a string numbered above 20 is not covered
        // until this bound is raised.
        for (UINT id = 1; id <= 20; ++id)
            EXPECT_FALSE(LoadLanguageString(dll, id).empty()) << test::Narrow(code) << " " << id;
        // The reasons' ids must stay consecutive between these two, because each number in the
        // range is expected to have a text.
        for (UINT id = IDS_REFUSED_NOT_PLAIN_NAME; id <= IDS_FAILED_REMOVAL_REFUSED; ++id) {
            const std::wstring text = LoadLanguageString(dll, id);
            // Equal first and last positions allow one place or none, since both searches give
            // npos when it is absent; the next check rules out none. Together they demand exactly
            // one %1.
            EXPECT_EQ(text.find(L"%1"), text.rfind(L"%1")) << test::Narrow(code) << " " << id;
            EXPECT_NE(text.find(L"%1"), std::wstring::npos) << test::Narrow(code) << " " << id;
        }
        FreeLibrary(dll);
    }
}

TEST(ReasonText, NamesTheSubjectWholeOnTheErrorStreamAndShortenedInTheWindow)
{
    HMODULE dll = LoadLibraryExW((test::PackageFolder() + L"setupENU.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(dll, nullptr);
    const Reason reserved{ReasonKind::reservedName, L"CON"};
    EXPECT_EQ(ReasonText(dll, reserved, true), L"\u201c" L"CON\u201d cannot be used: Windows keeps this name for itself.");
    // 17 + 100 + 18 = 135 characters, with the long run in the middle, so a shortened form can
    // keep both the start and the file name.
    const std::wstring path = L"C:\\Program Files\\" + std::wstring(100, L'x') + L"\\DuovaultSetup.exe";
    const Reason tooLong{ReasonKind::pathTooLong, path};
    EXPECT_NE(ReasonText(dll, tooLong, false).find(path), std::wstring::npos);
    // The last argument picks the window's form: the beginning stays, dots replace part of the
    // middle, and the file name is kept whole up to the closing quote.
    const std::wstring shown = ReasonText(dll, tooLong, true);
    EXPECT_EQ(shown.find(path), std::wstring::npos);
    EXPECT_NE(shown.find(L"C:\\Program Files\\xx"), std::wstring::npos);
    EXPECT_NE(shown.find(L"...xx"), std::wstring::npos);
    EXPECT_NE(shown.find(L"\\DuovaultSetup.exe\u201d"), std::wstring::npos);
    // Without a DLL there is no sentence to put the subject in, so the bare subject is returned.
    EXPECT_EQ(ReasonText(nullptr, reserved, true), L"CON");
    FreeLibrary(dll);
}

TEST(LanguageDll, NoFileNoHandle)
{
    test::ScratchFolder folder;
    LanguageFlags flags;
    // The folder is empty, so the English fallback fails too and there is no handle to free.
    EXPECT_EQ(LoadLanguageDllForLangId(ToLower(folder.path() + L"setup.exe"), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                       flags),
              nullptr);
    EXPECT_FALSE(flags.german);
}

}  // namespace
}  // namespace setup
