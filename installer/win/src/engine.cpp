#include "engine.h"

#include "folder_claims.h"
#include "install_record.h"
#include "protected_file.h"
#include "registry.h"
#include "shortcuts.h"
#include "text.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace setup {

namespace {

constexpr DWORD kServiceInstallerPauseMs = 1000;
constexpr DWORD kCloseWaitMs = 10000;
constexpr DWORD kClosePollMs = 100;
// The longest command Windows runs from a RunOnce value.
constexpr std::size_t kMaxRunOnceCommandLength = 260;

const wchar_t* const kProgramFilesNames[] = {L"Program Files", L"Program Files (x86)", L"Programme",
                                             L"Archivos de programa"};

void Warn(const EngineOptions& options, const wchar_t* text)
{
    if (options.showMessages)
        MessageBoxW(nullptr, text, L"Fail", MB_OK | MB_ICONWARNING);
}

void RunServiceInstaller(const std::wstring& program, const wchar_t* argument)
{
    if (HANDLE process = RunProgram(program, argument, true))
        CloseHandle(process);
    Sleep(kServiceInstallerPauseMs);
}

// Before the installed program is replaced or removed: the old copy's service is stopped and
// removed (Windows NT 6) and a running main program is closed. True when a service was stopped.
bool StopInstalledCopy(const std::wstring& serviceInstaller, const SetupConfig& config, const EngineOptions& options)
{
    const bool stop = options.flags.nt6 && FileExists(serviceInstaller);
    if (stop) {
        RunServiceInstaller(serviceInstaller, L"-k");
        RunServiceInstaller(serviceInstaller, L"-u");
    }
    CloseRunningMainProgram(config.appName);
    return stop;
}

// Ends a run with a status and why.
EngineStatus Ended(EngineStatus status, const Reason& why, Reason* reason)
{
    if (reason)
        *reason = why;
    return status;
}

std::wstring MachineKey(const std::wstring& key, const std::wstring& name = std::wstring())
{
    return L"HKEY_LOCAL_MACHINE\\" + key + (name.empty() ? L"" : L"\\" + name);
}

// What an install wrote so far, and what was there before, so that a failure half-way leaves
// the machine as it found it: files and links get their old bytes back or go, registry values
// their old text, new keys and folders go (a folder only when empty), and a service that the
// install stopped is installed again.
class Undo {
public:
    bool SaveFile(const std::wstring& path)
    {
        SavedFile saved{path, FileExists(path), {}};
        if (saved.existed && !ReadWholeFile(path, saved.bytes))
            return false;
        files_.push_back(std::move(saved));
        return true;
    }
    void SaveValue(const std::wstring& key, const std::wstring& name)
    {
        SavedValue saved{key, name, false, {}};
        saved.existed = ReadRegistryText(key, name, saved.text);
        values_.push_back(std::move(saved));
    }
    void MadeFolders(const std::vector<std::wstring>& folders)
    {
        folders_.insert(folders_.end(), folders.begin(), folders.end());
    }
    void MadeKey(const std::wstring& key) { keys_.push_back(key); }
    void StoppedService(const std::wstring& serviceInstaller) { stoppedService_ = serviceInstaller; }
    void InstalledService(const std::wstring& serviceInstaller) { installedService_ = serviceInstaller; }

    void Rollback()
    {
        if (!installedService_.empty()) {
            RunServiceInstaller(installedService_, L"-k");
            RunServiceInstaller(installedService_, L"-u");
        }
        for (auto value = values_.rbegin(); value != values_.rend(); ++value) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, value->key.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS)
                continue;
            if (value->existed)
                SetRegistryText(key, value->name, value->text);
            else
                RegDeleteValueW(key, value->name.c_str());
            RegCloseKey(key);
        }
        for (auto key = keys_.rbegin(); key != keys_.rend(); ++key)
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, key->c_str());
        for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
            if (file->existed)
                WriteWholeFile(file->path, file->bytes);
            else
                DeleteFileW(file->path.c_str());
        }
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder)
            RemoveDirectoryW(folder->c_str());
        if (!stoppedService_.empty() && FileExists(stoppedService_)) {
            if (HANDLE process = RunProgram(stoppedService_, L"-i", true))
                CloseHandle(process);
        }
    }

private:
    struct SavedFile {
        std::wstring path;
        bool existed;
        std::string bytes;
    };
    struct SavedValue {
        std::wstring key, name;
        bool existed;
        std::wstring text;
    };
    std::vector<SavedFile> files_;
    std::vector<SavedValue> values_;
    std::vector<std::wstring> folders_;
    std::vector<std::wstring> keys_;
    std::wstring stoppedService_, installedService_;
};

