/*
 * Decides whether an install may take its names, paths, files, links and registry entries, by
 * reading the disk and the registry and changing neither. The Check functions return the first
 * Reason that stands in the way, and an empty Reason, which tests as false, when there is none.
 * CheckNames judges the bare names, so it can run before there is a plan; the other checks work on
 * a finished InstallPlan. PlanOfNames joins the two steps, and the tests for recorded files, links
 * and Run values use it to rebuild what an install with an item's own names would write and
 * compare the item with that.
 */
#include "folder_claims.h"

#include "registry.h"
#include "shortcuts.h"
#include "text.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

namespace setup {

namespace {

// Windows' own folders below the Start menu and Program Files, by their English names.
const wchar_t* const kShellFolderNames[] = {L"StartUp",  L"Programs",     L"Start Menu", L"Administrative Tools",
                                            L"Accessories", L"Games",    L"Common Files"};

// The same folders as this Windows names them.
const int kShellFolders[] = {CSIDL_STARTUP,        CSIDL_COMMON_STARTUP,   CSIDL_ALTSTARTUP,
                             CSIDL_COMMON_ALTSTARTUP, CSIDL_PROGRAMS,     CSIDL_COMMON_PROGRAMS,
                             CSIDL_STARTMENU,      CSIDL_COMMON_STARTMENU, CSIDL_ADMINTOOLS,
                             CSIDL_COMMON_ADMINTOOLS, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROGRAM_FILES_COMMONX86};

// Asks for the default path, not the one the folder may have been moved to, because only the name
// Windows gives it matters. Gives an empty string when the shell has no such folder, which callers
// must not take for a name.
std::wstring ShellFolderName(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_DEFAULT, path)))
        return {};
    return FileNameOfPath(WithoutTrailingBackslash(path));
}

// The names in a folder, without "." and "..". False when it cannot be listed.
bool ListFolder(const std::wstring& folder, std::vector<std::wstring>& names, std::vector<std::wstring>& folders)
{
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(JoinPath(folder, L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    // FindFirstFileW has already delivered the first entry, so it is handled before the next one
    // is asked for.
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? folders : names).push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return true;
}

bool IsAmong(const std::wstring& name, const std::vector<std::wstring>& names)
{
    return std::any_of(names.begin(), names.end(), [&](const std::wstring& other) { return EqualsNoCase(name, other); });
}

// True for an empty list of names, so a caller that needs something to be there must test for that
// itself.
bool AllAmong(const std::vector<std::wstring>& names, const std::vector<std::wstring>& allowed)
{
    return std::all_of(names.begin(), names.end(), [&](const std::wstring& name) { return IsAmong(name, allowed); });
}

// The file at target holds the bytes of source.
bool HasBytesOf(const std::wstring& target, const std::wstring& source)
{
    // Both files are read whole into memory, the source first; an empty source path or a file that
    // cannot be read counts as no match.
    std::string theirs, ours;
    return !source.empty() && ReadWholeFile(source, ours) && ReadWholeFile(target, theirs) && theirs == ours;
}

}  // namespace

bool IsShellFolderName(const std::wstring& name)
{
    for (const wchar_t* english : kShellFolderNames) {
        if (EqualsNoCase(name, english))
            return true;
    }
    // The English names are tried first and hold on a Windows of any language; these add the local
    // ones. A folder that gave no name is skipped.
    for (const int csidl : kShellFolders) {
        const std::wstring local = ShellFolderName(csidl);
        if (!local.empty() && EqualsNoCase(name, local))
            return true;
    }
    return false;
}

Reason CheckNames(const SetupConfig& config)
{
    for (const std::wstring* name : {&config.appFolderName, &config.appFileName, &config.appName}) {
        if (!IsPlainName(*name))
            return {ReasonKind::notPlainName, *name};
        if (IsReservedDeviceName(*name))
            return {ReasonKind::reservedName, *name};
    }
    // Only these two become folder names, so appFileName is not held against the shell folders.
    for (const std::wstring* folder : {&config.appFolderName, &config.appName}) {
        if (IsShellFolderName(*folder))
            return {ReasonKind::reservedName, *folder};
    }
    // The main program beside the product's other files and folders in the install folder.
    std::vector<std::wstring> others = ProgramFileNames(config);
    // Relies on ProgramFileNames giving the main program first: left in the list, it would match
    // itself below and no name would pass. The list must not be empty here.
    others.erase(others.begin());
    others.insert(others.end(), std::begin(kMainProgramFileNames), std::end(kMainProgramFileNames));
    others.insert(others.end(), {kUninstallBatchName, L"Uninstall"});
    if (IsAmong(config.appFileName, others))
        return {ReasonKind::productFileName, config.appFileName};
    // AppName.lnk beside Uninstall.lnk in the Start-menu folder.
    if (EqualsNoCase(config.appName, L"Uninstall"))
        return {ReasonKind::productFileName, config.appName};
    return {};
}

