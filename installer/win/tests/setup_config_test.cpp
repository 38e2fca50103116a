/*
 * Checks how setup.ini and the kind of Windows become a SetupConfig, and which names are accepted.
 * The folder and name rules are tried as plain functions on tables of inputs. The SetupIni tests
 * write a real setup.ini into a scratch folder and parse it, which covers defaults, empty keys,
 * section choice and cutting. Reading does not refuse bad names; HasPlainNames judges the finished
 * configuration afterwards.
 */
#include "setup_config.h"

#include "test_support.h"
#include "text.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

WindowsFlags Flags(bool wow64, bool nt6, bool german, bool spanish)
{
    WindowsFlags flags;
    flags.wow64 = wow64;
    flags.nt6 = nt6;
    flags.german = german;
    flags.spanish = spanish;
    return flags;
}

struct FolderCase {
    const wchar_t* windowsDirectory;
    WindowsFlags flags;
    const wchar_t* expected;
};

// The drive comes from the Windows directory, so D:\WINNT gives a folder on D:. Spanish gives
// Archivos de programa when neither wow64 nor nt6 is set, and Program Files when either one is.
// German with wow64 gives Program Files (x86), but Spanish with wow64 gives the name without that
// suffix.
TEST(InstallFolder, FollowsLanguageBitnessAndWindowsDrive)
{
    const FolderCase cases[] = {
        {L"C:\\WINDOWS", Flags(false, false, false, false), L"C:\\Program Files\\Duovault"},
        {L"C:\\WINDOWS", Flags(false, true, false, false), L"C:\\Program Files\\Duovault"},
        {L"C:\\WINDOWS", Flags(false, false, true, false), L"C:\\Programme\\Duovault"},
        {L"C:\\WINDOWS", Flags(true, false, true, false), L"C:\\Program Files (x86)\\Duovault"},
        {L"C:\\WINDOWS", Flags(false, false, false, true), L"C:\\Archivos de programa\\Duovault"},
        {L"C:\\WINDOWS", Flags(false, true, false, true), L"C:\\Program Files\\Duovault"},
        {L"C:\\WINDOWS", Flags(true, false, false, true), L"C:\\Program Files\\Duovault"},
        {L"C:\\WINDOWS", Flags(true, true, false, false), L"C:\\Program Files (x86)\\Duovault"},
        {L"D:\\WINNT", Flags(false, false, false, false), L"D:\\Program Files\\Duovault"},
        // German wins over Spanish when both were tried.
        {L"C:\\WINDOWS", Flags(false, false, true, true), L"C:\\Programme\\Duovault"},
    };
    for (const FolderCase& c : cases)
        EXPECT_EQ(InstallFolderFor(c.windowsDirectory, L"Duovault", c.flags), c.expected)
            << test::Narrow(c.expected);
}

TEST(InstallFolder, IsEmptyForAnEmptyFolderName)
{
    EXPECT_EQ(InstallFolderFor(L"C:\\WINDOWS", L"", WindowsFlags()), L"");
}

TEST(PlainName, AcceptsOneFolderNameAndRefusesEverythingElse)
{
    for (const wchar_t* good : {L"Duovault", L"Duovault 2", L"RAID-Tool_1.0", L"Über (x86)", L"a"})
        EXPECT_TRUE(IsPlainName(good)) << test::Narrow(good);
    // A single dot inside a name is fine, as RAID-Tool_1.0 above shows, but two in a row are
    // refused even within a word. A dot or space at the end is refused too: Windows drops them, so
    // the name would reach a different folder.
    for (const wchar_t* bad : {L"", L".", L"..", L"..\\Windows", L"a\\b", L"a/b", L"C:", L"C:\\", L"a..b",
                               L"\"x\"", L"%WINDIR%", L"a&b", L"a^b", L"a|b", L"a>b", L"a<b", L"a*", L"a?",
                               L"tab\there", L"line\r\nbreak", L"trailing.", L"trailing ", L" leading", L"Duo;vault"})
        EXPECT_FALSE(IsPlainName(bad)) << test::Narrow(bad);
}

class SetupIni : public ::testing::Test {
protected:
    // The file is written before each parse, so one test may call this several times. The name is
    // appended straight to folder.path(), which must therefore end in a separator.
    SetupConfig Read(const std::string& ini, bool branding = false)
    {
        test::WriteTextFile(folder.path() + L"setup.ini", ini);
        return ReadSetupConfig(folder.path(), branding, WindowsFlags());
    }
    test::ScratchFolder folder;
};

TEST_F(SetupIni, WithoutTheFileEveryDefaultApplies)
{
    const SetupConfig config = ReadSetupConfig(folder.path(), false, WindowsFlags());
    EXPECT_EQ(config.installFolder, InstallFolderFor(WindowsDirectory(), L"Duovault", WindowsFlags()));
    // The line above would also pass if both sides were wrong alike, so the path is pinned here.
    // It holds only where Windows is on drive C.
    EXPECT_EQ(config.installFolder, L"C:\\Program Files\\Duovault");
    EXPECT_EQ(config.appFolderName, L"Duovault");
    EXPECT_EQ(config.appFileName, L"DuovaultSetup.exe");
    EXPECT_EQ(config.appName, L"Duovault");
    EXPECT_EQ(config.companyName, L"CORVANE TECHNOLOGY CO., LTD");
    EXPECT_EQ(config.version, L"1.00.00");
    EXPECT_FALSE(config.launchInSilentMode);
    EXPECT_FALSE(config.deleteAppFolder);
}