// Whether RK.cfg was there before the first install into the folder, for the record: an earlier
// record tells (when it still can), an install from before records found the main program's own
// (its uninstall deleted it), a first install looks.
StampBefore StampBeforeInstall(const InstallPlan& plan, RecordState earlierState, const InstallRecord& earlier,
                               bool legacy)
{
    if (earlierState == RecordState::intact || earlierState == RecordState::damaged)
        return earlier.stampBefore != StampBefore::unknown ? earlier.stampBefore : StampBefore::present;
    if (legacy)
        return StampBefore::absent;
    return PathExists(JoinPath(plan.installFolder, L"RK.cfg")) ? StampBefore::present : StampBefore::absent;
}

enum class LinkState { missing, ours, other, unreadable };

// How a recorded link is now: ours while it is a link file of its own (not a symbolic link to one)
// that starts this install's program as a link of ours does (IsOurLink, by what it starts now:
// still as recorded, or pointed at this install's program since), wherever it lies; now gets it as
// it is. One that cannot be read to tell stays ours when the record lists it as one of ours.
LinkState LinkStateOf(const RecordedLink& link, const SetupConfig& config, const WindowsFlags& flags,
                      RecordedLink& now)
{
    now = link;
    if (!PathExists(link.path))
        return LinkState::missing;
    if (!FileExists(link.path) || IsLink(link.path) || IsShortNameOfAnother(link.path))
        return LinkState::other;
    if (!ReadShellLink(link.path, now.target, now.arguments)) {
        now = link;
        std::string bytes;
        return !ReadWholeFile(link.path, bytes) && IsOurLink(link, config, flags) ? LinkState::unreadable
                                                                                  : LinkState::other;
    }
    return IsOurLink(now, config, flags) ? LinkState::ours : LinkState::other;
}

// The record of this install: the source files' fingerprints (the copies get their bytes), the
// links and values it writes, whether RK.cfg was there before, and what an earlier install recorded
// that is still there as it left it, under these names or others (a file this package does not
// carry, the main program, links and Run value of another APPFileName or AppName): the uninstall
// removes it. replaced gets, for each file the copy replaces, the earlier install's entry: until the
// copy is done, the file holds either. Says why when a source file cannot be read.
Reason RecordInstall(const InstallPlan& plan, const InstallPlan& everything, const SetupConfig& config,
                     const WindowsFlags& flags, RecordState earlierState, const InstallRecord& earlier, bool legacy,
                     InstallRecord& record, std::vector<RecordedFile>& replaced)
{
    record.stampBefore = StampBeforeInstall(plan, earlierState, earlier, legacy);
    for (const PlannedFile& file : plan.files) {
        RecordedFile recorded;
        if (!FingerprintFile(file.source, recorded))
            return {ReasonKind::cannotRead, file.source};
        recorded.path = file.target;
        record.files.push_back(recorded);
        // What is there now is ours (the claims have been checked): the earlier install's, or
        // without a record an install's from before records.
        RecordedFile now;
        const bool earlierOne = MatchRecorded(file.target, earlier.Files(file.target), &now) == FileMatch::asRecorded ||
                                (legacy && !IsLink(file.target) && FingerprintFile(file.target, now));
        if (earlierOne && (now.size != recorded.size || now.fingerprint != recorded.fingerprint)) {
            now.path = file.target;
            replaced.push_back(now);
        }
    }
    record.links = plan.links;
    record.values.push_back(plan.entry);
    if (plan.writesRun)
        record.values.push_back(plan.run);
    for (const RecordedFile& file : earlier.files) {
        const std::wstring place = PlaceOfRecordedFile(file.path, everything, config, flags);
        if (place.empty() || record.File(place))
            continue;
        const std::vector<RecordedFile> entries = earlier.Files(file.path);
        RecordedFile kept;
        switch (MatchRecorded(place, entries, &kept)) {
        case FileMatch::asRecorded:
            kept.path = place;
            record.files.push_back(kept);
            break;
        case FileMatch::unreadable:  // cannot be compared: it stays listed as it was
            for (RecordedFile entry : entries) {
                entry.path = place;
                record.files.push_back(entry);
            }
            break;
        default:
            break;
        }
    }
    for (const RecordedLink& link : earlier.links) {
        RecordedLink now;
        const LinkState state = LinkStateOf(link, config, flags, now);
        if (!record.Link(link.path) && (state == LinkState::ours || state == LinkState::unreadable))
            record.links.push_back(now);
    }
    for (const RecordedValue& value : earlier.values) {
        if (!record.Value(value.key, value.name) && IsOurRunValue(value, config, flags) &&
            EqualsNoCase(RegistryText(value.key, value.name), value.text))
            record.values.push_back(value);
    }
    return {};
}

// Sets a text value, keeping what was there for the undo.
bool SetValue(Undo& undo, HKEY key, const std::wstring& keyPath, const std::wstring& name, const std::wstring& text)
{
    undo.SaveValue(keyPath, name);
    return SetRegistryText(key, name, text);
}

