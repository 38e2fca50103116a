/*
 * Checks the security descriptor that AdminOnlySecurity builds and the files that
 * WriteNewAdminOnlyFile makes. The first test walks the DACL entry by entry, then adds up what it
 * grants to each account in a table through AllowedTo. The second works on real files in a scratch
 * folder: a name already in use must be reported as taken and left as it was, a free name must be
 * written, and a missing folder must give a failure.
 */
#include "protected_file.h"

#include "test_support.h"
#include "text.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

// Every right that changes a file, its name's place or its rights.
constexpr DWORD kWriteRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE |
                               WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// A well-known SID in a buffer large enough for any SID, so nothing has to be freed; pointers to
// bytes are good only while the object lives. The buffer is zeroed before the constructor's body
// runs, and IsValidSid in the table loop below would refuse one left that way.
struct Sid {
    explicit Sid(WELL_KNOWN_SID_TYPE type)
    {
        DWORD size = sizeof bytes;
        CreateWellKnownSid(type, nullptr, bytes, &size);
    }
    BYTE bytes[SECURITY_MAX_SID_SIZE] = {};
};

// What the DACL's entries for exactly this SID allow.
DWORD AllowedTo(PACL dacl, PSID sid)
{
    DWORD allowed = 0;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        // SidStart is the first DWORD of a SID stored in place at the end of the entry, so its
        // address serves as the PSID. Masks are joined with OR because one SID may have several
        // entries. Groups are not resolved: a right that a user gets through Administrators does
        // not count for that user here.
        if (GetAce(dacl, index, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            EqualSid(&ace->SidStart, sid))
            allowed |= ace->Mask;
    }
    return allowed;
}

TEST(AdminOnlySecurity, OnlySystemAndAdministratorsMayWriteAndNothingIsInherited)
{
    const AdminOnlySecurity security;
    ASSERT_NE(security.descriptor(), nullptr);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(security.descriptor(), &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the folder's inheritable entries would be added";
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(security.descriptor(), &present, &dacl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(dacl, nullptr) << "a null DACL lets everybody do everything";

    Sid system(WinLocalSystemSid), administrators(WinBuiltinAdministratorsSid), users(WinBuiltinUsersSid);
    // Each entry is an allowing one for one of these, passing nothing on.
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, index, reinterpret_cast<void**>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << index;
        EXPECT_EQ(ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE | INHERITED_ACE), 0) << index;
        PSID sid = &ace->SidStart;
        EXPECT_TRUE(EqualSid(sid, system.bytes) || EqualSid(sid, administrators.bytes) || EqualSid(sid, users.bytes))
            << index;
    }

    HANDLE token = nullptr;
    // TOKEN_USER holds a pointer to a SID that the call places in this same buffer, hence the
    // extra room. The SID stays usable after the token is closed, but only as long as userBytes
    // does.
    BYTE userBytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    DWORD size = 0;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, userBytes, sizeof userBytes, &size));
    CloseHandle(token);

    enum class May { everything, readAndRun, nothing };
    Sid everyone(WinWorldSid), authenticated(WinAuthenticatedUserSid), interactive(WinInteractiveSid),
        creatorOwner(WinCreatorOwnerSid), powerUsers(WinBuiltinPowerUsersSid);
    const struct {
        const char* who;
        PSID sid;
        May may;
    } cases[] = {
        {"SYSTEM", system.bytes, May::everything},
        {"Administrators", administrators.bytes, May::everything},
        {"Users", users.bytes, May::readAndRun},
        {"Everyone", everyone.bytes, May::nothing},
        {"Authenticated Users", authenticated.bytes, May::nothing},
        {"Interactive", interactive.bytes, May::nothing},
        {"Creator Owner", creatorOwner.bytes, May::nothing},
        {"Power Users", powerUsers.bytes, May::nothing},
        {"the user running it", reinterpret_cast<TOKEN_USER*>(userBytes)->User.Sid, May::nothing},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(IsValidSid(c.sid)) << c.who;
        const DWORD allowed = AllowedTo(dacl, c.sid);
        switch (c.may) {
        case May::everything:
            EXPECT_EQ(allowed, static_cast<DWORD>(FILE_ALL_ACCESS)) << c.who;
            break;
        case May::readAndRun:
            EXPECT_EQ(allowed & kWriteRights, 0u) << c.who;
            // The whole union is compared, so a single missing read or execute bit fails; a test
            // for non-zero would pass with one bit of either.
            EXPECT_EQ(allowed & (FILE_GENERIC_READ | FILE_GENERIC_EXECUTE),
                      static_cast<DWORD>(FILE_GENERIC_READ | FILE_GENERIC_EXECUTE))
                << c.who;
            break;
        case May::nothing:
            EXPECT_EQ(allowed, 0u) << c.who;
            break;
        }
    }
}

TEST(AdminOnlySecurity, ANewFileNeverTakesOverWhatIsThere)
{
    test::ScratchFolder folder;
    const std::wstring file = folder.path() + L"theirs.bat", subfolder = folder.path() + L"folder.bat",
                       dangling = folder.path() + L"dangling.bat", nowhere = folder.path() + L"nowhere.bat";
    test::WriteTextFile(file, "their bytes");
    ASSERT_TRUE(CreateDirectoryW(subfolder.c_str(), nullptr));
    // A symbolic link to nowhere, where this Windows lets the test make one (Wine's
    // CreateSymbolicLinkW makes none; the scenarios plant Unix links): created through, it would make
    // its target.
    using CreateLinkFn = BOOLEAN(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
    const auto createLink = reinterpret_cast<CreateLinkFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateSymbolicLinkW")));
    WIN32_FIND_DATAW found{};
    // FindFirstFileW reports the link itself even when its target is missing, so this tells
    // whether a link was really made, not just whether the call claimed so. A null createLink, on
    // a Windows without the function, gives the invalid handle.
    HANDLE search = createLink && createLink(dangling.c_str(), nowhere.c_str(), 0)
                        ? FindFirstFileW(dangling.c_str(), &found)
                        : INVALID_HANDLE_VALUE;
    const bool linked = search != INVALID_HANDLE_VALUE;
    if (linked)
        FindClose(search);

    // path is a reference, and the third entry binds it to a temporary string. Brace
    // initialisation of the aggregate keeps that string alive as long as cases.
    const struct {
        const std::wstring& path;
        NewFile expected;
    } cases[] = {
        {file, NewFile::taken},
        {subfolder, NewFile::taken},
        {folder.path() + L"new.bat", NewFile::written},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WriteNewAdminOnlyFile(c.path, "ours"), c.expected) << test::Narrow(c.path);
    EXPECT_EQ(test::ReadTextFile(file), "their bytes");
    EXPECT_TRUE(DirectoryExists(subfolder));
    EXPECT_EQ(test::ReadTextFile(folder.path() + L"new.bat"), "ours");
    if (linked) {
        // A create that followed the link would put the file at nowhere.bat, so the missing target
        // is checked as well as the result.
        EXPECT_EQ(WriteNewAdminOnlyFile(dangling, "ours"), NewFile::taken);
        EXPECT_FALSE(PathExists(nowhere));
    }
    // A folder that is not there: nothing is made.
    EXPECT_EQ(WriteNewAdminOnlyFile(folder.path() + L"missing\\new.bat", "ours"), NewFile::failed);
    EXPECT_FALSE(PathExists(folder.path() + L"missing"));
}

}  // namespace
}  // namespace setup