Reason CheckCodePage(const SetupConfig& config, const InstallPlan& plan)
{
    // These two are tested before the links so that the reason can name the setting at fault; a
    // link's target is a whole path, which may fail because of another part of it.
    for (const std::wstring* name : {&config.appFolderName, &config.appFileName}) {
        if (!SurvivesCodePage(*name, CP_ACP))
            return {ReasonKind::notInCodePage, *name};
    }
    for (const RecordedLink& link : plan.links) {
        if (!SurvivesCodePage(link.target, CP_ACP) || !SurvivesCodePage(link.arguments, CP_ACP))
            return {ReasonKind::notInCodePage, link.target};
    }
    return {};
}

Reason CheckPaths(const InstallPlan& plan)
{
    // The links' folders are added because a link is saved there, and they need not be folders of
    // the plan.
    std::vector<std::wstring> folders = plan.Folders();
    for (const RecordedLink& link : plan.links)
        folders.push_back(WithoutTrailingBackslash(GetDirectoryOfPath(link.path)));
    for (const std::wstring& folder : folders) {
        // MAX_PATH is 260, so a folder of 240 characters passes only while kTemporaryNameLength is
        // 20 or less.
        if (folder.size() + kTemporaryNameLength > MAX_PATH)
            return {ReasonKind::pathTooLong, folder};
    }
    std::vector<std::wstring> paths = {plan.recordPath};
    for (const PlannedFile& file : plan.files)
        paths.push_back(file.target);
    for (const RecordedLink& link : plan.links)
        paths.push_back(link.path);
    for (const std::wstring& path : paths) {
        if (path.size() > kMaxPathLength)
            return {ReasonKind::pathTooLong, path};
    }
    return {};
}

bool HasOurUninstallEntry(const SetupConfig& config, const WindowsFlags& flags)
{
    // The key is found by appFolderName alone, so another install folder of that name would share
    // it; the command tells which folder it belongs to.
    const std::wstring entry = RegistryBaseKey(flags) + L"\\Uninstall\\" + config.appFolderName;
    return EqualsNoCase(RegistryText(entry, L"UninstallString"), UninstallCommand(config.installFolder)) &&
           EqualsNoCase(RegistryText(entry, L"DisplayName"), config.appName);
}

bool IsOurUninstallEntry(const RecordedValue& entry, bool recorded)
{
    std::wstring command;
    // A command that can be read settles it alone, whatever the record says.
    if (ReadRegistryText(entry.key, L"UninstallString", command))
        return EqualsNoCase(command, entry.text);
    std::vector<std::wstring> names;
    // An UninstallString that is present but not readable as text is refused here. A key with no
    // values at all passes when recorded, since AllAmong accepts an empty list.
    return recorded && !RegistryValuePresent(entry.key, L"UninstallString") && RegistryValueNames(entry.key, names) &&
           AllAmong(names, {std::begin(kUninstallEntryValueNames), std::end(kUninstallEntryValueNames)});
}