Reason WriteRunValue(const InstallPlan& plan, const EngineOptions& options, Undo& undo)
{
    HKEY run = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, plan.run.key.c_str(), 0, KEY_WRITE | KEY_READ, &run) != ERROR_SUCCESS)
        return {ReasonKind::cannotWrite, MachineKey(plan.run.key)};
    const bool written = SetValue(undo, run, plan.run.key, plan.run.name, plan.run.text);
    RegCloseKey(run);
    if (written)
        return {};
    Warn(options, L"Fail to write the Run registry key!");
    return {ReasonKind::cannotWrite, MachineKey(plan.run.key, plan.run.name)};
}

Reason WriteUninstallEntry(const InstallPlan& plan, const SetupConfig& config, const EngineOptions& options,
                           Undo& undo)
{
    HKEY entry = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, plan.entry.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_WRITE | KEY_READ, nullptr, &entry, &disposition) != ERROR_SUCCESS)
        return {ReasonKind::cannotWrite, MachineKey(plan.entry.key)};
    if (disposition == REG_CREATED_NEW_KEY)
        undo.MadeKey(plan.entry.key);
    // A stop between any two of these steps leaves a key that the record lists and that has no
    // value but these: the next install or uninstall takes it on (IsOurUninstallEntry).
    const struct {
        const wchar_t* name;
        std::wstring value;
        const wchar_t* message;  // null: not worth stopping for
    } values[] = {
        {kUninstallEntryValueNames[0], plan.entry.text, L"Fail to write the UninstallString registry key!"},
        {kUninstallEntryValueNames[1], config.appName, L"Fail to write the DisplayName registry key!"},
        {kUninstallEntryValueNames[2], config.companyName, nullptr},
        {kUninstallEntryValueNames[3], config.version, L"Fail to write the DisplayVersion registry key!"},
    };
    Reason why;
    for (const auto& value : values) {
        if (SetValue(undo, entry, plan.entry.key, value.name, value.value) || !value.message)
            continue;
        Warn(options, value.message);
        why = {ReasonKind::cannotWrite, MachineKey(plan.entry.key, value.name)};
        break;
    }
    RegCloseKey(entry);
    return why;
}

std::wstring CancelPendingRemoval(const InstallPlan& plan, const SetupConfig& config, const WindowsFlags& flags,
                                  Undo* undo);

// The files, entry, links and service of an install whose checks have passed; a failure undoes
// what was written, and says what could not be.
Reason CarryOutInstall(const InstallPlan& plan, const InstallRecord& planned, const std::vector<RecordedFile>& replaced,
                       const SetupConfig& config, const EngineOptions& options)
{
    Undo undo;
    const std::wstring serviceInstaller = JoinPath(plan.installFolder, kServiceInstallerName);
    if (StopInstalledCopy(serviceInstaller, config, options))
        undo.StoppedService(serviceInstaller);
    const auto fail = [&](const Reason& why) {
        undo.Rollback();
        return why;
    };

    for (const std::wstring& folder : plan.Folders()) {
        std::vector<std::wstring> made;
        const bool done = CreateFolderTree(folder, &made);
        undo.MadeFolders(made);
        if (!done)
            return fail({ReasonKind::cannotWrite, folder});
    }
    // What a run cut short left half-written is no file of anyone's.
    std::vector<std::wstring> stale;
    for (const std::wstring& folder : plan.Folders())
        RemoveTemporaryFiles(folder, stale);
    // The record goes first: a run cut short leaves what it wrote listed as the product's, and
    // until every file is copied, what it replaces too.
    InstallRecord copying = planned;
    copying.files.insert(copying.files.end(), replaced.begin(), replaced.end());
    if (!undo.SaveFile(plan.recordPath) || !WriteInstallRecord(plan.recordPath, copying))
        return fail({ReasonKind::cannotWrite, plan.recordPath});
    const std::wstring cancelledBatch = CancelPendingRemoval(plan, config, options.flags, &undo);
    for (const PlannedFile& file : plan.files) {
        if (!undo.SaveFile(file.target) || !CopyFileReplacing(file.source, file.target))
            return fail({ReasonKind::cannotWrite, file.target});
    }
    if (!replaced.empty() && !WriteInstallRecord(plan.recordPath, planned))
        return fail({ReasonKind::cannotWrite, plan.recordPath});
    if (plan.writesRun) {
        if (Reason why = WriteRunValue(plan, options, undo))
            return fail(why);
    }
    if (Reason why = WriteUninstallEntry(plan, config, options, undo))
        return fail(why);
    if (options.flags.nt6) {
        HANDLE process = RunProgram(serviceInstaller, L"-i", true);
        if (!process) {
            Warn(options, L"Fail to install the service!");
            return fail({ReasonKind::notStarted, serviceInstaller});
        }
        CloseHandle(process);
        undo.InstalledService(serviceInstaller);
    }
    for (const RecordedLink& link : plan.links) {
        if (!undo.SaveFile(link.path) || !SaveShellLink(link.path, link.target, link.arguments))
            return fail({ReasonKind::cannotWrite, link.path});
    }
    if (options.flags.nt6)
        MarkCompatibilityAssistantHandled(JoinPath(plan.installFolder, config.appFileName));
    if (!cancelledBatch.empty())
        RemoveFileIfPresent(cancelledBatch);
    return {};
}

