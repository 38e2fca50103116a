#include "drivemap.h"

#include "devicelock.h"
#include "devicestate.h"
#include "queries.h"
#include "sectorguard.h"
#include "transport.h"

#include <cstring>

namespace {

struct WorkItem {
    bool raid;  // a volume of the controller, else a bare disk
    uint8_t index;
    uint8_t flags;
    uint8_t sector0[kSectorSize];
};

enum class Probe { Answers, Other, Unknown };

// Whether the drive answers as the controller with `targetId`. The command
// sector is written back whatever the outcome. Unknown when the drive could
// not be woken.
Probe probe(WakeTarget &target, uint16_t targetId)
{
    bool answers = false;
    if (!WakeAndRun(target, [&](DriveHandle d, uint32_t lba) {
            uint8_t info[kControllerInfoPayload];
            answers = QueryControllerInfo(d, lba, CurrentTag(), info) && PayloadControllerId(info) == targetId;
        }))
        return Probe::Unknown;
    return answers ? Probe::Answers : Probe::Other;
}

}  // namespace

int MapControllerDisks(int controllerIndex, DRIVE_MAP_ENTRY result[kMaxDriveMapEntries], bool *allProbed)
{
    bool complete = false;
    if (allProbed)
        *allProbed = false;
    std::memset(result, 0, sizeof(DRIVE_MAP_ENTRY) * kMaxDriveMapEntries);
    if (controllerIndex < 0 || controllerIndex >= kMaxControllers)
        return 0;
    DeviceLayerLock hold;
    // The controller's present volumes and disks: the scan's record may be
    // older than the last disk plugged in, so read it afresh where possible.
    // The scan's record does not say which disks are there now.
    CONTROLLER_INFO record = DeviceState().controllers[controllerIndex];
    CONTROLLER_INFO fresh{};
    complete = GetControllerInfo(controllerIndex, &fresh);
    if (complete)
        record = fresh;
    const uint16_t targetId = record.controllerId;

    WorkItem items[kMaxDriveMapEntries];
    int itemCount = 0;
    auto addItem = [&](bool raid, int index, const uint8_t *sector0, uint8_t flags) {
        if (itemCount == kMaxDriveMapEntries)
            return;  // the first five are kept
        WorkItem &w = items[itemCount++];
        w.raid = raid;
        w.index = static_cast<uint8_t>(index);
        w.flags = flags;
        std::memcpy(w.sector0, sector0, kSectorSize);
    };

    // The drives that are left alone (no identity, a command sector inside a
    // file system) cannot be the controller's: it could not be asked through
    // them either.
    osdrive::RefreshDrives();
    bool journalled = false;
    std::vector<WakeTarget> targets = JournalledDrivesToWake(nullptr, &journalled);
    complete = complete && journalled;
    for (WakeTarget &t : targets) {
        const int n = t.number;
        const Probe answer = probe(t, targetId);
        if (answer == Probe::Unknown)
            complete = false;
        if (answer != Probe::Answers)
            continue;
        uint8_t sector0[kSectorSize];
        if (!ReadSector(t.drive.get(), 0, sector0, sizeof sector0) || !t.identified) {
            complete = false;
            continue;
        }
        const uint8_t *serial = t.identity + 40;
        const uint8_t flags = DRIVE_MAP_FIRST_SECTOR | (osdrive::DriveHoldsRunningSystem(n) ? DRIVE_MAP_RUNNING_SYSTEM : 0);
        for (int r = 0; r < kRaids; ++r)
            if ((record.raids[r].valid & 1) && std::memcmp(serial, record.raids[r].text, 20) == 0)
                addItem(true, r, sector0, flags);
        for (int p = 0; p < kPorts; ++p)
            if (record.ports[p].diskState != DISK_STATE_NONE && std::memcmp(serial, record.ports[p].serial, 20) == 0)
                addItem(false, p, sector0, flags);
    }

    EndOfWakes();

    int count = 0;
    auto addEntry = [&](uint8_t port, const WorkItem &w) {
        if (count == kMaxDriveMapEntries)
            return;
        DRIVE_MAP_ENTRY &e = result[count++];
        e.port = port;
        e.sectorFlags = w.flags;
        std::memcpy(e.firstSector, w.sector0, kSectorSize);
    };
    for (int i = 0; i < itemCount; ++i) {
        const WorkItem &w = items[i];
        if (!w.raid) {
            addEntry(w.index, w);
            continue;
        }
        const RAID_PORT &raid = record.raids[w.index];
        const int members = raid.memberCount < kMembers ? raid.memberCount : kMembers;
        for (int m = 0; m < members; ++m)
            if (raid.members[m].status != 0)
                addEntry(raid.members[m].port, w);
    }

    // Every disk the controller reports must have been seen through a drive.
    for (int p = 0; p < kPorts && complete; ++p) {
        if (record.ports[p].diskState != DISK_STATE_FREE && record.ports[p].diskState != DISK_STATE_MEMBER)
            continue;
        bool found = false;
        for (int e = 0; e < count && !found; ++e)
            found = result[e].port == p;
        complete = found;
    }
    if (allProbed)
        *allProbed = complete;
    return count;
}