// An empty key differs from a missing one: it replaces the default instead of bringing it back.
// The empty folder name then empties the install folder as well.
TEST_F(SetupIni, KeysPresentButEmptyStayEmpty)
{
    const SetupConfig config = Read(
        "[Customized_Setting]\r\nAPPFolderName=\r\nAPPFileName=\r\nAppName=\r\n"
        "[Startup]\r\nCompanyName=\r\nVersion=\r\n");
    EXPECT_EQ(config.appFolderName, L"");
    EXPECT_EQ(config.installFolder, L"");
    EXPECT_EQ(config.appFileName, L"");
    EXPECT_EQ(config.appName, L"");
    EXPECT_EQ(config.companyName, L"");
    EXPECT_EQ(config.version, L"");
}

TEST_F(SetupIni, ReadsTheProductSectionOfTheEdition)
{
    const std::string ini =
        "[Customized_Setting]\r\nAppName=Plain\r\nLaunchAPInSilentMode=7\r\n"
        "[FASTSPINDLE_Customized_Setting]\r\nAppName=Branded\r\nAPPFolderName=FastSpindle\r\nDeleteAPFolder=1\r\n"
        "[Startup]\r\nVersion=2.01.00\r\n";
    const SetupConfig plain = Read(ini, false);
    EXPECT_EQ(plain.appName, L"Plain");
    EXPECT_TRUE(plain.launchInSilentMode);
    EXPECT_FALSE(plain.deleteAppFolder);
    EXPECT_EQ(plain.version, L"2.01.00");
    const SetupConfig branded = Read(ini, true);
    EXPECT_EQ(branded.appName, L"Branded");
    EXPECT_EQ(branded.appFolderName, L"FastSpindle");
    // The 7 in the plain section, which counted as true above, does not carry over: a key missing
    // from the edition's own section gets its default. [Startup] serves both editions.
    EXPECT_FALSE(branded.launchInSilentMode);
    EXPECT_TRUE(branded.deleteAppFolder);
    EXPECT_EQ(branded.version, L"2.01.00");
}

TEST_F(SetupIni, CutsEveryValueAt259Characters)
{
    const std::string longValue(3000, 'v');
    const SetupConfig config = Read("[Customized_Setting]\r\nAPPFolderName=" + longValue + "\r\nAPPFileName=" + longValue +
                                    "\r\nAppName=" + longValue + "\r\n[Startup]\r\nCompanyName=" + longValue +
                                    "\r\nVersion=" + longValue + "\r\n");
    const std::string cut(259, 'v');
    for (const std::wstring* value :
         {&config.appFolderName, &config.appFileName, &config.appName, &config.companyName, &config.version})
        EXPECT_EQ(test::Narrow(*value), cut);
    EXPECT_EQ(Read("[Startup]\r\nVersion=" + std::string(259, 'v') + "\r\n").version.size(), 259u);
}

TEST(ReservedDeviceName, IsADeviceWithOrWithoutAnExtension)
{
    // Superscript 1, 2 and 3 count as port digits; superscript 4 (U+2074) and the full-width 1
    // (U+FF11) do not. Case, an extension and spaces before the dot make no difference.
    for (const wchar_t* name : {L"CON", L"con", L"PRN", L"AUX", L"NUL", L"NUL.txt", L"COM1", L"com9.exe", L"LPT1",
                                L"Lpt9", L"CON .log", L"CONIN$", L"conout$", L"CONOUT$.exe", L"COM\u00b9.exe",
                                L"com\u00b2", L"LPT\u00b3", L"lpt\u00b2 .txt"})
        EXPECT_TRUE(IsReservedDeviceName(name)) << test::Narrow(name);
    for (const wchar_t* name : {L"CONSOLE", L"COM0", L"COM10", L"LPT", L"Duovault", L"NULL.exe", L"xCON", L"CONIN",
                                L"CONOUT$x", L"COM\u2074", L"LPT\u00b9\u00b9", L"COM\uff11"})
        EXPECT_FALSE(IsReservedDeviceName(name)) << test::Narrow(name);
}

TEST_F(SetupIni, HostileNamesAreReadButNotPlain)
{
    const SetupConfig config = Read("[Customized_Setting]\r\nAPPFolderName=..\\..\\Windows\r\n");
    EXPECT_FALSE(HasPlainNames(config));
    EXPECT_FALSE(HasPlainNames(Read("[Customized_Setting]\r\nAPPFileName=..\\explorer.exe\r\n")));
    EXPECT_FALSE(HasPlainNames(Read("[Customized_Setting]\r\nAppName=\r\n")));
    // With an empty file the built-in defaults apply, and they must pass the same test.
    EXPECT_TRUE(HasPlainNames(Read("")));
}

}  // namespace
}  // namespace setup