// The uninstall entry while it still names this install's uninstaller (or names none yet: an
// install stopped half-way), or a Run value of an install of ours (by its names) while it still
// starts what the install wrote.
bool IsOurValueAsRecorded(const RecordedValue& value, const InstallPlan& everything, const SetupConfig& config,
                          const WindowsFlags& flags)
{
    if (value.name.empty())
        return EqualsNoCase(value.key, everything.entry.key) && RegistryKeyPresent(everything.entry.key) &&
               IsOurUninstallEntry(everything.entry, true);
    return IsOurRunValue(value, config, flags) && EqualsNoCase(RegistryText(value.key, value.name), value.text);
}

// Deletes the uninstall entry (the whole key) or a Run value; true when it is gone.
bool DeleteValue(const RecordedValue& value)
{
    if (value.name.empty()) {
        const LONG result = RegDeleteKeyW(HKEY_LOCAL_MACHINE, value.key.c_str());
        return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, value.key.c_str(), 0, KEY_WRITE, &key) != ERROR_SUCCESS)
        return false;
    const LONG result = RegDeleteValueW(key, value.name.c_str());
    RegCloseKey(key);
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

// The RunOnce value of a removal of this install folder that no batch file has done yet.
RecordedValue PendingRemoval(const SetupConfig& config, const WindowsFlags& flags)
{
    return {RegistryBaseKey(flags) + L"\\RunOnce", config.appFolderName, L""};
}

// The folder the removal batch file lies in: the Program Files folder the install folder lies in,
// where only administrators may make a file, and which stays when the install folder goes (cmd may
// hold a batch file open while it runs it, and its folder with it).
std::wstring RemovalBatchFolder(const std::wstring& installFolder)
{
    return WithoutTrailingBackslash(GetDirectoryOfPath(WithoutTrailingBackslash(installFolder)));
}

// The names the removal batch file may take there: RkUninst.bat, or when something else has that
// name (another install's removal, say), RkUninst1.bat to RkUninst99.bat.
constexpr int kRemovalBatchNames = 100;
std::wstring RemovalBatchName(int number)
{
    return number == 0 ? std::wstring(kUninstallBatchName) : L"RkUninst" + std::to_wstring(number) + L".bat";
}

// A RunOnce value is one an uninstall of ours wrote for this install folder: word for word the
// command RemovalCommand gives for a removal batch file of ours, by one of its names, beside the
// install folder, with this Windows' cmd.exe. A value that names a file anywhere else is never ours.
// batchPath (may be null) gets the batch file it names.
bool IsOurPendingRemoval(const RecordedValue& value, const InstallPlan& plan, std::wstring* batchPath = nullptr)
{
    std::wstring command;
    const std::wstring system = SystemFolder();
    if (system.empty() || !ReadRegistryText(value.key, value.name, command))
        return false;
    for (int number = 0; number < kRemovalBatchNames; ++number) {
        const RemovalBatch batch{JoinPath(RemovalBatchFolder(plan.installFolder), RemovalBatchName(number)),
                                 plan.installFolder, value.key, value.name};
        if (EqualsNoCase(command, RemovalCommand(batch, system))) {
            if (batchPath)
                *batchPath = batch.path;
            return true;
        }
    }
    return false;
}

// Writes the batch file that removes the uninstaller and what is left of the install folder, once
// the uninstaller has ended, started by StartRemovalBatch, or by the RunOnce value written for it
// at the next start: a new file that only administrators may change, beside the install folder,
// under a name nothing else has there.
Reason WriteRemovalBatch(const InstallPlan& plan, const InstallRecord& left, const SetupConfig& config,
                         const WindowsFlags& flags, RemovalBatch& batch)
{
    const std::wstring uninstall = FileNameOfPath(plan.uninstallFolder);
    std::vector<std::wstring> files;
    for (const RecordedFile& file : left.files) {  // the uninstaller's files, by the plan's paths
        const std::wstring name = FileNameOfPath(file.path);
        if (!EqualsNoCase(name, L"setup.exe"))
            files.push_back(JoinPath(uninstall, name));
    }
    files.push_back(JoinPath(uninstall, kInstallRecordName));
    const RecordedValue pending = PendingRemoval(config, flags);
    const std::string text =
        UninstallBatchText(JoinPath(uninstall, L"setup.exe"), files, {uninstall, L""}, L"HKLM\\" + pending.key);
    const std::wstring folder = RemovalBatchFolder(plan.installFolder);
    for (int number = 0; number < kRemovalBatchNames && batch.path.empty(); ++number) {
        const std::wstring path = JoinPath(folder, RemovalBatchName(number));
        switch (WriteNewAdminOnlyFile(path, text)) {
        case NewFile::written:
            batch.path = path;
            break;
        case NewFile::taken:
            break;
        case NewFile::failed:
            return {ReasonKind::cannotWrite, path};
        }
    }
    if (batch.path.empty())
        return {ReasonKind::cannotWrite, JoinPath(folder, kUninstallBatchName)};
    batch.installFolder = plan.installFolder;
    // The fallback, never in the place of another's RunOnce value of the same name, nor longer than
    // Windows runs from RunOnce: a command cut short would do something else.
    RemovalBatch planned = batch;
    planned.runOnceKey = pending.key;
    planned.runOnceName = pending.name;
    const std::wstring system = SystemFolder();
    const std::wstring command = RemovalCommand(planned, system);
    if (!system.empty() && command.size() <= kMaxRunOnceCommandLength &&
        (!RegistryValuePresent(pending.key, pending.name) || IsOurPendingRemoval(pending, plan))) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, pending.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                            nullptr, &key, nullptr) == ERROR_SUCCESS) {
            if (SetRegistryText(key, pending.name, command))
                batch = planned;
            RegCloseKey(key);
        }
    }
    return {};
}

