/*
 * Exercises the checks an install makes before it writes anything: whether names can be used,
 * whether paths fit, and whether files or registry entries already in place belong to someone
 * else. The fixture points a configuration at a scratch folder, PlanInstall turns it into a plan,
 * and Check reads the record at the plan's path before handing both to CheckClaims. A Reason that
 * converts to false means no objection; otherwise its kind and subject say what was refused. The
 * fixture also uses HKEY_LOCAL_MACHINE and the common Start menu, so the tests need an account
 * that may write there.
 */
#include "folder_claims.h"

#include "engine.h"
#include "install_record.h"
#include "shortcuts.h"
#include "test_support.h"
#include "text.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

// The whole name is compared, without regard to case: "startup" is a shell folder, while "StartUp
// Tools" and "Common" only share a beginning with one and stay usable.
TEST(FolderClaims, ShellFolderNamesAreNeverTaken)
{
    for (const wchar_t* name : {L"StartUp", L"startup", L"Programs", L"Administrative Tools", L"Common Files",
                                L"Accessories", L"Start Menu"})
        EXPECT_TRUE(IsShellFolderName(name)) << test::Narrow(name);
    for (const wchar_t* name : {L"Duovault", L"StartUp Tools", L"Common"})
        EXPECT_FALSE(IsShellFolderName(name)) << test::Narrow(name);
}

