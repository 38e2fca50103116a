/*
 * Checks the installer's engine, first through the texts and paths it computes, then through whole
 * installs and uninstalls. The latter run on the real machine: they write to HKEY_LOCAL_MACHINE,
 * the desktop and the Start menu, so they use product names of their own. Most of them share a
 * fixture that installs the built package into a scratch folder; a test then changes a file, a
 * link, a registry value or the install record and looks at what the next run deletes, keeps or
 * refuses. The last test sends closing requests to windows living in threads of their own.
 */
#include "engine.h"

#include "install_record.h"
#include "registry.h"
#include "shortcuts.h"

#include "test_support.h"
#include "text.h"

#include <gtest/gtest.h>

#include <thread>

namespace setup {
namespace {

TEST(Engine, RegistryBaseKeyFollowsBitness)
{
    WindowsFlags flags;
    EXPECT_EQ(RegistryBaseKey(flags), L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
    // Only this flag differs from the first expectation, so it alone moves the key below
    // Wow6432Node.
    flags.wow64 = true;
    EXPECT_EQ(RegistryBaseKey(flags), L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion");
}

TEST(Engine, CommandsQuoteTheirPaths)
{
    // The quotes keep a path with a space in one piece; without them the command could be read as
    // C:\Program with arguments. The parameter stays outside the quotes.
    EXPECT_EQ(UninstallCommand(L"C:\\Program Files\\Duovault"),
              L"\"C:\\Program Files\\Duovault\\Uninstall\\setup.exe\" delpkg");
    EXPECT_EQ(RunCommand(L"C:\\Program Files\\Duovault\\DuovaultSetup.exe"),
              L"\"C:\\Program Files\\Duovault\\DuovaultSetup.exe\" min");
}

TEST(Engine, UninstallBatchWaitsForTheUninstallerBeforeItsFilesAndRemovesOnlyEmptyFolders)
{
    // The uninstaller itself comes first because the batch waits for it; then come the other
    // files, the folders from the inside out, and the RunOnce key. The empty folder name stands
    // for the install folder.
    const std::string text = UninstallBatchText(L"Uninstall\\setup.exe",
                                                {L"Uninstall\\setup.ini", L"Uninstall\\setupENU.dll", L"Uninstall\\Install.log"},
                                                {L"Uninstall", L""}, L"HKLM\\Software\\RunOnce");
    // The batch gets the install folder as %1, the RunOnce value name as %2 and the system folder
    // as %3. While setup.exe still runs it cannot be deleted, so the batch goes to WAIT, lets ping
    // use up about a second and tries again. The other files are touched only after setup.exe is
    // gone. Since rd has no /s, a folder that still holds something stays. The last step deletes
    // the batch itself, on the same line as the GOTO, because cmd reads a batch file line by line.
    EXPECT_EQ(text,
              "@echo off\r\n"
              "setlocal EnableExtensions DisableDelayedExpansion\r\n"
              "set \"DUOVAULT_INSTALL_FOLDER=%~1\"\r\n"
              "set \"DUOVAULT_SYSTEM_FOLDER=%~3\"\r\n"
              "IF NOT DEFINED DUOVAULT_INSTALL_FOLDER GOTO GIVE_UP\r\n"
              "IF NOT DEFINED DUOVAULT_SYSTEM_FOLDER GOTO GIVE_UP\r\n"
              ":DEL_DIR\r\n"
              "del /f \"%DUOVAULT_INSTALL_FOLDER%\\Uninstall\\setup.exe\" 2>nul\r\n"
              "IF EXIST \"%DUOVAULT_INSTALL_FOLDER%\\Uninstall\\setup.exe\" GOTO WAIT\r\n"
              "del /f \"%DUOVAULT_INSTALL_FOLDER%\\Uninstall\\setup.ini\" 2>nul\r\n"
              "del /f \"%DUOVAULT_INSTALL_FOLDER%\\Uninstall\\setupENU.dll\" 2>nul\r\n"
              "del /f \"%DUOVAULT_INSTALL_FOLDER%\\Uninstall\\Install.log\" 2>nul\r\n"
              "rd \"%DUOVAULT_INSTALL_FOLDER%\\Uninstall\" 2>nul\r\n"
              "rd \"%DUOVAULT_INSTALL_FOLDER%\" 2>nul\r\n"
              "IF NOT \"%~2\"==\"\" \"%DUOVAULT_SYSTEM_FOLDER%\\reg.exe\" delete \"HKLM\\Software\\RunOnce\" /v \"%~2\" /f >nul 2>&1\r\n"
              "del \"%~f0\" & GOTO :EOF\r\n"
              ":WAIT\r\n"
              "\"%DUOVAULT_SYSTEM_FOLDER%\\ping.exe\" -n 2 127.0.0.1 >nul\r\n"
              "GOTO DEL_DIR\r\n"
              ":GIVE_UP\r\n"
              "del \"%~f0\"\r\n");
    // A /s on del or rd would reach into subfolders and take files that the list does not name.
    EXPECT_EQ(text.find("/s"), std::string::npos);
    // What starts it, at once or at the next start, runs this Windows' cmd.exe on it and hands it the
    // same, names of any script included.
    const RemovalBatch batch{L"C:\\Program Files\\RkUninst.bat", L"C:\\Program Files\\Acme (x86) \u00e9",
                             L"Software\\RunOnce", L"Acme \u00e9"};
    // With /s, cmd takes off just the first and last quote after /c, so the outer pair goes and
    // the inner pairs still hold each path together. The registry key is not passed: it is already
    // written into the batch text.
    EXPECT_EQ(RemovalCommand(batch, L"C:\\Windows\\system32"),
              L"\"C:\\Windows\\system32\\cmd.exe\" /d /s /c \"\"C:\\Program Files\\RkUninst.bat\" "
              L"\"C:\\Program Files\\Acme (x86) \u00e9\" \"Acme \u00e9\" \"C:\\Windows\\system32\"\"");
}

TEST(Engine, AnUninstallerInItsInstallFolderWorksOnThatFolder)
{
    SetupConfig config;
    config.appFolderName = L"Duovault";
    config.installFolder = L"C:\\Program Files\\Duovault";  // what today's language would give
    const struct {
        const wchar_t* source;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\Programme\\Duovault\\Uninstall\\", L"C:\\Programme\\Duovault"},
        {L"C:\\Program Files (x86)\\Duovault\\Uninstall\\", L"C:\\Program Files (x86)\\Duovault"},
        {L"c:\\archivos de programa\\duovault\\uninstall\\", L"c:\\archivos de programa\\duovault"},
        // Not run from an Uninstall folder (the package itself): the computed folder.
        {L"E:\\Package\\", L"C:\\Program Files\\Duovault"},
        // An Uninstall folder that no install made: refused.
        {L"C:\\Users\\me\\Duovault\\Uninstall\\", L""},
        {L"C:\\Program Files\\Other\\Uninstall\\", L""},
        {L"D:\\Program Files\\Duovault\\Uninstall\\", L""},
        {L"C:\\Uninstall\\", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstallFolderForUninstall(c.source, config, L"C:\\WINDOWS"), c.expected) << test::Narrow(c.source);
}

TEST(Engine, RefusesNamesThatAreNotPlain)
{
    test::ScratchFolder folder;
    SetupConfig config = ReadSetupConfig(folder.path(), false, WindowsFlags());
    EngineOptions options;
    options.showMessages = false;
    // The first name climbs out of the program folder, the second names no folder, and the third
    // holds a character that cmd reads as a command separator.
    for (const wchar_t* name : {L"..\\..\\Windows", L"", L"a&b"}) {
        SetupConfig hostile = config;
        hostile.appFolderName = name;
        // The folder is computed from the same name, so the two agree and a mismatch between them
        // cannot be what gets the config refused.
        hostile.installFolder = InstallFolderFor(L"C:\\windows", name, options.flags);
        EXPECT_EQ(InstallPackage(test::PackageFolder(), hostile, options), EngineStatus::refused);
        EXPECT_EQ(UninstallPackage(hostile, options), EngineStatus::refused);
    }
    // The folder name is the plain one again; now the program's file name climbs out of its
    // folder.
    SetupConfig hostileProgram = config;
    hostileProgram.appFileName = L"..\\notepad.exe";
    EXPECT_EQ(UninstallPackage(hostileProgram, options), EngineStatus::refused);
    // This is where the first name would have led: C:\Program Files\..\..\Windows is C:\Windows,
    // and the uninstaller would go into its Uninstall folder.
    EXPECT_FALSE(DirectoryExists(L"C:\\Windows\\Uninstall"));
}

// The 64-bit Windows branch of a 32-bit installer, driven through the engine with its flags:
// a 64-bit test process cannot be under WOW64 itself.
TEST(Engine, On64BitWindowsRegistersBelowWow6432NodeAndInstallsIntoProgramFilesX86)
{
    WindowsFlags flags;
    flags.wow64 = true;
    flags.nt6 = false;
    test::ScratchFolder empty;
    SetupConfig config = ReadSetupConfig(empty.path(), false, flags);
    // Stops here if the flags did not lead to the x86 folder, before anything is installed.
    ASSERT_EQ(config.installFolder, L"C:\\Program Files (x86)\\Duovault");
    // The name, the application name and the folder are changed together because the folder, once
    // read, does not follow a changed name. The separate name also keeps the test off an installed
    // Duovault.
    config.appFolderName = L"DuovaultWow";
    config.appName = L"DuovaultWow";
    config.installFolder = L"C:\\Program Files (x86)\\DuovaultWow";
    EngineOptions options;
    options.flags = flags;
    options.showMessages = false;

    const std::wstring base = L"SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion";
    HKEY run = nullptr;  // present on every 64-bit Windows
    // Creating a key that exists just opens it, so this makes sure that Run is there without
    // changing its values.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (base + L"\\Run").c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &run,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(run);

    EXPECT_EQ(InstallPackage(test::PackageFolder(), config, options), EngineStatus::ok);
    EXPECT_TRUE(FileExists(L"C:\\Program Files (x86)\\DuovaultWow\\DuovaultSetup.exe"));
    // With these flags, wow64 set and nt6 clear, the service installer is not put into the install
    // folder.
    EXPECT_FALSE(FileExists(L"C:\\Program Files (x86)\\DuovaultWow\\DmonSetup.exe"));
    const std::wstring entry = base + L"\\Uninstall\\DuovaultWow";
    EXPECT_EQ(test::RegistryText(HKEY_LOCAL_MACHINE, entry, L"UninstallString"),
              L"\"C:\\Program Files (x86)\\DuovaultWow\\Uninstall\\setup.exe\" delpkg");
    EXPECT_EQ(test::RegistryText(HKEY_LOCAL_MACHINE, entry, L"DisplayName"), L"DuovaultWow");
    EXPECT_EQ(test::RegistryText(HKEY_LOCAL_MACHINE, base + L"\\Run", L"DuovaultWow"),
              L"\"C:\\Program Files (x86)\\DuovaultWow\\DuovaultSetup.exe\" min");
    // The entry must not show up in the 64-bit part of the registry as well; there an uninstall
    // working below Wow6432Node would leave it behind.
    EXPECT_FALSE(test::RegistryKeyExists(HKEY_LOCAL_MACHINE,
                                         L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\DuovaultWow"));

    EXPECT_EQ(UninstallPackage(config, options), EngineStatus::ok);
    EXPECT_FALSE(test::RegistryKeyExists(HKEY_LOCAL_MACHINE, entry));
    // The helper's text for a value that does not exist, so this expects the Run value to be gone.
    EXPECT_EQ(test::RegistryText(HKEY_LOCAL_MACHINE, base + L"\\Run", L"DuovaultWow"), L"<none>");
    EXPECT_FALSE(FileExists(L"C:\\Program Files (x86)\\DuovaultWow\\DuovaultSetup.exe"));
    // The engine leaves the uninstaller in place: in real use it is the running program, and the
    // removal batch deletes it after it has ended.
    EXPECT_TRUE(FileExists(L"C:\\Program Files (x86)\\DuovaultWow\\Uninstall\\setup.exe"));
}

TEST(Engine, AMissingSourceFileFailsBeforeAnythingIsWritten)
{
    test::ScratchFolder source;  // no Application folder, no setup.exe
    test::ScratchFolder target;
    SetupConfig config = ReadSetupConfig(source.path(), false, WindowsFlags());
    config.appFolderName = L"DuovaultMissing";
    config.appName = L"DuovaultMissing";
    // The folder is set below a second scratch folder, so even an install that wrongly went ahead
    // would write its files there.
    config.installFolder = target.path() + L"DuovaultMissing";
    EngineOptions options;
    options.showMessages = false;
    // A missing file counts as failed, not as refused: refusals are for names, files or records
    // that the engine will not act on.
    EXPECT_EQ(InstallPackage(source.path(), config, options), EngineStatus::failed);
    EXPECT_FALSE(DirectoryExists(config.installFolder));
    EXPECT_FALSE(test::RegistryKeyExists(HKEY_LOCAL_MACHINE,
                                         L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\DuovaultMissing"));
}

// A product of its own in a scratch install folder, installed from the built package.
class RoundTrip : public ::testing::Test {
protected:
    // Installs nothing; each test does that itself, so that it can prepare the folder or the
    // config first. The config is read from the scratch folder and then given a name of its own.
    // The entry key and the link are worked out here once, so a test that changes its config's
    // folder name must build its own key.
    void SetUp() override
    {
        config = ReadSetupConfig(scratch.path(), false, options.flags);
        config.appFolderName = L"DuovaultTrip";
        config.appName = L"DuovaultTrip";
        config.installFolder = scratch.path() + L"DuovaultTrip";
        options.showMessages = false;
        entry = RegistryBaseKey(options.flags) + L"\\Uninstall\\DuovaultTrip";
        // This link lies on the real desktop, outside the scratch folder, so the scratch folder's
        // end does not remove it.
        desktopLink = JoinPath(DesktopFolder(), L"DuovaultTrip.lnk");
    }
    // Clears what lies outside the scratch folder, also when a test stopped half way. Results are
    // ignored because after a full uninstall these things are already gone.
    void TearDown() override
    {
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, entry.c_str());
        HKEY run = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, (RegistryBaseKey(options.flags) + L"\\Run").c_str(), 0, KEY_WRITE,
                          &run) == ERROR_SUCCESS) {
            RegDeleteValueW(run, L"DuovaultTrip");
            RegCloseKey(run);
        }
        DeleteFileW(desktopLink.c_str());
        const std::wstring programs = JoinPath(CommonProgramsFolder(), L"DuovaultTrip");
        DeleteFileW(JoinPath(programs, L"DuovaultTrip.lnk").c_str());
        DeleteFileW(JoinPath(programs, L"Uninstall.lnk").c_str());
        // Succeeds only on an empty folder, so both links have to be deleted before it.
        RemoveDirectoryW(programs.c_str());
    }
    // Builds a path from the config as it is at the time of the call: In(L"RK.cfg") is RK.cfg in
    // the fixture's install folder. It does not serve a copy of the config with another folder.
    std::wstring In(const wchar_t* name) const { return JoinPath(config.installFolder, name); }

    test::ScratchFolder scratch;
    EngineOptions options;
    SetupConfig config;
    std::wstring entry, desktopLink;
};

TEST_F(RoundTrip, TheUninstallDeletesOnlyWhatIsStillAsTheInstallWroteIt)
{
    ASSERT_EQ(InstallPackage(test::PackageFolder(), config, options), EngineStatus::ok);
    InstallRecord record;
    ASSERT_EQ(ReadInstallRecord(In(L"Uninstall\\Install.log"), record), RecordState::intact);
    ASSERT_NE(record.File(In(L"DuovaultSetup.exe")), nullptr);

    // The path is still the recorded one but the bytes are not, so the fingerprint in the record
    // no longer fits and the file has to stay.
    test::WriteTextFile(In(L"DuovaultRuntime.dll"), "the user's own build");
    ASSERT_TRUE(SaveShellLink(desktopLink, L"C:\\Other\\other.exe", L""));
    // Data the program writes as it runs, which the package does not bring, so the uninstall must
    // leave it.
    test::WriteTextFile(In(L"RKRaidEvent.log"), "events");
    EXPECT_EQ(UninstallPackage(config, options), EngineStatus::ok);

    EXPECT_FALSE(FileExists(In(L"DuovaultSetup.exe")));
    EXPECT_EQ(test::ReadTextFile(In(L"DuovaultRuntime.dll")), "the user's own build");
    EXPECT_TRUE(FileExists(desktopLink)) << "a link that now points elsewhere is not ours";
    EXPECT_EQ(test::ReadTextFile(In(L"RKRaidEvent.log")), "events");
    EXPECT_FALSE(test::RegistryKeyExists(HKEY_LOCAL_MACHINE, entry));
    EXPECT_TRUE(FileExists(In(L"Uninstall\\setup.exe")));
    // What stays of ours is still recorded: a reinstall takes it, a second uninstall removes nothing.
    ASSERT_EQ(ReadInstallRecord(In(L"Uninstall\\Install.log"), record), RecordState::intact);
    EXPECT_NE(record.File(In(L"Uninstall\\setup.exe")), nullptr);
    EXPECT_EQ(record.File(In(L"DuovaultSetup.exe")), nullptr);
    // The changed link and DLL go first, because an install refuses to overwrite files that are
    // not its own. The event log can stay: it does not stand in the way of a reinstall.
    DeleteFileW(desktopLink.c_str());
    DeleteFileW(In(L"DuovaultRuntime.dll").c_str());
    EXPECT_EQ(InstallPackage(test::PackageFolder(), config, options), EngineStatus::ok);
}

TEST_F(RoundTrip, AnUninstallWithoutTheRecordRefusesAndDeletesNothing)
{
    ASSERT_EQ(InstallPackage(test::PackageFolder(), config, options), EngineStatus::ok);
    // Without the record there is nothing that tells which files the install wrote, so the refusal
    // has to come before the first deletion. The checks below look at a file, a link and the entry
    // to show that.
    ASSERT_TRUE(DeleteFileW(In(L"Uninstall\\Install.log").c_str()));
    Reason why;
    EXPECT_EQ(UninstallPackage(config, options, &why), EngineStatus::refused);
    EXPECT_EQ(why.kind, ReasonKind::noInstallRecord);
    EXPECT_EQ(why.subject, config.installFolder);
    EXPECT_TRUE(FileExists(In(L"DuovaultSetup.exe")));
    EXPECT_TRUE(FileExists(desktopLink));
    EXPECT_TRUE(test::RegistryKeyExists(HKEY_LOCAL_MACHINE, entry));
}

TEST_F(RoundTrip, AFailureHalfWayPutsBackWhatWasThere)
{
    ASSERT_EQ(InstallPackage(test::PackageFolder(), config, options), EngineStatus::ok);
    const std::string record = test::ReadTextFile(In(L"Uninstall\\Install.log"));
    test::WriteTextFile(In(L"RKRaidEvent.log"), "events");
    SetupConfig newer = config;
    // A version unlike the installed one makes the rollback visible: had the entry kept the new
    // values, DisplayVersion would read 2.00.00 below.
    newer.version = L"2.00.00";
    // The desktop link cannot be replaced: the reinstall fails after its files and its entry.
    HANDLE held = CreateFileW(desktopLink.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(InstallPackage(test::PackageFolder(), newer, options), EngineStatus::failed);
    CloseHandle(held);
    EXPECT_EQ(test::RegistryText(HKEY_LOCAL_MACHINE, entry, L"DisplayVersion"), L"1.00.00");
    // The record is compared byte for byte with the copy taken before, since a record of the
    // failed install would no longer describe the files that were put back.
    EXPECT_EQ(test::ReadTextFile(In(L"Uninstall\\Install.log")), record);
    EXPECT_TRUE(FileExists(In(L"DuovaultSetup.exe")));
    EXPECT_EQ(test::ReadTextFile(In(L"RKRaidEvent.log")), "events");

    // A file of another where a first install would save its link: refused, nothing written.
    ASSERT_EQ(UninstallPackage(config, options), EngineStatus::ok);
    SetupConfig fresh = config;
    // Only the folder and its name change. The application name is still DuovaultTrip, so this
    // install wants to save its link at the same desktopLink, where a foreign file now lies.
    fresh.appFolderName = L"DuovaultTripFresh";
    fresh.installFolder = scratch.path() + L"DuovaultTripFresh";
    test::WriteTextFile(desktopLink, "not a link");
    Reason why;
    EXPECT_EQ(InstallPackage(test::PackageFolder(), fresh, options, &why), EngineStatus::refused);
    EXPECT_EQ(why.kind, ReasonKind::notOurs);
    EXPECT_EQ(why.subject, desktopLink);
    EXPECT_EQ(test::ReadTextFile(desktopLink), "not a link");
    // The refusal must come before the first write, so neither the folder nor the entry may exist.
    EXPECT_FALSE(DirectoryExists(fresh.installFolder));
    EXPECT_FALSE(test::RegistryKeyExists(HKEY_LOCAL_MACHINE,
                                         RegistryBaseKey(options.flags) + L"\\Uninstall\\DuovaultTripFresh"));
}

TEST_F(RoundTrip, AReadOnlyFileIsDeletedAndAHeldOneStaysInTheRecord)
{
    ASSERT_EQ(InstallPackage(test::PackageFolder(), config, options), EngineStatus::ok);
    // DeleteFileW refuses a file with this attribute, so the uninstall passes here only if it
    // deals with the attribute itself.
    ASSERT_TRUE(SetFileAttributesW(In(L"DuovaultRuntime.dll").c_str(), FILE_ATTRIBUTE_READONLY));
    // Sharing for reading lets the uninstall open the file and compare its bytes, while the lack
    // of delete sharing makes the deletion fail.
    HANDLE held = CreateFileW(In(L"DuovaultSetup.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    Reason why;
    // One file that cannot be deleted makes the result failed, but the work goes on: the DLL is
    // gone, and the reason names just the program.
    EXPECT_EQ(UninstallPackage(config, options, &why), EngineStatus::failed);
    EXPECT_EQ(why.kind, ReasonKind::notRemoved);
    EXPECT_EQ(why.subject, In(L"DuovaultSetup.exe"));
    EXPECT_TRUE(why.more.empty());
    EXPECT_FALSE(PathExists(In(L"DuovaultRuntime.dll")));
    // The way to the next removal stays with what could not be removed.
    EXPECT_TRUE(test::RegistryKeyExists(HKEY_LOCAL_MACHINE, entry));
    // What stays is still ours: the record lists it beside the uninstaller.
    InstallRecord record;
    ASSERT_EQ(ReadInstallRecord(In(L"Uninstall\\Install.log"), record), RecordState::intact);
    // An empty value name in the record stands for the key itself, so this asks whether the entry
    // key is still listed.
    EXPECT_NE(record.Value(entry, L""), nullptr);
    EXPECT_NE(record.File(In(L"DuovaultSetup.exe")), nullptr);
    EXPECT_NE(record.File(In(L"Uninstall\\setup.exe")), nullptr);
    EXPECT_EQ(record.File(In(L"DuovaultRuntime.dll")), nullptr);
    CloseHandle(held);

    // With the handle closed, a reinstall over the leftovers and a second uninstall must both
    // succeed, which they could not if the first uninstall had dropped the program from its
    // record.
    EXPECT_EQ(InstallPackage(test::PackageFolder(), config, options), EngineStatus::ok);
    EXPECT_EQ(UninstallPackage(config, options), EngineStatus::ok);
    EXPECT_FALSE(PathExists(In(L"DuovaultSetup.exe")));
}

TEST_F(RoundTrip, TheStartMenuFolderGoesWhenEmptyEvenWithItsLinksDeletedByHand)
{
    ASSERT_EQ(InstallPackage(test::PackageFolder(), config, options), EngineStatus::ok);
    const std::wstring programs = JoinPath(CommonProgramsFolder(), L"DuovaultTrip");
    ASSERT_TRUE(DeleteFileW(JoinPath(programs, L"DuovaultTrip.lnk").c_str()));
    ASSERT_TRUE(DeleteFileW(JoinPath(programs, L"Uninstall.lnk").c_str()));
    // Links that are already missing do not count as a failure, and the folder must go even though
    // this run finds no link in it to delete.
    EXPECT_EQ(UninstallPackage(config, options), EngineStatus::ok);
    EXPECT_FALSE(PathExists(programs));
}

// A link of ours goes wherever it lies now (a desktop moved since, another user's in any folder
// shape); a forged record reaches nothing an install of ours could not have made.
TEST_F(RoundTrip, ALinkOfOursGoesWhereverItLiesAndAForgedRecordReachesNothingElse)
{
    ASSERT_EQ(InstallPackage(test::PackageFolder(), config, options), EngineStatus::ok);
    const std::wstring recordPath = In(L"Uninstall\\Install.log");
    InstallRecord record;
    ASSERT_EQ(ReadInstallRecord(recordPath, record), RecordState::intact);
    const std::wstring program = In(L"DuovaultSetup.exe");
    // Ours: on a desktop that OneDrive has moved, on one that was moved back, and of an earlier
    // AppName in a folder of any shape.
    const std::vector<std::wstring> ourLinks = {scratch.path() + L"OneDrive\\Desktop\\DuovaultTrip.lnk",
                                                scratch.path() + L"Desktop\\DuovaultTrip.lnk",
                                                scratch.path() + L"notes.lnk"};
    for (const std::wstring& link : ourLinks) {
        ASSERT_TRUE(CreateFolderTree(GetDirectoryOfPath(link)));
        ASSERT_TRUE(SaveShellLink(link, program, L""));
        // The recorded target and empty arguments are those just saved, so link and record agree
        // and the place alone is unusual.
        record.links.push_back({link, program, L""});
    }
    // Not ours: a link of our name that starts another program now.
    const std::wstring otherTarget = scratch.path() + L"Other\\DuovaultTrip.lnk";
    ASSERT_TRUE(CreateFolderTree(GetDirectoryOfPath(otherTarget)));
    ASSERT_TRUE(SaveShellLink(otherTarget, L"C:\\Other\\other.exe", L""));
    // Here the record claims our program while the link on disk starts other.exe. What the link
    // says now has to decide, not the record.
    record.links.push_back({otherTarget, program, L""});
    // A file of the user's beside the install folder, with its own fingerprint.
    const std::wstring notes = scratch.path() + L"notes.txt";
    test::WriteTextFile(notes, "mine");
    RecordedFile file;
    // The fingerprint is taken from the file as it is, so it fits; what must protect the file is
    // that it lies outside the install folder.
    ASSERT_TRUE(FingerprintFile(notes, file));
    record.files.push_back(file);
    // A Run value of another program.
    const std::wstring runKey = RegistryBaseKey(options.flags) + L"\\Run";
    const std::wstring otherRun = L"\"C:\\Other\\other.exe\" min";
    HKEY run = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, runKey.c_str(), 0, KEY_WRITE, &run), ERROR_SUCCESS);
    ASSERT_TRUE(SetRegistryText(run, L"DuovaultTripOther", otherRun));
    // The recorded text equals the value in the registry, so a comparison with the record alone
    // would delete it. It must stay because it starts another program.
    record.values.push_back({runKey, L"DuovaultTripOther", otherRun});
    // Written by the engine's own function, so the forged record is not turned away as damaged and
    // its entries really get judged one by one.
    ASSERT_TRUE(WriteInstallRecord(recordPath, record));

    Reason why;
    // Entries that are not ours are passed over without turning the result into a failure or a
    // refusal.
    EXPECT_EQ(UninstallPackage(config, options, &why), EngineStatus::ok) << test::Narrow(why.subject);
    for (const std::wstring& link : ourLinks)
        EXPECT_FALSE(PathExists(link)) << test::Narrow(link);
    EXPECT_TRUE(FileExists(otherTarget));
    EXPECT_EQ(test::ReadTextFile(notes), "mine");
    EXPECT_EQ(RegistryText(runKey, L"DuovaultTripOther"), otherRun);
    EXPECT_FALSE(FileExists(program));
    EXPECT_FALSE(test::RegistryKeyExists(HKEY_LOCAL_MACHINE, entry));
    // The fixture's cleanup knows only the DuovaultTrip value, so the test removes this one
    // itself.
    RegDeleteValueW(run, L"DuovaultTripOther");
    RegCloseKey(run);
}

// An install stopped between making its uninstall entry and writing its values leaves the key
// empty or with part of them: while the record lists it, it is ours to take on.
TEST_F(RoundTrip, AnEntryKeyTheRecordListsIsOursEvenEmptyOrPartial)
{
    // Takes the named values out of the entry key and leaves the key. An ASSERT that fails in here
    // ends just this lambda; the test itself goes on.
    const auto removeValues = [&](std::initializer_list<const wchar_t*> names) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, entry.c_str(), 0, KEY_WRITE, &key), ERROR_SUCCESS);
        for (const wchar_t* name : names)
            RegDeleteValueW(key, name);
        RegCloseKey(key);
    };
    ASSERT_EQ(InstallPackage(test::PackageFolder(), config, options), EngineStatus::ok);
    // Without these values nothing in the key itself points to our install; the record's listing
    // is what lets the reinstall take it.
    removeValues({L"UninstallString", L"DisplayName", L"Publisher", L"DisplayVersion"});
    Reason why;
    EXPECT_EQ(InstallPackage(test::PackageFolder(), config, options, &why), EngineStatus::ok)
        << test::Narrow(why.subject);
    // The reinstall must also write the missing values again, not merely accept the key.
    EXPECT_EQ(RegistryText(entry, L"UninstallString"), UninstallCommand(config.installFolder));
    removeValues({L"UninstallString"});
    EXPECT_EQ(UninstallPackage(config, options, &why), EngineStatus::ok) << test::Narrow(why.subject);
    EXPECT_FALSE(test::RegistryKeyExists(HKEY_LOCAL_MACHINE, entry));

    // A key of that name with a value no install of ours writes is another's, and so is one the
    // record does not list.
    HKEY key = nullptr;
    // The uninstall above deleted the key, so this makes a new one that the record knows nothing
    // about.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_TRUE(SetRegistryText(key, L"InstallLocation", L"C:\\Other"));
    RegCloseKey(key);
    EXPECT_EQ(InstallPackage(test::PackageFolder(), config, options, &why), EngineStatus::refused);
    EXPECT_EQ(why.kind, ReasonKind::notOurs);
    // The key is now as bare as the one accepted earlier in this test. The difference is in the
    // record, which listed the entry then and does not now.
    removeValues({L"InstallLocation"});
    EXPECT_EQ(InstallPackage(test::PackageFolder(), config, options, &why), EngineStatus::refused)
        << "the record left by the uninstall lists no entry";
}

TEST_F(RoundTrip, ADamagedRecordRefusesTheUninstallWholeAndAReinstallTakesOver)
{
    ASSERT_EQ(InstallPackage(test::PackageFolder(), config, options), EngineStatus::ok);
    const std::wstring recordPath = In(L"Uninstall\\Install.log");
    const std::string intact = test::ReadTextFile(recordPath);
    // Three ways to be damaged: cut off at the last "check", cut in half, and empty. An empty file
    // is not the same as a missing one, which gives noInstallRecord and not damagedRecord.
    for (const std::string& damaged :
         {intact.substr(0, intact.rfind("check")), intact.substr(0, intact.size() / 2), std::string()}) {
        test::WriteTextFile(recordPath, damaged);
        Reason why;
        EXPECT_EQ(UninstallPackage(config, options, &why), EngineStatus::refused);
        EXPECT_EQ(why.kind, ReasonKind::damagedRecord);
        EXPECT_EQ(why.subject, recordPath);
        EXPECT_TRUE(FileExists(In(L"DuovaultSetup.exe")));
        EXPECT_TRUE(FileExists(In(L"DuovaultRuntime.dll")));
        EXPECT_TRUE(FileExists(desktopLink));
        EXPECT_TRUE(test::RegistryKeyExists(HKEY_LOCAL_MACHINE, entry));
        // The refusal must leave even the damaged record as it was.
        EXPECT_EQ(test::ReadTextFile(recordPath), damaged);

        // The reinstall writes a whole record again, so each round starts from a complete install,
        // and the uninstall after the loop can succeed.
        EXPECT_EQ(InstallPackage(test::PackageFolder(), config, options, &why), EngineStatus::ok)
            << test::Narrow(why.subject);
        InstallRecord record;
        EXPECT_EQ(ReadInstallRecord(recordPath, record), RecordState::intact);
    }
    EXPECT_EQ(UninstallPackage(config, options), EngineStatus::ok);
    EXPECT_FALSE(PathExists(In(L"DuovaultSetup.exe")));
}

TEST_F(RoundTrip, RKcfgGoesOnlyWhenTheFirstInstallFoundNone)
{
    // The main program's own: made after the install.
    ASSERT_EQ(InstallPackage(test::PackageFolder(), config, options), EngineStatus::ok);
    test::WriteTextFile(In(L"RK.cfg"), "CurrentDate=");
    // This install finds an RK.cfg, but the note made by the first one, which found none, has to
    // hold. Were the note taken anew, the uninstall would keep the file.
    ASSERT_EQ(InstallPackage(test::PackageFolder(), config, options), EngineStatus::ok) << "a reinstall over it";
    // This also clears the desktop link and the Start menu links, which the second product below
    // shares because its application name is the same.
    EXPECT_EQ(UninstallPackage(config, options), EngineStatus::ok);
    EXPECT_FALSE(PathExists(In(L"RK.cfg")));

    // Another's, in a folder the install takes.
    SetupConfig other = config;
    other.appFolderName = L"DuovaultTripOther";
    other.installFolder = scratch.path() + L"DuovaultTripOther";
    ASSERT_TRUE(CreateFolderTree(other.installFolder));
    test::WriteTextFile(JoinPath(other.installFolder, L"RK.cfg"), "theirs");
    ASSERT_EQ(InstallPackage(test::PackageFolder(), other, options), EngineStatus::ok);
    InstallRecord record;
    ASSERT_EQ(ReadInstallRecord(JoinPath(other.installFolder, L"Uninstall\\Install.log"), record), RecordState::intact);
    // The record remembers that the file was there before the first install, and this keeps the
    // uninstall from deleting it.
    EXPECT_EQ(record.stampBefore, StampBefore::present);
    ASSERT_EQ(InstallPackage(test::PackageFolder(), other, options), EngineStatus::ok) << "a reinstall keeps the note";
    EXPECT_EQ(UninstallPackage(other, options), EngineStatus::ok);
    EXPECT_EQ(test::ReadTextFile(JoinPath(other.installFolder, L"RK.cfg")), "theirs");
    // The fixture cleans up only its own entry key, so the key of the second product is deleted
    // here in case the uninstall left it.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (RegistryBaseKey(options.flags) + L"\\Uninstall\\DuovaultTripOther").c_str());
}

TEST_F(RoundTrip, AFileWithThePackagesBytesIsOursWhateverTheRecordSays)
{
    // No record and no entry: a copy of the package's run-time DLL is ours, a file of other bytes is not.
    ASSERT_TRUE(CreateFolderTree(config.installFolder));
    // The copy lies where the install will write, with no record to vouch for it; its bytes, equal
    // to the package's, are what makes it ours.
    ASSERT_TRUE(CopyFileW((test::PackageFolder() + L"Application\\DuovaultRuntime.dll").c_str(),
                          In(L"DuovaultRuntime.dll").c_str(), FALSE));
    EXPECT_EQ(InstallPackage(test::PackageFolder(), config, options), EngineStatus::ok);
    ASSERT_EQ(UninstallPackage(config, options), EngineStatus::ok);
    // The uninstall removed the DLL, so this is a new file with other bytes at the same path, and
    // the install must refuse to overwrite it.
    test::WriteTextFile(In(L"DuovaultRuntime.dll"), "another build");
    Reason why;
    EXPECT_EQ(InstallPackage(test::PackageFolder(), config, options, &why), EngineStatus::refused);
    EXPECT_EQ(why.kind, ReasonKind::notOurs);
    EXPECT_EQ(why.subject, In(L"DuovaultRuntime.dll"));
    DeleteFileW(In(L"DuovaultRuntime.dll").c_str());
}

// A name that Windows takes for the short name of another folder names that folder: refused, by
// the install and the uninstall, and nothing of the other folder is touched.
TEST_F(RoundTrip, AShortNameOfAnotherFolderIsRefused)
{
    const std::wstring other = scratch.path() + L"Another Product Folder";
    ASSERT_TRUE(CreateFolderTree(other));
    test::WriteTextFile(JoinPath(other, L"notes.txt"), "theirs");
    wchar_t shortPath[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW(other.c_str(), shortPath, MAX_PATH), 0u);
    SetupConfig alias = config;
    alias.appFolderName = FileNameOfPath(shortPath);
    // Where the volume keeps no short names, the call gives back the long one. The test then stops
    // here, since it would have no alias to try.
    ASSERT_FALSE(EqualsNoCase(alias.appFolderName, L"Another Product Folder"));
    // The path looks like a folder of its own but opens the other product's folder, so a check of
    // the name alone would let it through.
    alias.installFolder = JoinPath(scratch.path(), alias.appFolderName);
    Reason why;
    EXPECT_EQ(InstallPackage(test::PackageFolder(), alias, options, &why), EngineStatus::refused);
    EXPECT_EQ(why.kind, ReasonKind::notOurs);
    EXPECT_EQ(why.subject, alias.installFolder);
    // Looked up through the long name, to show that the install wrote nothing into the folder
    // behind the alias.
    EXPECT_FALSE(PathExists(JoinPath(other, L"Uninstall")));
    EXPECT_EQ(UninstallPackage(alias, options, &why), EngineStatus::refused);
    EXPECT_EQ(why.kind, ReasonKind::notOurs);
    EXPECT_EQ(test::ReadTextFile(JoinPath(other, L"notes.txt")), "theirs");
}

// A window in a thread of its own that counts the WM_CLOSE it gets.
class CountingWindow {
public:
    CountingWindow(const wchar_t* windowClass, const wchar_t* title)
    {
        ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The window is created in the thread because its messages go to the thread that made it.
        // The lambda copies the two text pointers, not the texts; they are used before the event
        // is set, and the constructor waits for that.
        thread_ = std::thread([=] {
            WNDCLASSW registration{};
            registration.lpfnWndProc = &CountingWindow::Proc;
            registration.hInstance = GetModuleHandleW(nullptr);
            registration.lpszClassName = windowClass;
            RegisterClassW(&registration);
            window_ = CreateWindowW(windowClass, title, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
            // Set before the event, so that no test can send WM_CLOSE while the counter's address
            // is still missing; Proc would then count through a null pointer.
            SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&closes_));
            SetEvent(ready_);
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0)
                DispatchMessageW(&message);
        });
        WaitForSingleObject(ready_, INFINITE);
    }
    ~CountingWindow()
    {
        // If a test already had the window closed, this post fails and the thread has left its
        // loop, so join still returns. Otherwise WM_CLOSE destroys the window and WM_DESTROY ends
        // the loop.
        PostMessageW(window_, WM_CLOSE, 0, 0);
        thread_.join();
        CloseHandle(ready_);
    }
    int closes() const { return closes_; }
    bool alive() const { return IsWindow(window_) != FALSE; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_CLOSE) {
            // The procedure is static and has no object, so it reaches the counter through the
            // address kept in the window's user data.
            ++*reinterpret_cast<int*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            DestroyWindow(window);
            return 0;
        }
        if (message == WM_DESTROY)
            PostQuitMessage(0);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    HANDLE ready_;
    HWND window_ = nullptr;
    int closes_ = 0;
    std::thread thread_;
};

TEST(Engine, ClosesOnlyAQWidgetWindowWithTheProductTitle)
{
    CountingWindow other(L"NotQt", L"DuovaultClose");
    // Both windows have the same title and differ in class, so the class must decide which of them
    // is closed.
    CountingWindow mainProgram(L"QWidget", L"DuovaultClose");
    EXPECT_TRUE(CloseRunningMainProgram(L"DuovaultClose"));
    EXPECT_EQ(mainProgram.closes(), 1);
    EXPECT_FALSE(mainProgram.alive());
    EXPECT_EQ(other.closes(), 0);
    EXPECT_TRUE(other.alive());
    // No window to close counts as success too, so an install can go on when the main program is
    // not running.
    EXPECT_TRUE(CloseRunningMainProgram(L"NothingRunsWithThisTitle"));
}

}  // namespace
}  // namespace setup