// An install or uninstall in the folder takes over what an earlier uninstall left there: a removal
// still pending for the next start would delete the uninstaller and its record, whatever they list
// by then (an uninstall that ends with a removal of its own writes it anew). Deletes its RunOnce
// value (undo, may be null, keeps it for an install's undo) and returns the path of its batch file,
// for the caller to delete once the value can no longer be given back; empty when none is pending.
std::wstring CancelPendingRemoval(const InstallPlan& plan, const SetupConfig& config, const WindowsFlags& flags,
                                  Undo* undo)
{
    const RecordedValue pending = PendingRemoval(config, flags);
    std::wstring batchPath;
    if (!IsOurPendingRemoval(pending, plan, &batchPath))
        return {};
    if (undo)
        undo->SaveValue(pending.key, pending.name);
    DeleteValue(pending);
    return batchPath;
}

}  // namespace

std::string UninstallBatchText(const std::wstring& uninstaller, const std::vector<std::wstring>& files,
                               const std::vector<std::wstring>& folders, const std::wstring& runOnceKey)
{
    const std::wstring variable = L"DUOVAULT_INSTALL_FOLDER";
    const std::wstring folder = L"%" + variable + L"%";
    const std::wstring system = L"%DUOVAULT_SYSTEM_FOLDER%";
    const auto quoted = [&](const std::wstring& relative) {
        return L"\"" + (relative.empty() ? folder : folder + L"\\" + relative) + L"\"";
    };
    // Without delayed expansion a "!" of a name is no variable; without the folder nothing is removed,
    // without the system folder nothing is started.
    std::vector<std::wstring> lines = {L"@echo off", L"setlocal EnableExtensions DisableDelayedExpansion",
                                       L"set \"" + variable + L"=%~1\"",
                                       L"set \"DUOVAULT_SYSTEM_FOLDER=%~3\"",
                                       L"IF NOT DEFINED " + variable + L" GOTO GIVE_UP",
                                       L"IF NOT DEFINED DUOVAULT_SYSTEM_FOLDER GOTO GIVE_UP",
                                       L":DEL_DIR", L"del /f " + quoted(uninstaller) + L" 2>nul",
                                       // The uninstaller still runs while it cannot be deleted: what it
                                       // needs to run again stays until then, however long it runs.
                                       L"IF EXIST " + quoted(uninstaller) + L" GOTO WAIT"};
    for (const std::wstring& file : files)
        lines.push_back(L"del /f " + quoted(file) + L" 2>nul");
    // Only an empty folder goes: what the main program or the user keep there stays, with it.
    for (const std::wstring& relative : folders)
        lines.push_back(L"rd " + quoted(relative) + L" 2>nul");
    // Done: nothing is left for the next start to do.
    lines.push_back(L"IF NOT \"%~2\"==\"\" \"" + system + L"\\reg.exe\" delete \"" + runOnceKey +
                    L"\" /v \"%~2\" /f >nul 2>&1");
    // One line: cmd has read it whole before the batch file deletes itself.
    lines.push_back(L"del \"%~f0\" & GOTO :EOF");
    const std::wstring tail[] = {
        L":WAIT",
        L"\"" + system + L"\\ping.exe\" -n 2 127.0.0.1 >nul",
        L"GOTO DEL_DIR",
        L":GIVE_UP",
        L"del \"%~f0\"",
    };
    lines.insert(lines.end(), std::begin(tail), std::end(tail));
    std::string text;
    for (const std::wstring& line : lines) {
        for (const wchar_t c : line)
            text.push_back(c < 0x80 ? static_cast<char>(c) : '?');  // names come in as arguments alone
        text += "\r\n";
    }
    return text;
}

