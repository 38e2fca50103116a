#include "scan.h"

#include "checksum.h"
#include "devicelock.h"
#include "devicestate.h"
#include "events.h"
#include "queries.h"
#include "sectorguard.h"
#include "transport.h"

#include <algorithm>
#include <cstring>
#include <vector>

// ---- back to a fresh process ---------------------------------------------

void ResetDeviceLayer()
{
    DeviceLayerLock hold;
    DeviceState() = DeviceLayerState{};
    ForgetKeptSectors();
}

// ---- helpers ---------------------------------------------------------------

namespace {

constexpr uint8_t kClearAllEvents[12] = {CommandGroup(CMD_CLEAR_EVENTS), CommandCode(CMD_CLEAR_EVENTS),
                                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

bool setControllerId(DriveHandle drive, uint32_t lba, uint16_t id)
{
    const uint8_t block[4] = {CommandGroup(CMD_SET_CONTROLLER_ID), CommandCode(CMD_SET_CONTROLLER_ID),
                              static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
    uint8_t reply[512];
    return SendCommandAt(drive, lba, block, sizeof block, reply, sizeof reply);
}

bool clearEvents(DriveHandle drive, uint32_t lba)
{
    uint8_t reply[512];
    return SendCommandAt(drive, lba, kClearAllEvents, sizeof kClearAllEvents, reply, sizeof reply);
}

bool queryInfo(DriveHandle drive, uint32_t lba, uint8_t info[kControllerInfoPayload])
{
    return QueryControllerInfo(drive, lba, CurrentTag(), info);
}

int slotHolding(const DeviceLayerState &s, uint16_t id)
{
    for (int i = 0; i < s.controllerCount; ++i)
        if (s.controllers[i].controllerId == id)
            return i;
    return -1;
}

bool isUnrecorded(const DeviceLayerState &s, uint16_t id)
{
    return std::find(s.unrecordedIds, s.unrecordedIds + s.unrecordedCount, id) !=
           s.unrecordedIds + s.unrecordedCount;
}

void recordPath(DeviceLayerState &s, int slot, const WakeTarget &t, const DRIVE_IDENTITY &identity)
{
    const uint32_t lba = t.lba;
    const int number = t.number;
    s.slotIdentities[slot] = identity;
    s.slotDrives[slot] = t.drive;
    s.slotDrives[slot]->keepWriteAccess();
    const std::string &path = osdrive::DevicePath(number);
    CONTROLLER_PATH &p = s.paths[slot];
    p = CONTROLLER_PATH{};
    p.commandLba = static_cast<int32_t>(lba);
    p.slotIndex = slot;
    std::strncpy(p.devicePath, path.c_str(), sizeof p.devicePath - 1);
    CONTROLLER_INFO &c = s.controllers[slot];
    std::memset(c.devicePath, 0, sizeof c.devicePath);
    std::strncpy(c.devicePath, path.c_str(), sizeof c.devicePath - 1);
}

void recordNewSlot(DeviceLayerState &s, uint16_t id, const WakeTarget &t, const DRIVE_IDENTITY &identity)
{
    const int slot = s.controllerCount++;
    s.controllers[slot] = CONTROLLER_INFO{};
    s.controllers[slot].controllerId = id;
    s.controllers[slot].marker = 0xFF;
    recordPath(s, slot, t, identity);
}

// Moves slot `from` to slot `to` (to <= from): its path, record and identity.
void moveSlot(DeviceLayerState &s, int from, int to)
{
    if (from == to)
        return;
    s.paths[to] = s.paths[from];
    s.paths[to].slotIndex = to;
    s.controllers[to] = s.controllers[from];
    s.slotIdentities[to] = s.slotIdentities[from];
    s.slotDrives[to] = std::move(s.slotDrives[from]);
}

// A baseline that a scan may give back to a controller it finds.
struct OldBaseline {
    CONTROLLER_INFO record;
    int slot;        // its slot in the last scan; -1 for a retired one
    bool unsettled;  // news not yet reported
    bool taken = false;
};

// Pairs each controller of this scan with its old baseline. The ID that a
// controller answered with before this scan renumbered it names the baseline
// of the last scan (this process gives an ID once, but a configuration's
// preset goes to the first controller that needs an ID: while the configured
// controller is out of reach, another may be given its ID, so an ID that two
// controllers answered with names neither's). A controller without such an
// ID takes the old baseline that shares the most disks with its record (ties
// go to its own slot, then to the lower indexes); one that shares no disk
// goes to none, and no old baseline goes to two controllers. `match[i]` is an
// index into `old`, or -1.
void matchBaselines(const CONTROLLER_INFO *records, const uint16_t *formerIds, int count,
                    std::vector<OldBaseline> &old, int match[kMaxControllers])
{
    std::fill(match, match + kMaxControllers, -1);
    for (int i = 0; i < count; ++i) {
        if (formerIds[i] == 0 || std::count(formerIds, formerIds + count, formerIds[i]) > 1)
            continue;
        for (int j = 0; j < static_cast<int>(old.size()); ++j)
            if (!old[j].taken && old[j].record.controllerId == formerIds[i]) {
                match[i] = j;
                old[j].taken = true;
                break;
            }
    }
    for (;;) {
        int bestI = -1, bestJ = -1, bestShared = 0;
        bool bestSameSlot = false;
        for (int i = 0; i < count; ++i) {
            if (match[i] >= 0)
                continue;
            for (int j = 0; j < static_cast<int>(old.size()); ++j) {
                if (old[j].taken)
                    continue;
                const int shared = SharedDiskCount(records[i], old[j].record);
                const bool sameSlot = old[j].slot == i;
                if (shared > bestShared || (shared == bestShared && shared > 0 && sameSlot && !bestSameSlot)) {
                    bestI = i;
                    bestJ = j;
                    bestShared = shared;
                    bestSameSlot = sameSlot;
                }
            }
        }
        if (bestI < 0)
            return;
        match[bestI] = bestJ;
        old[bestJ].taken = true;
    }
}

}  // namespace

// ---- the scan --------------------------------------------------------------

namespace {

// What one scan keeps between its steps.
struct ScanWork {
    bool firstScan = false;
    // Every baseline the scan may hand back: the last scan's, then those of
    // controllers that earlier scans lost sight of.
    std::vector<OldBaseline> old;
    // The drives that reached a controller before, with how many scans have
    // missed them since.
    std::vector<std::pair<DRIVE_IDENTITY, int>> formerDrives;
    uint16_t formerIdOfDrive[osdrive::kMaxDrives] = {};  // the ID each drive answered before the reset
    uint16_t formerIds[kMaxControllers] = {};            // the same, by the slot the drive went to
    bool answeredReset[osdrive::kMaxDrives] = {};        // the drive answered the reset pass
    bool answered[osdrive::kMaxDrives] = {};             // the drive answered the numbering pass
    std::vector<WakeTarget> targets;                     // the drives both passes wake
};

ScanWork startScan(DeviceLayerState &s)
{
    ScanWork w;
    w.firstScan = s.scansDone == 0;
    for (int i = 0; i < s.controllerCount; ++i) {
        w.old.push_back({s.baselines[i], i, s.unsettled[i]});
        w.formerDrives.push_back({s.slotIdentities[i], 0});
    }
    for (int r = 0; r < s.retiredCount; ++r)
        w.old.push_back({s.retired[r], -1, true});
    for (int k = 0; k < s.silentCount; ++k)
        w.formerDrives.push_back({s.silentDrives[k], s.silentScans[k]});
    // A controller just configured may present other drives than its slot
    // names: the one it answered through after the commit counts as well.
    if (s.configuredDrive.valid)
        w.formerDrives.push_back({s.configuredDrive, 0});
    s.configuredDrive = DRIVE_IDENTITY{};

    std::memset(s.controllers, 0, sizeof s.controllers);
    std::memset(s.paths, 0, sizeof s.paths);
    std::memset(s.slotIdentities, 0, sizeof s.slotIdentities);
    for (auto &drive : s.slotDrives)
        drive.reset();
    s.controllerCount = 0;
    s.unrecordedCount = 0;
    s.rescanWanted = false;
    s.rescanAsked = false;
    s.failureCounted = false;
    return w;
}

// Reset pass: no controller keeps an ID. The ID each drive answered with
// before tells later which old baseline is its controller's.
void resetPass(ScanWork &w)
{
    for (WakeTarget &t : w.targets)
        WakeAndRun(t, [&](DriveHandle d, uint32_t lba) {
            uint8_t info[kControllerInfoPayload];
            if (!w.firstScan && queryInfo(d, lba, info)) {
                w.formerIdOfDrive[t.number] = PayloadControllerId(info);
                w.answeredReset[t.number] = true;
            }
            if (setControllerId(d, lba, 0))
                w.answeredReset[t.number] = true;
        });
}

// Records a controller met on drive `n` for the first time in this scan.
void recordController(DeviceLayerState &s, ScanWork &w, uint16_t id, const WakeTarget &t,
                      const DRIVE_IDENTITY &identity)
{
    if (s.controllerCount < kMaxControllers) {
        w.formerIds[s.controllerCount] = w.formerIdOfDrive[t.number];
        recordNewSlot(s, id, t, identity);
    } else {
        s.unrecordedIds[s.unrecordedCount++] = id;
    }
}

// Numbering pass, over the drives the reset pass woke. Every drive's
// identity was renewed when the scan looked at the drives, so that the
// change check and the slots' guard compare with what this scan saw.
void numberingPass(DeviceLayerState &s, ScanWork &w)
{
    uint16_t seen[osdrive::kMaxDrives] = {};
    int seenCount = 0;
    for (WakeTarget &t : w.targets) {
        const int n = t.number;
        const DRIVE_IDENTITY identity = s.lastIdentities[n];
        WakeAndRun(t, [&](DriveHandle d, uint32_t lba) {
            uint8_t info[kControllerInfoPayload];
            if (!queryInfo(d, lba, info))
                return;
            w.answered[n] = true;
            uint16_t id = PayloadControllerId(info);
            if (id != 0 && std::find(seen, seen + seenCount, id) != seen + seenCount) {
                // Another drive of a controller met before: the last drive wins.
                const int slot = slotHolding(s, id);
                if (slot >= 0) {
                    recordPath(s, slot, t, identity);
                    if (w.formerIds[slot] == 0)
                        w.formerIds[slot] = w.formerIdOfDrive[n];
                }
            } else if (id != 0) {
                recordController(s, w, id, t, identity);
            } else {
                // The preset is spent on the first controller that needs an
                // ID, whether or not that controller takes it.
                id = s.presetFlag ? s.presetId : s.nextControllerId;
                s.presetFlag = 0;
                if (!setControllerId(d, lba, id)) {
                    s.rescanWanted = true;  // a controller this scan could not number
                    return;
                }
                ++s.nextControllerId;
                recordController(s, w, id, t, identity);
            }
            seen[seenCount++] = id;
        });
        // A controller that answered the reset pass and then went silent is
        // one this scan could not ask: the next change check asks again.
        if (w.answeredReset[n] && !w.answered[n])
            s.rescanWanted = true;
    }
    s.changePending = false;
    std::memcpy(s.newIdentities, s.lastIdentities, sizeof s.newIdentities);
}

// A drive that reached a controller before and is there but did not answer is
// a controller this scan could not ask: a few more scans ask again.
void noteSilentDrives(DeviceLayerState &s, const ScanWork &w)
{
    s.silentCount = 0;
    for (const auto &[former, scans] : w.formerDrives) {
        if (!former.valid || scans >= DeviceLayerState::kSilentScans)
            continue;
        auto sameDrive = [&](const DRIVE_IDENTITY &d) {
            return d.valid && std::memcmp(d.identity, former.identity, sizeof d.identity) == 0;
        };
        bool silent = false;
        for (int n = 0; n < osdrive::kMaxDrives; ++n)
            silent = silent || (!w.answered[n] && sameDrive(s.lastIdentities[n]));
        if (silent && std::none_of(s.silentDrives, s.silentDrives + s.silentCount, sameDrive)) {
            s.silentDrives[s.silentCount] = former;
            s.silentScans[s.silentCount++] = scans + 1;
            s.rescanWanted = true;
        }
    }
}

// Reads every recorded controller's record. A controller whose record cannot
// be read is left out of this scan (an all-zero record would pass for one
// without disks), and the next change check asks for another scan.
void readRecords(DeviceLayerState &s, ScanWork &w)
{
    int kept = 0;
    for (int i = 0; i < s.controllerCount; ++i) {
        CONTROLLER_INFO record{};
        if (!GetControllerInfo(i, &record)) {
            s.rescanWanted = true;
            continue;
        }
        moveSlot(s, i, kept);
        w.formerIds[kept] = w.formerIds[i];
        s.controllers[kept] = record;
        ++kept;
    }
    for (int i = kept; i < s.controllerCount; ++i) {
        s.paths[i] = CONTROLLER_PATH{};
        s.controllers[i] = CONTROLLER_INFO{};
        s.slotIdentities[i] = DRIVE_IDENTITY{};
        s.slotDrives[i].reset();
    }
    s.controllerCount = kept;
}

// Baselines. The first scan acknowledges what was pending before the program
// started and takes every record as its baseline. Later, a controller takes
// back its old baseline when there is news to compare with it: change events
// pending, news not yet reported, a controller that was out of sight, or one
// that cannot tell. Otherwise its record is its baseline. Old baselines that
// nobody took back wait for their controller's return.
void layBaselines(DeviceLayerState &s, ScanWork &w)
{
    int match[kMaxControllers];
    matchBaselines(s.controllers, w.formerIds, s.controllerCount, w.old, match);
    for (int i = 0; i < s.controllerCount; ++i) {
        s.baselines[i] = s.controllers[i];
        s.unsettled[i] = false;
        uint32_t lba = 0;
        auto drive = OpenControllerSlot(i, &lba);
        if (w.firstScan) {
            if (drive)
                clearEvents(drive.get(), lba);
            continue;
        }
        if (match[i] < 0)
            continue;  // a controller not seen before: its record is its baseline
        const OldBaseline &was = w.old[match[i]];
        uint8_t info[kControllerInfoPayload];
        const bool told = drive && queryInfo(drive.get(), lba, info);
        if (!told || PayloadHasChangeEvents(info) || was.unsettled || was.slot < 0) {
            s.baselines[i] = was.record;
            s.unsettled[i] = !told || was.unsettled || was.slot < 0;
        }
        s.baselines[i].controllerId = s.controllers[i].controllerId;
        std::memcpy(s.baselines[i].devicePath, s.controllers[i].devicePath, sizeof s.baselines[i].devicePath);
    }

    std::memset(s.retired, 0, sizeof s.retired);
    s.retiredCount = 0;
    for (const OldBaseline &b : w.old)
        if (!b.taken && s.retiredCount < DeviceLayerState::kRetiredBaselines)
            s.retired[s.retiredCount++] = b.record;
}

}  // namespace

int ScanControllers(CONTROLLER_INFO out[kMaxControllers])
{
    DeviceLayerLock hold;
    osdrive::RefreshDrives();
    DeviceLayerState &s = DeviceState();
    ScanWork work = startScan(s);
    BuildChecksumTable();
    PutBackKeptSectors();
    // Both passes wake the same drives: one look at every drive, and one
    // journal write for all of them.
    bool journalled = false;
    work.targets = JournalledDrivesToWake(s.lastIdentities, &journalled);
    if (!journalled)
        s.rescanWanted = true;  // nothing could be asked: try again at the next check
    resetPass(work);
    numberingPass(s, work);
    work.targets.clear();
    EndOfWakes();
    noteSilentDrives(s, work);
    readRecords(s, work);
    layBaselines(s, work);
    std::memcpy(out, s.controllers, sizeof s.controllers);
    ++s.scansDone;
    s.lastScanAt = DeviceClockMs();
    return s.controllerCount;
}

// ---- the change check ------------------------------------------------------

namespace {

// How long after a scan that left something out, the `failedScans`-th in a
// row, the change check asks for the next one: the first few at once (a
// controller busy for a moment), then after 30 s, doubling up to 5 minutes.
int64_t rescanPauseMs(int failedScans)
{
    constexpr int kQuickRetries = 3;
    constexpr int64_t kFirstPause = 30 * 1000, kLongestPause = 5 * 60 * 1000;
    if (failedScans <= kQuickRetries)
        return 0;
    int64_t pause = kFirstPause;
    for (int k = kQuickRetries + 1; k < failedScans && pause < kLongestPause; ++k)
        pause *= 2;
    return std::min(pause, kLongestPause);
}

// Whether the scan that left something out is to be tried again now.
bool retryDue(DeviceLayerState &s)
{
    if (!s.rescanWanted) {
        s.failedScans = 0;
        return false;
    }
    if (!s.failureCounted) {
        ++s.failedScans;
        s.failureCounted = true;
    }
    return DeviceClockMs() - s.lastScanAt >= rescanPauseMs(s.failedScans);
}

}  // namespace

bool CheckControllerChange()
{
    DeviceLayerLock hold;
    osdrive::RefreshDrives();
    DeviceLayerState &s = DeviceState();
    std::memset(s.newIdentities, 0, sizeof s.newIdentities);
    for (int n = 0; n < osdrive::kMaxDrives; ++n) {
        auto drive = osdrive::OpenPhysicalDrive(n);
        IdentifyInto(s.newIdentities[n], n, drive.get());
    }
    for (int n = 0; n < osdrive::kMaxDrives && !s.changePending; ++n) {
        const DRIVE_IDENTITY &was = s.lastIdentities[n];
        const DRIVE_IDENTITY &now = s.newIdentities[n];
        if (!was.valid && !now.valid)
            continue;
        if (std::memcmp(was.identity, now.identity, sizeof was.identity) != 0 ||
            std::memcmp(was.devicePath, now.devicePath, sizeof was.devicePath) != 0)
            s.changePending = true;
    }
    std::memcpy(s.lastIdentities, s.newIdentities, sizeof s.lastIdentities);
    ++s.checksDone;
    PutBackKeptSectors();
    const bool retry = retryDue(s);
    if (retry || s.rescanAsked) {
        s.changePending = true;  // the last scan left a controller out, or the service asks
        return true;
    }
    if (!s.changePending)
        return false;

    uint16_t seen[osdrive::kMaxDrives] = {};
    int seenCount = 0;
    int answeredBy[osdrive::kMaxDrives];  // the ID each drive answered with, -1 for none
    std::fill(answeredBy, answeredBy + osdrive::kMaxDrives, -1);
    for (WakeTarget &t : JournalledDrivesToWake())
        WakeAndRun(t, [&](DriveHandle d, uint32_t lba) {
            uint8_t info[kControllerInfoPayload];
            if (queryInfo(d, lba, info)) {
                seen[seenCount++] = PayloadControllerId(info);
                answeredBy[t.number] = PayloadControllerId(info);
            }
        });
    EndOfWakes();

    bool changed = seenCount == 0 || s.controllerCount == 0;
    for (int k = 0; k < seenCount && !changed; ++k)
        changed = seen[k] == 0 || (slotHolding(s, seen[k]) < 0 && !isUnrecorded(s, seen[k]));
    // A slot's drive that does not open, no longer answers as the slot's
    // controller, or is another drive of it now (the drives were renumbered
    // under it), needs a rescan too: the slot may only be used through the
    // drive it was recorded with.
    for (int i = 0; i < s.controllerCount && !changed; ++i) {
        const int number = osdrive::DriveNumberOfPath(s.paths[i].devicePath);
        changed = number < 0 || answeredBy[number] != s.controllers[i].controllerId ||
                  !SameIdentity(s.newIdentities[number], s.slotIdentities[i]);
    }

    if (!changed)
        s.changePending = false;
    return changed;
}

// ---- the event poll --------------------------------------------------------

bool GetControllerEventStatus(int controller, int *kind)
{
    DeviceLayerLock hold;
    DeviceLayerState &s = DeviceState();
    *kind = 0;
    uint32_t lba = 0;
    auto drive = OpenControllerSlot(controller, &lba);
    if (!drive)
        return false;

    uint8_t info[kControllerInfoPayload] = {};
    if (!queryInfo(drive.get(), lba, info)) {
        // The controller may have gone to sleep or the sector moved: wake it
        // again. What it answers then is not evaluated in this poll. A
        // partition table that cannot be read now moves nothing: the place
        // found before is kept.
        uint32_t now = lba;
        if (LocateCommandSector(drive.get(), &now) && now != lba)
            s.paths[controller].commandLba = static_cast<int32_t>(now);
        const int number = osdrive::DriveNumberOfPath(s.paths[controller].devicePath);
        WakeTarget t;
        if (LookAtDrive(number, drive.shared(), &t, now) && JournalTargets({t}))
            WakeAndRun(t, [&](DriveHandle d, uint32_t at) { (void)queryInfo(d, at, info); });
        EndOfWakes();
        DropSlotDrive(controller);  // opened again, and checked, at the next use
        return false;
    }

    // News that an earlier poll acknowledged but no comparison has reported
    // yet is still pending, whatever the event bits say now.
    bool pending = s.unsettled[controller];
    if (PayloadHasChangeEvents(info)) {
        pending = true;
        *kind = 0;
    } else if (PayloadHasProgressEvents(info) && !pending) {
        pending = true;
        *kind = 1;
    }
    if (!pending)
        return false;
    // From the acknowledgement on, the firmware forgets the news; until a
    // comparison has reported it, the slot remembers it instead. An
    // acknowledgement whose reply is lost may still have been carried out.
    s.unsettled[controller] = true;
    if (!clearEvents(drive.get(), lba))
        return false;
    return true;
}

bool FindControllerRecord(uint16_t id, CONTROLLER_INFO *out, DRIVE_IDENTITY *drive)
{
    DeviceLayerLock hold;
    bool found = false;
    for (WakeTarget &t : JournalledDrivesToWake()) {
        if (found)
            break;
        WakeAndRun(t, [&](DriveHandle d, uint32_t lba) {
            uint8_t info[kControllerInfoPayload];
            if (!queryInfo(d, lba, info) || PayloadControllerId(info) != id)
                return;
            CONTROLLER_INFO record{};
            record.controllerId = id;
            record.marker = 0xFF;
            const std::string path = osdrive::DevicePath(t.number);
            std::strncpy(record.devicePath, path.c_str(), sizeof record.devicePath - 1);
            found = ReadControllerRecord(d, lba, &record);
            if (!found)
                return;
            *out = record;
            if (drive) {
                *drive = DRIVE_IDENTITY{};
                std::strncpy(drive->devicePath, path.c_str(), sizeof drive->devicePath - 1);
                std::memcpy(drive->identity, t.identity, sizeof drive->identity);
                drive->valid = t.identified ? 1 : 0;
            }
        });
    }
    EndOfWakes();
    return found;
}

bool ScanLeftControllersOut()
{
    DeviceLayerLock hold;
    return DeviceState().rescanWanted;
}

void RequestRescan()
{
    DeviceLayerLock hold;
    DeviceState().rescanWanted = true;
}

void RequestRescanAtNextCheck()
{
    DeviceLayerLock hold;
    DeviceState().rescanAsked = true;
}

bool RescanRequested()
{
    DeviceLayerLock hold;
    return DeviceState().rescanAsked;
}

void PresetControllerId(uint16_t id)
{
    DeviceLayerLock hold;
    DeviceState().presetId = id;
    DeviceState().presetFlag = 1;
}
