#include "windows_env.h"

#include "test_support.h"
#include "text.h"

#include <gtest/gtest.h>

#include <vector>

namespace setup {
namespace {

// A DLL a user's program put where Windows would look for it by name: the current folder, a folder
// of PATH. Once setup has limited the search, loading by name finds neither; by full path, both.
TEST(DllSearch, ADllInTheCurrentFolderOrOnThePathIsNotLoadedByItsName)
{
    test::ScratchFolder current, onPath;
    const std::wstring inCurrent = L"dvcurrent.dll", inPath = L"dvpath.dll";
    const std::wstring dll = test::PackageFolder() + L"setupENU.dll";  // loads anywhere: no code
    ASSERT_TRUE(CopyFileW(dll.c_str(), (current.path() + inCurrent).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(dll.c_str(), (onPath.path() + inPath).c_str(), FALSE));
    wchar_t previousFolder[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previousFolder);
    std::vector<wchar_t> previousPath(32767);
    GetEnvironmentVariableW(L"PATH", previousPath.data(), static_cast<DWORD>(previousPath.size()));
    ASSERT_TRUE(SetCurrentDirectoryW(current.path().c_str()));
    ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (WithoutTrailingBackslash(onPath.path()) + L";" + previousPath.data()).c_str()));

    const auto loads = [](const std::wstring& name) {
        HMODULE module = LoadLibraryW(name.c_str());
        if (module)
            FreeLibrary(module);
        return module != nullptr;
    };
    // Before: both are found, as any program would find them.
    const bool foundBefore[] = {loads(inCurrent), loads(inPath)};
    LimitDllSearchToSystemFolder();
    const bool foundAfter[] = {loads(inCurrent), loads(inPath)};
    const bool byFullPath[] = {loads(current.path() + inCurrent), loads(onPath.path() + inPath)};

    SetCurrentDirectoryW(previousFolder);
    SetEnvironmentVariableW(L"PATH", previousPath.data());
    const char* where[] = {"the current folder", "a folder of PATH"};
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(foundBefore[i]) << where[i];
        EXPECT_FALSE(foundAfter[i]) << where[i];
        EXPECT_TRUE(byFullPath[i]) << where[i];
    }
}

}  // namespace
}  // namespace setup