std::wstring RemovalArguments(const RemovalBatch& batch, const std::wstring& systemFolder)
{
    // With /s cmd takes away the outer quotes alone, whatever stands between them.
    return L"/d /s /c \"\"" + batch.path + L"\" \"" + batch.installFolder + L"\" \"" + batch.runOnceName + L"\" \"" +
           systemFolder + L"\"\"";
}

std::wstring RemovalCommand(const RemovalBatch& batch, const std::wstring& systemFolder)
{
    return L"\"" + JoinPath(systemFolder, L"cmd.exe") + L"\" " + RemovalArguments(batch, systemFolder);
}

std::wstring UninstallerParentFolder(const std::wstring& sourceFolder)
{
    const std::wstring folder = WithoutTrailingBackslash(sourceFolder);
    if (!EqualsNoCase(FileNameOfPath(folder), L"Uninstall") || folder.find(L'\\') == std::wstring::npos)
        return {};
    return GetDirectoryOfPath(folder);
}

std::wstring InstallFolderForUninstall(const std::wstring& sourceFolder, const SetupConfig& config,
                                       const std::wstring& windowsDirectory)
{
    const std::wstring parent = UninstallerParentFolder(sourceFolder);
    if (parent.empty())
        return config.installFolder;
    // An install always makes <Windows drive>\<a Program Files name>\<APPFolderName>; whichever
    // language and Windows version chose the name then, the folder must have that form now.
    const std::wstring installed = WithoutTrailingBackslash(parent);
    const std::wstring root = GetDirectoryOfPath(windowsDirectory);
    for (const wchar_t* programFiles : kProgramFilesNames) {
        if (EqualsNoCase(installed, root + programFiles + L'\\' + config.appFolderName))
            return installed;
    }
    return {};
}

HANDLE RunProgram(const std::wstring& program, const std::wstring& arguments, bool show,
                  const std::wstring& workingFolder)
{
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = show ? SW_SHOWNORMAL : SW_HIDE;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), writable.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                        workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &process))
        return nullptr;
    CloseHandle(process.hThread);
    return process.hProcess;
}

bool CloseRunningMainProgram(const std::wstring& appName)
{
    const HWND window = FindWindowW(L"QWidget", appName.c_str());
    if (!window)
        return true;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    HANDLE process = processId != GetCurrentProcessId() ? OpenProcess(SYNCHRONIZE, FALSE, processId) : nullptr;

    // A hung window must not hang the installer: the message and the wait are both bounded.
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kCloseWaitMs, &result);
    bool gone = false;
    for (DWORD waited = 0; !gone && waited < kCloseWaitMs; waited += kClosePollMs) {
        gone = !IsWindow(window) || (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0);
        if (!gone)
            Sleep(kClosePollMs);
    }
    if (process)
        CloseHandle(process);
    return gone;
}

SetupConfig ReadUninstallConfig(const std::wstring& sourceFolder, bool branding, const WindowsFlags& flags)
{
    SetupConfig config = ReadSetupConfig(sourceFolder, branding, flags);
    if (IsPlainName(config.appFolderName))
        config.installFolder = InstallFolderForUninstall(sourceFolder, config, WindowsDirectory());
    return config;
}

EngineStatus InstallPackage(const std::wstring& sourceFolder, const SetupConfig& config, const EngineOptions& options,
                            Reason* reason)
{
    // Every check comes before the first write.
    if (Reason why = CheckNames(config))
        return Ended(EngineStatus::refused, why, reason);
    const InstallPlan plan = PlanInstall(sourceFolder, config, options.flags);
    if (Reason why = CheckCodePage(config, plan))
        return Ended(EngineStatus::refused, why, reason);
    // Each path of this plan is in the plan of everything, whose paths an uninstall looks for: one
    // check covers both.
    const InstallPlan everything = PlanEverything(config, options.flags);
    if (Reason why = CheckPaths(everything))
        return Ended(EngineStatus::refused, why, reason);
    InstallRecord earlier;
    const RecordState earlierState = ReadInstallRecord(plan.recordPath, earlier);
    if (Reason why = CheckClaims(plan, config, options.flags, earlierState, earlier))
        return Ended(EngineStatus::refused, why, reason);
    const bool legacy = earlierState == RecordState::missing &&
                        (HasOurUninstallEntry(config, options.flags) ||
                         IsLeftOverOfOurUninstall(plan.installFolder, config));
    // A package that lacks a file fails before anything is written.
    InstallRecord record;
    std::vector<RecordedFile> replaced;
    if (Reason why = RecordInstall(plan, everything, config, options.flags, earlierState, earlier, legacy, record,
                                   replaced))
        return Ended(EngineStatus::failed, why, reason);
    if (Reason why = CarryOutInstall(plan, record, replaced, config, options))
        return Ended(EngineStatus::failed, why, reason);
    return EngineStatus::ok;
}