bool IsLeftOverOfOurUninstall(const std::wstring& installFolder, const SetupConfig& config)
{
    const std::wstring uninstall = JoinPath(installFolder, L"Uninstall");
    // Needed first: without it, a folder holding only an empty Uninstall folder would pass the
    // name tests below.
    if (!FileExists(JoinPath(uninstall, L"setup.exe")))
        return false;
    std::vector<std::wstring> files, folders, uninstallFiles, uninstallFolders;
    if (!ListFolder(installFolder, files, folders) || !ListFolder(uninstall, uninstallFiles, uninstallFolders))
        return false;
    std::vector<std::wstring> ours = ProgramFileNames(config);
    ours.insert(ours.end(), std::begin(kMainProgramFileNames), std::end(kMainProgramFileNames));
    ours.emplace_back(kUninstallBatchName);
    std::vector<std::wstring> uninstaller = UninstallerFileNames();
    uninstaller.emplace_back(kInstallRecordName);  // one that is damaged: an intact one would have been read
    // One unknown name is enough to refuse: a notes.txt beside the main program, or any folder
    // inside Uninstall, makes the whole folder count as another's.
    return AllAmong(files, ours) && AllAmong(folders, {L"Uninstall"}) && AllAmong(uninstallFiles, uninstaller) &&
           uninstallFolders.empty();
}

bool PlanOfNames(const SetupConfig& config, const WindowsFlags& flags, const std::wstring& appName,
                 const std::wstring& appFileName, InstallPlan& plan)
{
    // Only the two names are replaced, so the plan stays in config's install folder. When the
    // names are refused, plan is left as it was.
    SetupConfig named = config;
    named.appName = appName;
    named.appFileName = appFileName;
    if (CheckNames(named))
        return false;
    plan = PlanEverything(named, flags);
    return true;
}

std::wstring PlaceOfRecordedFile(const std::wstring& path, const InstallPlan& everything, const SetupConfig& config,
                                 const WindowsFlags& flags)
{
    // The path returned is the plan's own spelling, not the one read from the record.
    if (const PlannedFile* planned = everything.File(path))
        return planned->target;
    const std::wstring name = FileNameOfPath(path);
    InstallPlan named;
    // Only a file directly in the install folder can be a main program of another name; one in a
    // subfolder is refused before a plan is made. Its name must also pass CheckNames as an
    // appFileName.
    if (!EqualsNoCase(GetDirectoryOfPath(path), everything.installFolder + L'\\') ||
        !PlanOfNames(config, flags, config.appName, name, named))
        return {};
    return JoinPath(named.installFolder, name);
}

bool IsOurLink(const RecordedLink& link, const SetupConfig& config, const WindowsFlags& flags)
{
    std::wstring name = FileNameOfPath(link.path);
    // A file called just ".lnk" has no name before the extension to serve as an AppName.
    if (name.size() <= 4 || !EqualsNoCase(name.substr(name.size() - 4), L".lnk"))
        return false;
    name.resize(name.size() - 4);
    // Wherever the desktop or the Start menu lay then or lies now: only the names and what the
    // link starts tell.
    const bool uninstallLink = EqualsNoCase(name, L"Uninstall");
    // "...\Desktop\Foo.lnk" gives the AppName Foo from the file; "...\Foo\Uninstall.lnk" gives the
    // same Foo from its folder.
    const std::wstring appName =
        uninstallLink ? FileNameOfPath(WithoutTrailingBackslash(GetDirectoryOfPath(link.path))) : name;
    const std::wstring installFolder = WithoutTrailingBackslash(config.installFolder);
    // A target outside the install folder, as an uninstall link's is, gives no main program name,
    // so config's stands in to make the plan. The comparisons at the end still decide on the
    // target itself.
    const std::wstring appFileName = EqualsNoCase(GetDirectoryOfPath(link.target), installFolder + L'\\')
                                         ? FileNameOfPath(link.target)
                                         : config.appFileName;
    InstallPlan named;
    if (!PlanOfNames(config, flags, appName, appFileName, named))
        return false;
    if (uninstallLink)
        return EqualsNoCase(link.target, JoinPath(named.uninstallFolder, L"setup.exe")) &&
               link.arguments == kUninstallArgument;
    return EqualsNoCase(link.target, JoinPath(named.installFolder, appFileName)) && link.arguments.empty();
}

bool IsOurRunValue(const RecordedValue& value, const SetupConfig& config, const WindowsFlags& flags)
{
    // "<install folder>\<APPFileName>" min
    const auto close = value.text.find(L'"', 1);
    // The emptiness test must come before the first character is looked at.
    if (value.text.empty() || value.text[0] != L'"' || close == std::wstring::npos)
        return false;
    InstallPlan named;
    // For "C:\Program Files\Foo\bar.exe" min the closing quote is at index 29, so the 28
    // characters between the quotes give bar.exe. The folder and the "min" are not tested apart:
    // the whole text must equal what the plan would write.
    return PlanOfNames(config, flags, value.name, FileNameOfPath(value.text.substr(1, close - 1)), named) &&
           EqualsNoCase(value.key, named.run.key) && EqualsNoCase(value.name, named.run.name) &&
           EqualsNoCase(value.text, named.run.text);
}

