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

// ---- device-layer state -------------------------------------------------

DeviceLayerState &DeviceState()
{
    static DeviceLayerState state = [] {
        DeviceLayerState s{};
        s.nextControllerId = 10;
        return s;
    }();
    return state;
}

void ResetDeviceLayer()
{
    DeviceLayerLock hold;
    DeviceLayerState &s = DeviceState();
    s = DeviceLayerState{};
    s.nextControllerId = 10;
}

void IdentifyInto(DRIVE_IDENTITY &entry, int number, osdrive::Drive *drive)
{
    entry = DRIVE_IDENTITY{};
    const std::string &path = osdrive::DevicePath(number);
    std::strncpy(entry.devicePath, path.c_str(), sizeof entry.devicePath - 1);
    entry.valid = drive && IdentifyDrive(drive, entry.identity) ? 1 : 0;
}

std::unique_ptr<osdrive::Drive> OpenControllerSlot(int slot, uint32_t *commandLba)
{
    if (slot < 0 || slot >= kMaxControllers)
        return nullptr;
    DeviceLayerState &s = DeviceState();
    // The change check has seen the drives change under the slots; until the
    // rescan it asked for, no slot can be trusted to name its controller.
    if (s.changePending)
        return nullptr;
    const CONTROLLER_PATH &path = s.paths[slot];
    const int number = osdrive::DriveNumberOfPath(path.devicePath);
    if (number < 0)
        return nullptr;
    auto drive = osdrive::OpenPhysicalDrive(number);
    if (!drive)
        return nullptr;
    if (s.scansDone > 0) {
        DRIVE_IDENTITY now;
        IdentifyInto(now, number, drive.get());
        const DRIVE_IDENTITY &seen = s.lastIdentities[number];
        if (now.valid != seen.valid || std::memcmp(now.identity, seen.identity, sizeof now.identity) != 0)
            return nullptr;
    }
    *commandLba = static_cast<uint32_t>(path.commandLba);
    return drive;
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

void recordPath(DeviceLayerState &s, int slot, uint32_t lba, int number)
{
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

void recordNewSlot(DeviceLayerState &s, uint16_t id, uint32_t lba, int number)
{
    const int slot = s.controllerCount++;
    s.controllers[slot] = CONTROLLER_INFO{};
    s.controllers[slot].controllerId = id;
    s.controllers[slot].marker = 0xFF;
    recordPath(s, slot, lba, number);
}

// Wakes drive `number` and runs `commands` on it with its command sector
// saved and written back afterwards. False when the drive does not open or
// its sector cannot be saved (then nothing is written).
template <typename Commands>
bool withWokenDrive(int number, osdrive::Drive *open, Commands commands)
{
    std::unique_ptr<osdrive::Drive> owned;
    if (!open) {
        owned = osdrive::OpenPhysicalDrive(number);
        open = owned.get();
    }
    if (!open)
        return false;
    SavedCommandSector sector(open, number, FindCommandSector(open));
    if (!sector.saved())
        return false;
    sector.wake();
    commands(open, sector.lba());
    return true;
}

// The old baseline of the controller that `record` describes. Slots are
// renumbered by every scan, so slot `slot`'s old baseline may belong to
// another controller (one ahead of it went away): the baseline that shares a
// disk with the record is the controller's own. A controller that shares no
// disk with any old baseline is new here, and its record is its baseline.
CONTROLLER_INFO previousBaseline(const CONTROLLER_INFO &record, const CONTROLLER_INFO previous[kMaxControllers],
                                 int previousCount, int slot)
{
    if (slot < previousCount && SharesDisk(previous[slot], record))
        return previous[slot];
    for (int j = 0; j < previousCount; ++j)
        if (SharesDisk(previous[j], record))
            return previous[j];
    return record;
}

bool identityTablesEmpty(const DeviceLayerState &s)
{
    static const DRIVE_IDENTITY zero[osdrive::kMaxDrives] = {};
    return std::memcmp(s.lastIdentities, zero, sizeof zero) == 0 &&
           std::memcmp(s.newIdentities, zero, sizeof zero) == 0;
}

}  // namespace

// ---- the scan --------------------------------------------------------------

int ScanControllers(CONTROLLER_INFO out[kMaxControllers])
{
    DeviceLayerLock hold;
    osdrive::RefreshDrives();
    DeviceLayerState &s = DeviceState();
    const int previousCount = s.controllerCount;
    CONTROLLER_INFO previous[kMaxControllers];
    std::memcpy(previous, s.baselines, sizeof previous);
    std::memset(s.controllers, 0, sizeof s.controllers);
    std::memset(s.paths, 0, sizeof s.paths);
    s.controllerCount = 0;
    s.unrecordedCount = 0;
    BuildChecksumTable();

    // Reset pass: no controller keeps an ID.
    for (int n = 0; n < osdrive::kMaxDrives; ++n)
        withWokenDrive(n, nullptr, [](DriveHandle d, uint32_t lba) { setControllerId(d, lba, 0); });

    // Numbering pass.
    const bool firstScan = identityTablesEmpty(s);
    uint16_t seen[osdrive::kMaxDrives] = {};
    int seenCount = 0;
    for (int n = 0; n < osdrive::kMaxDrives; ++n) {
        auto drive = osdrive::OpenPhysicalDrive(n);
        if (!drive)
            continue;
        if (firstScan)
            IdentifyInto(s.lastIdentities[n], n, drive.get());
        withWokenDrive(n, drive.get(), [&](DriveHandle d, uint32_t lba) {
            uint8_t info[kControllerInfoPayload];
            if (!queryInfo(d, lba, info))
                return;
            uint16_t id = PayloadControllerId(info);
            if (id != 0 && std::find(seen, seen + seenCount, id) != seen + seenCount) {
                // Another drive of a controller met before: the last drive wins.
                const int slot = slotHolding(s, id);
                if (slot >= 0)
                    recordPath(s, slot, lba, n);
            } else if (id != 0) {
                if (s.controllerCount < kMaxControllers)
                    recordNewSlot(s, id, lba, n);
                else
                    s.unrecordedIds[s.unrecordedCount++] = id;
            } else {
                // The preset is spent on the first controller that needs an
                // ID, whether or not that controller takes it.
                id = s.presetFlag ? s.presetId : s.nextControllerId;
                s.presetFlag = 0;
                if (!setControllerId(d, lba, id))
                    return;
                ++s.nextControllerId;
                if (s.controllerCount < kMaxControllers)
                    recordNewSlot(s, id, lba, n);
                else
                    s.unrecordedIds[s.unrecordedCount++] = id;
            }
            seen[seenCount++] = id;
        });
    }

    s.changePending = false;
    std::memcpy(s.newIdentities, s.lastIdentities, sizeof s.newIdentities);

    // Records and baselines.
    for (int i = 0; i < s.controllerCount; ++i) {
        CONTROLLER_INFO fresh{};
        const bool read = GetControllerInfo(i, &fresh);
        if (read)
            s.controllers[i] = fresh;
        else {
            CONTROLLER_INFO kept{};
            kept.controllerId = s.controllers[i].controllerId;
            kept.marker = 0xFF;
            std::memcpy(kept.devicePath, s.controllers[i].devicePath, sizeof kept.devicePath);
            s.controllers[i] = kept;
        }

        if (s.scansDone == 0)
            s.baselines[i] = CONTROLLER_INFO{};
        uint32_t lba = 0;
        auto drive = OpenControllerSlot(i, &lba);
        if (!drive)
            continue;
        if (s.scansDone == 0) {
            if (!clearEvents(drive.get(), lba))
                continue;
            s.baselines[i] = s.controllers[i];
        } else {
            // Pending change events stay to be reported against the old
            // baseline; so does everything when the controller cannot tell.
            uint8_t info[kControllerInfoPayload];
            if (queryInfo(drive.get(), lba, info) && !PayloadHasChangeEvents(info))
                s.baselines[i] = s.controllers[i];
            else if (read)
                s.baselines[i] = previousBaseline(s.controllers[i], previous, previousCount, i);
        }
        s.baselines[i].controllerId = s.controllers[i].controllerId;
        std::memcpy(s.baselines[i].devicePath, s.controllers[i].devicePath, sizeof s.baselines[i].devicePath);
    }

    std::memcpy(out, s.controllers, sizeof s.controllers);
    ++s.scansDone;
    return s.controllerCount;
}

// ---- the change check ------------------------------------------------------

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
    if (!s.changePending)
        return false;

    uint16_t seen[osdrive::kMaxDrives] = {};
    int seenCount = 0;
    int answeredBy[osdrive::kMaxDrives];  // the ID each drive answered with, -1 for none
    std::fill(answeredBy, answeredBy + osdrive::kMaxDrives, -1);
    for (int n = 0; n < osdrive::kMaxDrives; ++n)
        withWokenDrive(n, nullptr, [&](DriveHandle d, uint32_t lba) {
            uint8_t info[kControllerInfoPayload];
            if (queryInfo(d, lba, info)) {
                seen[seenCount++] = PayloadControllerId(info);
                answeredBy[n] = PayloadControllerId(info);
            }
        });

    bool changed = seenCount == 0 || s.controllerCount == 0;
    for (int k = 0; k < seenCount && !changed; ++k)
        changed = seen[k] == 0 || (slotHolding(s, seen[k]) < 0 && !isUnrecorded(s, seen[k]));
    // A slot's drive that does not open, or no longer answers as the slot's
    // controller (the drives were renumbered under it), needs a rescan too.
    for (int i = 0; i < s.controllerCount && !changed; ++i) {
        const int number = osdrive::DriveNumberOfPath(s.paths[i].devicePath);
        changed = number < 0 || answeredBy[number] != s.controllers[i].controllerId;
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
        // again. What it answers then is not evaluated in this poll.
        const uint32_t now = FindCommandSector(drive.get());
        if (now != lba)
            s.paths[controller].commandLba = static_cast<int32_t>(now);
        const int number = osdrive::DriveNumberOfPath(s.paths[controller].devicePath);
        SavedCommandSector sector(drive.get(), number, now);
        if (!sector.saved())
            return false;
        sector.wake();
        (void)queryInfo(drive.get(), now, info);
        return false;
    }

    bool pending = false;
    if (PayloadHasChangeEvents(info)) {
        pending = true;
        *kind = 0;
    } else if (PayloadHasProgressEvents(info)) {
        pending = true;
        *kind = 1;
    }
    if (pending && !clearEvents(drive.get(), lba))
        return false;
    return pending;
}

void PresetControllerId(uint16_t id)
{
    DeviceLayerLock hold;
    DeviceState().presetId = id;
    DeviceState().presetFlag = 1;
}