EngineStatus UninstallPackage(const SetupConfig& config, const EngineOptions& options, Reason* reason,
                              RemovalBatch* removal)
{
    if (Reason why = CheckNames(config))
        return Ended(EngineStatus::refused, why, reason);
    if (config.installFolder.empty())  // an uninstaller in a folder that no install made
        return Ended(EngineStatus::refused, {ReasonKind::noInstallRecord, config.appFolderName}, reason);
    const InstallPlan plan = PlanEverything(config, options.flags);
    if (Reason why = CheckPaths(plan))
        return Ended(EngineStatus::refused, why, reason);
    // Through a link in the place of a folder of ours, deletions would reach another's folder.
    if (Reason why = CheckFolders(plan))
        return Ended(EngineStatus::refused, why, reason);
    InstallRecord record;
    switch (ReadInstallRecord(plan.recordPath, record)) {
    case RecordState::intact:
        break;
    case RecordState::damaged:  // what it lists can no longer be trusted whole: nothing is deleted
        return Ended(EngineStatus::refused, {ReasonKind::damagedRecord, plan.recordPath}, reason);
    case RecordState::missing:
    case RecordState::foreign:
    default:
        return Ended(EngineStatus::refused, {ReasonKind::noInstallRecord, plan.installFolder}, reason);
    }

    StopInstalledCopy(JoinPath(plan.installFolder, kServiceInstallerName), config, options);
    const std::wstring cancelledBatch = CancelPendingRemoval(plan, config, options.flags, nullptr);
    if (!cancelledBatch.empty())
        RemoveFileIfPresent(cancelledBatch);
    // What stays of ours, for the record: the uninstaller, which cannot delete itself, and what
    // could not be removed (a later uninstall or reinstall takes it on).
    InstallRecord left;
    left.stampBefore = record.stampBefore;
    std::vector<std::wstring> notRemoved;
    for (const std::wstring& folder : plan.Folders())
        RemoveTemporaryFiles(folder, notRemoved);
    // The way to the next removal and what tells it the edition go last, once nothing else of ours
    // stays: the uninstall entry, the Start-menu link to the uninstaller, the branded bitmap.
    const std::wstring uninstaller = JoinPath(plan.uninstallFolder, L"setup.exe");
    const std::wstring editionMark = JoinPath(plan.installFolder, L"RaidAPTitle.bmp");
    std::vector<RecordedValue> entries;
    std::vector<RecordedLink> uninstallLinks;
    std::vector<RecordedFile> marks;
    std::vector<std::wstring> seen;
    for (const RecordedFile& file : record.files) {
        // Only a file that an install of ours writes, and only while it is as written.
        const std::wstring place = PlaceOfRecordedFile(file.path, plan, config, options.flags);
        if (place.empty() || std::any_of(seen.begin(), seen.end(), [&](const std::wstring& other) {
                return EqualsNoCase(other, place);
            }))
            continue;
        seen.push_back(place);
        std::vector<RecordedFile> versions = record.Files(file.path);
        for (RecordedFile& version : versions)
            version.path = place;
        RecordedFile ours;
        switch (MatchRecorded(place, versions, &ours)) {
        case FileMatch::asRecorded:
            break;
        case FileMatch::unreadable:  // it cannot be told from a file of ours: it stays ours, listed
            left.files.insert(left.files.end(), versions.begin(), versions.end());
            notRemoved.push_back(place);
            continue;
        default:  // gone, or another's now
            continue;
        }
        if (plan.IsUninstallerFile(place)) {
            left.files.push_back(ours);
        } else if (EqualsNoCase(place, editionMark)) {
            marks.push_back(ours);
        } else if (!RemoveFileIfPresent(place)) {
            left.files.push_back(ours);
            notRemoved.push_back(place);
        }
    }
    // The main program's date-time stamp goes with it, unless it was there before the install.
    const std::wstring stamp = JoinPath(plan.installFolder, L"RK.cfg");
    if (record.stampBefore == StampBefore::absent && !IsLink(stamp) && !RemoveFileIfPresent(stamp))
        notRemoved.push_back(stamp);
    for (const RecordedValue& value : record.values) {
        if (!IsOurValueAsRecorded(value, plan, config, options.flags))
            continue;
        if (value.name.empty()) {
            entries.push_back(value);
        } else if (!DeleteValue(value)) {
            left.values.push_back(value);
            notRemoved.push_back(MachineKey(value.key, value.name));
        }
    }
    // The Start-menu folders of our links go where they are left empty, this install's too.
    std::vector<std::wstring> linkFolders;
    if (!plan.programsFolder.empty())
        linkFolders.push_back(JoinPath(plan.programsFolder, L""));
    // A link that Windows refuses to delete (this user may not) is reported and stays listed, but
    // does not keep the way to the next removal: no later run could do better.
    std::vector<std::wstring> refused;
    for (const RecordedLink& link : record.links) {
        RecordedLink now;
        const LinkState state = LinkStateOf(link, config, options.flags, now);
        if (state == LinkState::missing || state == LinkState::other)
            continue;
        linkFolders.push_back(GetDirectoryOfPath(link.path));
        if (state == LinkState::unreadable) {  // another program holds it
            left.links.push_back(link);
            notRemoved.push_back(link.path);
            continue;
        }
        if (EqualsNoCase(now.target, uninstaller)) {
            uninstallLinks.push_back(now);
            continue;
        }
        switch (RemoveFile(link.path)) {
        case Removal::done:
            break;
        case Removal::inUse:
            left.links.push_back(now);
            notRemoved.push_back(link.path);
            break;
        case Removal::refused:
            left.links.push_back(now);
            refused.push_back(link.path);
            break;
        }
    }
    // Only when nothing else stays, and each only after the one before it went.
    bool removeWayBack = notRemoved.empty();
    const auto removedLast = [&](const std::function<bool()>& remove, const std::wstring& what) {
        if (removeWayBack && remove())
            return true;
        if (removeWayBack)
            notRemoved.push_back(what);
        removeWayBack = false;
        return false;
    };
    for (const RecordedValue& entry : entries) {
        if (!removedLast([&] { return DeleteValue(entry); }, MachineKey(entry.key)))
            left.values.push_back(entry);
    }
    for (const RecordedLink& link : uninstallLinks) {
        if (!removedLast([&] { return RemoveFileIfPresent(link.path); }, link.path))
            left.links.push_back(link);
    }
    for (const RecordedFile& mark : marks) {
        if (!removedLast([&] { return RemoveFileIfPresent(mark.path); }, mark.path))
            left.files.push_back(mark);
    }
    // Never the desktop: only a folder of the common programs folder.
    const std::wstring programs = CommonProgramsFolder();
    for (const std::wstring& folder : linkFolders) {
        if (!programs.empty() && EqualsNoCase(GetDirectoryOfPath(WithoutTrailingBackslash(folder)), JoinPath(programs, L"")))
            RemoveDirectoryW(folder.c_str());  // only an empty folder goes
    }

    if (!WriteInstallRecord(plan.recordPath, left))
        return Ended(EngineStatus::failed, {ReasonKind::cannotWrite, plan.recordPath}, reason);
    if (!notRemoved.empty()) {
        // The uninstaller and its record stay with what could not be removed.
        const Reason why{ReasonKind::notRemoved, notRemoved.front(), {notRemoved.begin() + 1, notRemoved.end()}};
        return Ended(EngineStatus::failed, why, reason);
    }
    if (config.deleteAppFolder) {
        RemovalBatch written;
        if (Reason why = WriteRemovalBatch(plan, left, config, options.flags, written))
            return Ended(EngineStatus::failed, why, reason);
        if (removal)
            *removal = written;
    }
    if (!refused.empty()) {
        const Reason why{ReasonKind::removalRefused, refused.front(), {refused.begin() + 1, refused.end()}};
        return Ended(EngineStatus::failed, why, reason);
    }
    return EngineStatus::ok;
}