Reason CheckFolders(const InstallPlan& plan)
{
    for (const std::wstring& folder : plan.Folders()) {
        // A planned folder OTHERP~1 could open an existing OtherProduct, although the two names
        // differ.
        if (IsShortNameOfAnother(folder))
            return {ReasonKind::notOurs, folder};
        if (IsLink(folder))
            return {ReasonKind::linkedFolder, folder};
    }
    return {};
}

Reason CheckClaims(const InstallPlan& plan, const SetupConfig& config, const WindowsFlags& flags,
                   RecordState recordState, const InstallRecord& record)
{
    // Comes first because the later checks look at paths through these folders, and a link would
    // lead them to another place.
    if (Reason why = CheckFolders(plan))
        return why;
    for (const std::wstring& folder : plan.Folders()) {
        if (PathExists(folder) && !DirectoryExists(folder))
            return {ReasonKind::notOurs, folder};
    }
    if (recordState == RecordState::foreign)
        return {ReasonKind::notOurs, plan.recordPath};
    const bool recorded = recordState == RecordState::intact || recordState == RecordState::damaged;
    // An intact record is the full list, so older traces count only without one. They vouch for
    // the planned files and links below, but not for the uninstall entry or the Run value, which
    // have their own tests.
    const bool legacy = recordState != RecordState::intact &&
                        (HasOurUninstallEntry(config, flags) || IsLeftOverOfOurUninstall(plan.installFolder, config));
    for (const PlannedFile& file : plan.files) {
        if (!PathExists(file.target))
            continue;
        // The file's bytes are compared last, so both files are read only when nothing else
        // vouches for it.
        const bool ours = legacy || (recorded && record.File(file.target)) || HasBytesOf(file.target, file.source);
        // Even an item that is ours must be a file: a folder in its place is refused.
        if (!FileExists(file.target) || !ours || IsShortNameOfAnother(file.target))
            return {ReasonKind::notOurs, file.target};
    }
    for (const RecordedLink& link : plan.links) {
        if (!PathExists(link.path))
            continue;
        std::wstring target, arguments;
        // A link that cannot be read does not count as pointing at ours, but may still be taken
        // through the record or the older traces.
        const bool pointsAtOurs = ReadShellLink(link.path, target, arguments) && EqualsNoCase(target, link.target);
        if (!FileExists(link.path) || !(legacy || pointsAtOurs || (recorded && record.Link(link.path))) ||
            IsShortNameOfAnother(link.path))
            return {ReasonKind::notOurs, link.path};
    }
    // An uninstall entry or a Run value of the same name that names another program is another's.
    if (RegistryKeyPresent(plan.entry.key) &&
        !IsOurUninstallEntry(plan.entry, recorded && record.Value(plan.entry.key, L"")))
        return {ReasonKind::notOurs, L"HKEY_LOCAL_MACHINE\\" + plan.entry.key};
    if (plan.writesRun && RegistryValuePresent(plan.run.key, plan.run.name)) {
        // Ours also when the record lists it as it is, for a main program of another name.
        const RecordedValue* recordedRun = recorded ? record.Value(plan.run.key, plan.run.name) : nullptr;
        std::wstring command;
        // A value that cannot be read as text is refused. After APPFileName changes from old.exe
        // to new.exe, a value still starting old.exe passes only if the record holds that same
        // text and IsOurRunValue accepts it; being listed is not enough.
        if (!ReadRegistryText(plan.run.key, plan.run.name, command) ||
            !(EqualsNoCase(command, plan.run.text) ||
              (recordedRun && EqualsNoCase(command, recordedRun->text) && IsOurRunValue(*recordedRun, config, flags))))
            return {ReasonKind::notOurs, L"HKEY_LOCAL_MACHINE\\" + plan.run.key + L"\\" + plan.run.name};
    }
    return {};
}

}  // namespace setup
