// What an install may take as its own, checked before its first write. Names from setup.ini must
// be usable names for Windows; every path must fit; and the install never overwrites a file, link
// or registry entry that is not this product's: a shared folder such as Program Files\Common Files
// or a shell folder of the Start menu such as StartUp is refused by its name, and a folder that
// exists is taken only when no file of another lies where the install writes one.
#pragma once

#include "install_plan.h"
#include "install_record.h"
#include "reasons.h"
#include "setup_config.h"
#include "windows_env.h"

#include <string>

namespace setup {

// A name that Windows gives one of its own folders below Program Files or the Start menu
// (StartUp, Programs, Administrative Tools, Common Files, ...), in English or as this Windows
// names it. Compared without regard to case.
bool IsShellFolderName(const std::wstring& name);

// The names setup.ini gives (APPFolderName, APPFileName, AppName) can be used: each is one plain
// name and no device name; the folders are no shell folders; the main program is not named as
// another file of the product (its data files, its run-time DLL, the Uninstall folder ...), nor the
// Start-menu folder as its uninstall link.
Reason CheckNames(const SetupConfig& config);

// What the install's shortcuts point at comes back unchanged from this Windows' ANSI code page,
// in which a shortcut keeps its target too: a name it cannot hold would have the shortcut start
// what another name stands for ("OtherProduc\uFF54" read back as "OtherProduct"). The subject is
// APPFolderName or APPFileName when it is the one that does not.
Reason CheckCodePage(const SetupConfig& config, const InstallPlan& plan);

// No path of the plan is longer than Windows takes, and every folder it writes into leaves room
// for the temporary name a file is written under first.
Reason CheckPaths(const InstallPlan& plan);

// The uninstall entry of config.appFolderName names this install folder (its UninstallString) and
// this Start-menu subfolder (its DisplayName): the folders are from an earlier install of ours,
// made before installs kept a record.
bool HasOurUninstallEntry(const SetupConfig& config, const WindowsFlags& flags);

// The uninstall entry's key (which must be present) is this install's: its UninstallString starts
// this install's uninstaller (entry.text), or, when the record lists the entry (recorded), it has
// no UninstallString and no value an install of ours does not write: an install stopped between
// making the key and writing its values, or a key emptied since, is still ours to take on.
bool IsOurUninstallEntry(const RecordedValue& entry, bool recorded);

// The folder is what an uninstall of ours with DeleteAPFolder 0 left before installs kept a
// record: it holds the uninstaller (Uninstall\setup.exe), and nothing but names that the install
// or the main program write.
bool IsLeftOverOfOurUninstall(const std::wstring& installFolder, const SetupConfig& config);

// Nothing that is not this product's lies where the plan writes: no foreign file where it copies
// one or saves a link, no file where it makes a folder, no link or junction in the place of one of
// its folders, no name of the plan that is the short name of another file or folder, no uninstall
// entry or Run value of another. Ours are: what the record lists (intact,
// or what could be read of a damaged one; a file in its place that is no record is another's), a
// file whose bytes are those the package installs there, a link that already points where ours
// would, and, without an intact record, what an earlier install or uninstall of ours left.
Reason CheckClaims(const InstallPlan& plan, const SetupConfig& config, const WindowsFlags& flags,
                   RecordState recordState, const InstallRecord& record);

// What a record lists under other names than setup.ini gives now (an earlier install's AppName or
// APPFileName) is ours only where an install of ours with the names the item itself gives puts it
// (a link: wherever it lies, by what it starts): a forged record reaches nothing an install of ours
// could not have made.
// The plan of everything an install into the same folder with this AppName and APPFileName writes;
// false when no install of ours takes those names.
bool PlanOfNames(const SetupConfig& config, const WindowsFlags& flags, const std::wstring& appName,
                 const std::wstring& appFileName, InstallPlan& plan);
// Where an install of ours writes a recorded file: a file of everything (the plan of everything of
// config), or the main program of another APPFileName; empty when none does.
std::wstring PlaceOfRecordedFile(const std::wstring& path, const InstallPlan& everything, const SetupConfig& config,
                                 const WindowsFlags& flags);
// A link is one an install of ours makes, in whatever folder it lies (any user's desktop, wherever
// that desktop or the Start menu has been moved): named <AppName>.lnk and starting a main program
// of this install folder without arguments, or named Uninstall.lnk in a folder <AppName> and
// starting this install's uninstaller with "delpkg", for names an install of ours can take.
bool IsOurLink(const RecordedLink& link, const SetupConfig& config, const WindowsFlags& flags);
// A recorded Run value is one an install of ours writes: named by an AppName, starting a main
// program of this install folder with "min".
bool IsOurRunValue(const RecordedValue& value, const SetupConfig& config, const WindowsFlags& flags);

// No folder of the plan is a symbolic link or junction to another place, or a short (8.3) name of
// a folder of another name.
Reason CheckFolders(const InstallPlan& plan);

}  // namespace setup