bool StartRemovalBatch(const RemovalBatch& batch)
{
    if (batch.path.empty())
        return true;
    // cmd.exe itself, as the RunOnce value starts it: never through what a user may associate with
    // a batch file. Its working folder is the system folder, outside every folder it removes.
    const std::wstring system = SystemFolder();
    HANDLE process = system.empty()
                         ? nullptr
                         : RunProgram(JoinPath(system, L"cmd.exe"), RemovalArguments(batch, system), false, system);
    if (!process)
        return false;
    CloseHandle(process);
    return true;
}

HANDLE LaunchApplication(const std::wstring& sourceFolder, const SetupConfig* config, bool branding,
                         const WindowsFlags& flags)
{
    const SetupConfig read = config ? SetupConfig() : ReadSetupConfig(sourceFolder, branding, flags);
    const SetupConfig& settings = config ? *config : read;
    if (CheckNames(settings) || settings.installFolder.empty())
        return nullptr;
    ReleaseInstanceLock();
    return RunProgram(JoinPath(settings.installFolder, settings.appFileName), std::wstring(), true);
}

EngineStatus SilentInstall(const std::wstring& sourceFolder, bool branding, const WindowsFlags& flags, Reason* reason)
{
    const SetupConfig config = ReadSetupConfig(sourceFolder, branding, flags);
    EngineOptions options;
    options.flags = flags;
    options.showMessages = false;
    const EngineStatus status = InstallPackage(sourceFolder, config, options, reason);
    if (status != EngineStatus::ok || !config.launchInSilentMode)
        return status;
    HANDLE process = LaunchApplication(sourceFolder, &config, branding, flags);
    if (!process)
        return Ended(EngineStatus::failed,
                     {ReasonKind::notStarted, JoinPath(config.installFolder, config.appFileName)}, reason);
    CloseHandle(process);
    return EngineStatus::ok;
}

}  // namespace setup
