// Which folders an install may take as its own. The uninstall removes a folder once it is empty,
// so an install must not move into a folder that something else made: a shared folder such as
// Program Files\Common Files, a shell folder of the Start menu such as StartUp, or any folder that
// already exists and is not this product's.
#pragma once

#include "setup_config.h"
#include "windows_env.h"

#include <string>

namespace setup {

// A name that Windows gives one of its own folders below Program Files or the Start menu
// (StartUp, Programs, Administrative Tools, Common Files, ...), in English or as this Windows
// names it. Compared without regard to case.
bool IsShellFolderName(const std::wstring& name);

// The uninstall entry of config.appFolderName names this install folder (its UninstallString) and
// this Start-menu subfolder (its DisplayName): the folders are from an earlier install of ours.
bool HasOurUninstallEntry(const SetupConfig& config, const WindowsFlags& flags);

// The folder is what an uninstall of ours with DeleteAPFolder 0 leaves: it holds the uninstaller
// (Uninstall\setup.exe), and nothing but names that the install or the main program write.
bool IsLeftOverOfOurUninstall(const std::wstring& installFolder, const SetupConfig& config);

// True when the install may write into the install folder and the Start-menu subfolder AppName:
// neither is a shell folder's name, and each is new or this product's own.
bool MayClaimFolders(const SetupConfig& config, const WindowsFlags& flags);

}  // namespace setup
