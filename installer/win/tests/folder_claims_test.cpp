#include "folder_claims.h"

#include "engine.h"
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
    EXPECT_TRUE(MayClaimFolders(config, flags));
}

TEST_F(Claims, AnExistingFolderIsTakenOnlyWhenOurEntryNamesIt)
{
    Put(L"Uninstall\\setup.exe");
    Put(L"notes.txt");
    EXPECT_FALSE(MayClaimFolders(config, flags));
    WriteEntry(UninstallCommand(L"C:\\Elsewhere\\DuovaultClaims"), config.appName);
    EXPECT_FALSE(MayClaimFolders(config, flags)) << "an entry that names another folder";
    WriteEntry(UninstallCommand(config.installFolder), L"Another product");
    EXPECT_FALSE(MayClaimFolders(config, flags)) << "an entry of another product";
    WriteEntry(UninstallCommand(config.installFolder), config.appName);
    EXPECT_TRUE(MayClaimFolders(config, flags)) << "a reinstall over our own install";
}

TEST_F(Claims, WhatOurUninstallLeftIsOurs)
{
    CreateFolderTree(config.installFolder);
    EXPECT_FALSE(MayClaimFolders(config, flags)) << "an empty folder that something else made";
    for (const std::wstring& name : UninstallerFileNames())
        Put(L"Uninstall\\" + name);
    for (const wchar_t* name : kMainProgramFileNames)
        Put(name);
    EXPECT_TRUE(IsLeftOverOfOurUninstall(config.installFolder, config));
    EXPECT_TRUE(MayClaimFolders(config, flags));
    Put(L"Uninstall\\readme.txt");
    EXPECT_FALSE(MayClaimFolders(config, flags)) << "a file of another in the Uninstall folder";
    DeleteFileW(JoinPath(config.installFolder, L"Uninstall\\readme.txt").c_str());
    CreateFolderTree(JoinPath(config.installFolder, L"Backups"));
    EXPECT_FALSE(MayClaimFolders(config, flags)) << "a folder of another";
}

TEST_F(Claims, AnExistingStartMenuFolderIsTakenOnlyWithOurEntry)
{
    ASSERT_TRUE(CreateFolderTree(startMenu));
    EXPECT_FALSE(MayClaimFolders(config, flags));
    WriteEntry(UninstallCommand(config.installFolder), config.appName);
    EXPECT_TRUE(MayClaimFolders(config, flags));
}

TEST_F(Claims, ShellFoldersAreRefusedWhateverExists)
{
    SetupConfig startUp = config;
    startUp.appName = L"StartUp";
    EXPECT_FALSE(MayClaimFolders(startUp, flags));
    SetupConfig common = config;
    common.appFolderName = L"Common Files";
    common.installFolder = scratch.path() + L"Common Files";
    EXPECT_FALSE(MayClaimFolders(common, flags));
}

TEST_F(Claims, AnInstallIntoAFolderOfAnotherWritesNothing)
{
    Put(L"keep.txt");
    EngineOptions options;
    options.flags = flags;
    options.showMessages = false;
    EXPECT_EQ(InstallPackage(test::PackageFolder(), config, options), EngineStatus::refused);
    EXPECT_EQ(CopyFilesAndRegister(test::PackageFolder(), config, options), EngineStatus::refused);
    EXPECT_FALSE(DirectoryExists(JoinPath(config.installFolder, L"Uninstall")));
    EXPECT_FALSE(test::RegistryKeyExists(HKEY_LOCAL_MACHINE, entry));
    EXPECT_FALSE(DirectoryExists(startMenu));
}

}  // namespace
}  // namespace setup
