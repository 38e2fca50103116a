#include "folder_claims.h"

#include "engine.h"
#include "install_record.h"
#include "shortcuts.h"
#include "test_support.h"
#include "text.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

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
        config = ReadSetupConfig(scratch.path(), false, flags);
        config.appFolderName = L"DuovaultClaims";
        config.appName = L"DuovaultClaims";
        config.installFolder = scratch.path() + L"DuovaultClaims";
        entry = RegistryBaseKey(flags) + L"\\Uninstall\\DuovaultClaims";
        startMenu = JoinPath(CommonProgramsFolder(), config.appName);
    }
    void TearDown() override
    {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, entry.c_str());
        RemoveDirectoryW(startMenu.c_str());
    }
    void WriteEntry(const std::wstring& uninstallString, const std::wstring& displayName)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(uninstallString.c_str()),
                       static_cast<DWORD>((uninstallString.size() + 1) * sizeof(wchar_t)));
        RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(displayName.c_str()),
                       static_cast<DWORD>((displayName.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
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
    EXPECT_FALSE(CheckClaims(PlanInstall(test::PackageFolder(), config, flags), config, flags, nullptr));
}

// The rule is about files: an existing folder is taken unless a file of another lies where the
// install writes one.
TEST_F(Claims, AFileOfAnotherWhereTheInstallWritesOneIsRefused)
{
    Put(L"notes.txt");
    ASSERT_TRUE(CreateFolderTree(startMenu));
    const InstallPlan plan = PlanInstall(test::PackageFolder(), config, flags);
    EXPECT_FALSE(CheckClaims(plan, config, flags, nullptr)) << "a folder with files of the user's";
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
        const Refusal why = CheckClaims(plan, config, flags, nullptr);
        EXPECT_EQ(static_cast<bool>(why), c.refused) << test::Narrow(c.file);
        if (c.refused) {
            EXPECT_EQ(why.subject, JoinPath(config.installFolder, c.file));
        }
        DeleteFileW(JoinPath(config.installFolder, c.file).c_str());
    }
    test::WriteTextFile(JoinPath(startMenu, L"DuovaultClaims.lnk"), "theirs");
    EXPECT_EQ(CheckClaims(plan, config, flags, nullptr).subject, JoinPath(startMenu, L"DuovaultClaims.lnk"));
    DeleteFileW(JoinPath(startMenu, L"DuovaultClaims.lnk").c_str());
}

TEST_F(Claims, WhatTheRecordListsIsOurs)
{
    Put(L"DuovaultSetup.exe");
    const InstallPlan plan = PlanInstall(test::PackageFolder(), config, flags);
    InstallRecord record;
    EXPECT_TRUE(CheckClaims(plan, config, flags, &record));
    record.files.push_back({JoinPath(config.installFolder, L"DuovaultSetup.exe"), 1, 0});
    EXPECT_FALSE(CheckClaims(plan, config, flags, &record));
}

TEST_F(Claims, AnEntryOrRunValueOfAnotherIsRefused)
{
    const InstallPlan plan = PlanInstall(test::PackageFolder(), config, flags);
    WriteEntry(UninstallCommand(L"C:\\Elsewhere\\DuovaultClaims"), config.appName);
    EXPECT_EQ(CheckClaims(plan, config, flags, nullptr).subject, L"HKEY_LOCAL_MACHINE\\" + entry);
    WriteEntry(UninstallCommand(config.installFolder), config.appName);
    EXPECT_FALSE(CheckClaims(plan, config, flags, nullptr));
}

TEST_F(Claims, AnInstallFromBeforeRecordsIsOurs)
{
    Put(L"DuovaultSetup.exe");
    const InstallPlan plan = PlanInstall(test::PackageFolder(), config, flags);
    EXPECT_TRUE(CheckClaims(plan, config, flags, nullptr));
    WriteEntry(UninstallCommand(config.installFolder), config.appName);
    EXPECT_FALSE(CheckClaims(plan, config, flags, nullptr)) << "our uninstall entry names the folder";
}

TEST_F(Claims, WhatAnUninstallFromBeforeRecordsLeftIsOurs)
{
    for (const std::wstring& name : UninstallerFileNames())
        Put(L"Uninstall\\" + name);
    for (const wchar_t* name : kMainProgramFileNames)
        Put(name);
    EXPECT_TRUE(IsLeftOverOfOurUninstall(config.installFolder, config));
    const InstallPlan plan = PlanInstall(test::PackageFolder(), config, flags);
    EXPECT_FALSE(CheckClaims(plan, config, flags, nullptr));
    Put(L"Uninstall\\readme.txt");
    EXPECT_TRUE(CheckClaims(plan, config, flags, nullptr)) << "a file of another in the Uninstall folder";
}

TEST(FolderClaims, NamesTheInstallCannotUseAreRefused)
{
    SetupConfig config;
    config.appFolderName = L"Duovault";
    config.appFileName = L"DuovaultSetup.exe";
    config.appName = L"Duovault";
    EXPECT_FALSE(CheckNames(config));
    const struct {
        std::wstring SetupConfig::*field;
        const wchar_t* name;
        RefusalReason reason;
    } cases[] = {
        {&SetupConfig::appFolderName, L"", RefusalReason::notPlainName},
        {&SetupConfig::appFolderName, L"..\\Windows", RefusalReason::notPlainName},
        {&SetupConfig::appFolderName, L"CON", RefusalReason::reservedName},
        {&SetupConfig::appFolderName, L"Common Files", RefusalReason::reservedName},
        {&SetupConfig::appName, L"NUL", RefusalReason::reservedName},
        {&SetupConfig::appName, L"StartUp", RefusalReason::reservedName},
        {&SetupConfig::appName, L"Uninstall", RefusalReason::productFileName},
        {&SetupConfig::appFileName, L"lpt1.exe", RefusalReason::reservedName},
        {&SetupConfig::appFileName, L"RKRaidEvent.log", RefusalReason::productFileName},
        {&SetupConfig::appFileName, L"rksectors.journal.damaged", RefusalReason::productFileName},
        {&SetupConfig::appFileName, L"DuovaultRuntime.dll", RefusalReason::productFileName},
        {&SetupConfig::appFileName, L"Uninstall", RefusalReason::productFileName},
    };
    for (const auto& c : cases) {
        SetupConfig hostile = config;
        hostile.*c.field = c.name;
        const Refusal why = CheckNames(hostile);
        EXPECT_EQ(why.reason, c.reason) << test::Narrow(c.name);
        EXPECT_EQ(why.subject, c.name);
    }
}

TEST(FolderClaims, APathLongerThanWindowsTakesIsRefused)
{
    SetupConfig config;
    config.appFolderName = L"Duovault";
    config.appFileName = L"DuovaultSetup.exe";
    config.appName = std::wstring(200, L'n');  // its Start-menu link's path is too long
    config.installFolder = L"C:\\Program Files\\Duovault";
    const Refusal why = CheckPaths(PlanEverything(config, WindowsFlags()));
    EXPECT_EQ(why.reason, RefusalReason::pathTooLong);
    EXPECT_GT(why.subject.size(), kMaxPathLength);
    config.appName = L"Duovault";
    EXPECT_FALSE(CheckPaths(PlanEverything(config, WindowsFlags())));
}

}  // namespace
}  // namespace setup