// A product in a scratch install folder with a Start-menu subfolder name of its own.
class Claims : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fields not set below, the executable's name among them, keep what ReadSetupConfig
        // gives; later tests count on the plan writing DuovaultSetup.exe.
        config = ReadSetupConfig(scratch.path(), false, flags);
        config.appFolderName = L"DuovaultClaims";
        config.appName = L"DuovaultClaims";
        config.installFolder = scratch.path() + L"DuovaultClaims";
        // Relative to HKEY_LOCAL_MACHINE, as the registry calls take it; the subject of a refusal
        // has the root's name in front.
        entry = RegistryBaseKey(flags) + L"\\Uninstall\\DuovaultClaims";
        startMenu = JoinPath(CommonProgramsFolder(), config.appName);
    }
    void TearDown() override
    {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, entry.c_str());
        // RemoveDirectoryW removes only an empty folder, so a test that puts a file in the
        // Start-menu folder must delete it first or the folder stays on the machine. Most tests
        // create neither key nor folder, hence the unchecked results.
        RemoveDirectoryW(startMenu.c_str());
    }
    void WriteEntry(const std::wstring& uninstallString, const std::wstring& displayName)
    {
        HKEY key = nullptr;
        // An existing key is opened rather than refused, so a test may call this twice and the
        // second call replaces both values. A failed ASSERT leaves only this helper, not the test
        // that called it.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size is in bytes and includes the terminating null: "DuovaultClaims" has 14
        // characters, so it is stored as (14 + 1) * 2 = 30 bytes.
        RegSetValueExW(key, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(uninstallString.c_str()),
                       static_cast<DWORD>((uninstallString.size() + 1) * sizeof(wchar_t)));
        RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(displayName.c_str()),
                       static_cast<DWORD>((displayName.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    // The claims of the plan, with the record as the install reads it.
    Reason Check(const InstallPlan& plan) const
    {
        InstallRecord record;
        // The record is read anew on each call, so one plan can be checked again after files or
        // entries have changed.
        const RecordState state = ReadInstallRecord(plan.recordPath, record);
        return CheckClaims(plan, config, flags, state, record);
    }
    // Creates missing parent folders, so a name such as "Uninstall\\setupENU.dll" works in an
    // empty scratch folder. The content is a single byte whatever the name, so a test that sees
    // such a file accepted shows that its name or place decided.
    void Put(const std::wstring& relative)
    {
        const std::wstring path = JoinPath(config.installFolder, relative);
        CreateFolderTree(GetDirectoryOfPath(path));
        test::WriteTextFile(path, "x");
    }

    WindowsFlags flags;
    test::ScratchFolder scratch;
    SetupConfig config;
    std::wstring entry, startMenu;
};

TEST_F(Claims, NewFoldersAreTaken)
{
    EXPECT_FALSE(Check(PlanInstall(test::PackageFolder(), config, flags)));
}

// The rule is about files: an existing folder is taken unless a file of another lies where the
// install writes one.
TEST_F(Claims, AFileOfAnotherWhereTheInstallWritesOneIsRefused)
{
    Put(L"notes.txt");
    ASSERT_TRUE(CreateFolderTree(startMenu));
    const InstallPlan plan = PlanInstall(test::PackageFolder(), config, flags);
    EXPECT_FALSE(Check(plan)) << "a folder with files of the user's";
    // The rows that are not refused include names that CheckNames, further down, rejects for the
    // program file. Finding such a file already in the folder is no objection.
    const struct {
        const wchar_t* file;
        bool refused;
    } cases[] = {
        {L"DuovaultSetup.exe", true},
        {L"Uninstall\\setupENU.dll", true},
        {L"Uninstall\\Install.log", true},  // a file in the record's place that is no record
        {L"RKRaidEvent.log", false},
        {L"RKSectors.journal", false},
        {L"RKSectors.journal.damaged", false},
        {L"RK.cfg", false},
    };
    for (const auto& c : cases) {
        Put(c.file);
        const Reason why = Check(plan);
        EXPECT_EQ(static_cast<bool>(why), c.refused) << test::Narrow(c.file);
        if (c.refused) {
            EXPECT_EQ(why.subject, JoinPath(config.installFolder, c.file));
        }
        // Each row must stand alone: a DuovaultSetup.exe left behind would be refused again in the
        // later rows and break those that expect no refusal.
        DeleteFileW(JoinPath(config.installFolder, c.file).c_str());
    }
    test::WriteTextFile(JoinPath(startMenu, L"DuovaultClaims.lnk"), "theirs");
    EXPECT_EQ(Check(plan).subject, JoinPath(startMenu, L"DuovaultClaims.lnk"));
    DeleteFileW(JoinPath(startMenu, L"DuovaultClaims.lnk").c_str());
}

TEST_F(Claims, WhatTheRecordListsIsOurs)
{
    Put(L"DuovaultSetup.exe");
    const InstallPlan plan = PlanInstall(test::PackageFolder(), config, flags);
    InstallRecord record;
    // CheckClaims is called directly, so the state can be intact without a record on disk. With
    // nothing listed the existing program file is another's; adding its path to the record is all
    // that changes before the second call.
    EXPECT_TRUE(CheckClaims(plan, config, flags, RecordState::intact, record));
    record.files.push_back({JoinPath(config.installFolder, L"DuovaultSetup.exe"), 1, 0});
    EXPECT_FALSE(CheckClaims(plan, config, flags, RecordState::intact, record));
}

TEST_F(Claims, AnEntryOrRunValueOfAnotherIsRefused)
{
    const InstallPlan plan = PlanInstall(test::PackageFolder(), config, flags);
    // The display name is the same in both entries, so only the folder in the uninstall command
    // tells them apart. An entry under our key that uninstalls from elsewhere is refused.
    WriteEntry(UninstallCommand(L"C:\\Elsewhere\\DuovaultClaims"), config.appName);
    EXPECT_EQ(Check(plan).subject, L"HKEY_LOCAL_MACHINE\\" + entry);
    WriteEntry(UninstallCommand(config.installFolder), config.appName);
    EXPECT_FALSE(Check(plan));
}

TEST_F(Claims, AnInstallFromBeforeRecordsIsOurs)
{
    Put(L"DuovaultSetup.exe");
    const InstallPlan plan = PlanInstall(test::PackageFolder(), config, flags);
    // No record exists and no entry points here yet, so nothing shows that the file is ours.
    EXPECT_TRUE(Check(plan));
    WriteEntry(UninstallCommand(config.installFolder), config.appName);
    EXPECT_FALSE(Check(plan)) << "our uninstall entry names the folder";
}

TEST_F(Claims, WhatAnUninstallFromBeforeRecordsLeftIsOurs)
{
    // Recreates a folder with neither record nor uninstall entry, where the file names are the
    // only evidence. All files hold the same one byte, so content plays no part in recognising
    // them.
    for (const std::wstring& name : UninstallerFileNames())
        Put(L"Uninstall\\" + name);
    for (const wchar_t* name : kMainProgramFileNames)
        Put(name);
    EXPECT_TRUE(IsLeftOverOfOurUninstall(config.installFolder, config));
    const InstallPlan plan = PlanInstall(test::PackageFolder(), config, flags);
    EXPECT_FALSE(Check(plan));
    // One unknown file in the Uninstall folder is enough to lose that recognition, and the same
    // plan that passed a moment ago is refused.
    Put(L"Uninstall\\readme.txt");
    EXPECT_TRUE(Check(plan)) << "a file of another in the Uninstall folder";
}

TEST(FolderClaims, NamesTheInstallCannotUseAreRefused)
{
    SetupConfig config;
    config.appFolderName = L"Duovault";
    config.appFileName = L"DuovaultSetup.exe";
    config.appName = L"Duovault";
    // The starting configuration must pass, so that each refusal below comes from the one field
    // its row changes.
    EXPECT_FALSE(CheckNames(config));
    const struct {
        std::wstring SetupConfig::*field;
        const wchar_t* name;
        ReasonKind reason;
    } cases[] = {
        {&SetupConfig::appFolderName, L"", ReasonKind::notPlainName},
        {&SetupConfig::appFolderName, L"..\\Windows", ReasonKind::notPlainName},
        {&SetupConfig::appFolderName, L"CON", ReasonKind::reservedName},
        {&SetupConfig::appFolderName, L"Common Files", ReasonKind::reservedName},
        {&SetupConfig::appName, L"NUL", ReasonKind::reservedName},
        {&SetupConfig::appName, L"StartUp", ReasonKind::reservedName},
        {&SetupConfig::appName, L"Uninstall", ReasonKind::productFileName},
        {&SetupConfig::appFileName, L"lpt1.exe", ReasonKind::reservedName},
        {&SetupConfig::appFileName, L"COM\u00b9.exe", ReasonKind::reservedName},
        {&SetupConfig::appFileName, L"CONOUT$", ReasonKind::reservedName},
        {&SetupConfig::appFolderName, L"CONIN$", ReasonKind::reservedName},
        {&SetupConfig::appFolderName, L"LPT\u00b2", ReasonKind::reservedName},
        {&SetupConfig::appFileName, L"RKRaidEvent.log", ReasonKind::productFileName},
        {&SetupConfig::appFileName, L"rksectors.journal.damaged", ReasonKind::productFileName},
        {&SetupConfig::appFileName, L"DuovaultRuntime.dll", ReasonKind::productFileName},
        {&SetupConfig::appFileName, L"Uninstall", ReasonKind::productFileName},
    };
    for (const auto& c : cases) {
        SetupConfig hostile = config;
        hostile.*c.field = c.name;
        const Reason why = CheckNames(hostile);
        EXPECT_EQ(why.kind, c.reason) << test::Narrow(c.name);
        EXPECT_EQ(why.subject, c.name);
    }
}

// What a shortcut keeps in the ANSI code page must come back as it was: on this Windows (code page
// 1252) a Cyrillic or fullwidth name cannot, an accented Latin one can.
TEST(FolderClaims, ANameTheShortcutsCannotKeepIsRefused)
{
    // The expected results hold for this code page only; under a Cyrillic one the first row's name
    // would survive the conversion.
    ASSERT_EQ(GetACP(), 1252u);
    SetupConfig config;
    config.appFolderName = L"Caf\u00e9";
    config.appFileName = L"DuovaultSetup.exe";
    config.appName = L"\u0414\u0443\u043e";  // a file name only: shortcuts do not keep it
    config.installFolder = L"C:\\Program Files\\Caf\u00e9";
    EXPECT_FALSE(CheckCodePage(config, PlanEverything(config, WindowsFlags())));
    const struct {
        std::wstring SetupConfig::*field;
        const wchar_t* name;
    } cases[] = {
        {&SetupConfig::appFolderName, L"\u0414\u0443\u043e\u0432\u043e\u043b\u044c\u0442"},
        {&SetupConfig::appFolderName, L"OtherProduc\uff54"},
        {&SetupConfig::appFolderName, L"x\uff02 \uff06 del C\uff1a\uff3cvictim4.txt \uff06 \uff02x"},
        {&SetupConfig::appFileName, L"\u0414\u0443\u043e\U0001F600.exe"},
    };
    for (const auto& c : cases) {
        SetupConfig hostile = config;
        hostile.*c.field = c.name;
        // The install folder has to follow the changed folder name, since the plan's paths are
        // built on it. For the row that changes the file name it stays as it was.
        hostile.installFolder = L"C:\\Program Files\\" + hostile.appFolderName;
        const Reason why = CheckCodePage(hostile, PlanEverything(hostile, WindowsFlags()));
        EXPECT_EQ(why.kind, ReasonKind::notInCodePage) << test::Narrow(c.name);
        EXPECT_EQ(why.subject, c.name);
    }
}

TEST(FolderClaims, APathLongerThanWindowsTakesIsRefused)
{
    SetupConfig config;
    config.appFolderName = L"Duovault";
    config.appFileName = L"DuovaultSetup.exe";
    config.appName = std::wstring(200, L'n');  // its Start-menu folder leaves no room for a file
    config.installFolder = L"C:\\Program Files\\Duovault";
    const Reason why = CheckPaths(PlanEverything(config, WindowsFlags()));
    EXPECT_EQ(why.kind, ReasonKind::pathTooLong);
    EXPECT_EQ(why.subject, JoinPath(CommonProgramsFolder(), config.appName));
    // A folder with room for its files' names but not for the temporary name each is written under.
    config.appName = L"Duovault";
    // "C:\\Program Files\\" has 17 characters, so taking off 16 here makes the whole path MAX_PATH
    // - kTemporaryNameLength + 1, one more than is accepted.
    config.appFolderName = std::wstring(MAX_PATH - kTemporaryNameLength - 16, L'f');
    config.installFolder = L"C:\\Program Files\\" + config.appFolderName;
    ASSERT_EQ(config.installFolder.size(), MAX_PATH - kTemporaryNameLength + 1);
    EXPECT_EQ(CheckPaths(PlanEverything(config, WindowsFlags())).subject, config.installFolder);
    config.appFolderName.pop_back();
    config.installFolder.pop_back();
    // At one character less the folder itself fits. Something deeper in it may still be too long,
    // so only the subject is compared, not whether there is a reason at all.
    EXPECT_NE(CheckPaths(PlanEverything(config, WindowsFlags())).subject, config.installFolder);
    config.appFolderName = L"Duovault";
    config.installFolder = L"C:\\Program Files\\Duovault";
    config.appName = L"Duovault";
    EXPECT_FALSE(CheckPaths(PlanEverything(config, WindowsFlags())));
}

}  // namespace
}  // namespace setup
