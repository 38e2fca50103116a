/*
 * Finds what changed on a controller by comparing a fresh record with its stored baseline.
 * ControllerEvent reads the record under the device-layer lock, makes it the baseline and passes
 * both to CompareControllerRecords, which works on the two records alone. There, disks are paired
 * by model and serial whatever port they are on, old disks left unpaired count as gone, and
 * rebuilds are looked at last. RAIDs are paired by name and text, as their index can differ
 * between the records.
 */
#include "events.h"

#include "devicelock.h"
#include "devicestate.h"
#include "queries.h"

#include <cstdio>
#include <cstring>

namespace {

// A port in another state counts as empty, so a disk entering or leaving these two states is seen
// as plugged or unplugged.
bool holdsDisk(const DISK_INFO &d)
{
    return d.diskState == DISK_STATE_FREE || d.diskState == DISK_STATE_MEMBER;
}

bool sameDisk(const DISK_INFO &a, const DISK_INFO &b)
{
    return std::memcmp(a.model, b.model, sizeof a.model) == 0 &&
           std::memcmp(a.serial, b.serial, sizeof a.serial) == 0;
}

// The first 60 bytes of a volume record, its name and text, are its identity.
bool sameRaid(const RAID_PORT &a, const RAID_PORT &b)
{
    // One compare runs over both fields, so text must directly follow name in RAID_PORT.
    return std::memcmp(a.name, b.name, sizeof a.name + sizeof a.text) == 0;
}

int memberEntries(const RAID_PORT &r)
{
    // The count comes from the record; capping it keeps loops inside the members array.
    return r.memberCount < kMembers ? r.memberCount : kMembers;
}

// The first valid RAID (valid flag non-zero) whose member entries list `port`; -1 if none.
int raidListingPort(const CONTROLLER_INFO &record, int port)
{
    for (int r = 0; r < kRaids; ++r) {
        const RAID_PORT &raid = record.raids[r];
        if (raid.valid == 0)
            continue;
        for (int m = 0; m < memberEntries(raid); ++m)
            if (raid.members[m].port == port)
                return r;
    }
    return -1;
}

// The RAID of `in` that is the same RAID as `raid`, preferring index `r`.
int counterpart(const CONTROLLER_INFO &in, int r, const RAID_PORT &raid)
{
    if (in.raids[r].valid != 0 && sameRaid(in.raids[r], raid))
        return r;
    for (int x = 0; x < kRaids; ++x)
        if (in.raids[x].valid != 0 && sameRaid(in.raids[x], raid))
            return x;
    // With no match, callers get whatever slot r holds, perhaps another RAID or an invalid one.
    return r;
}

struct AreaFields {
    uint8_t inUse, raid, member;
};

AreaFields areaOf(const DISK_INFO &d, int area)
{
    return area == 1 ? AreaFields{d.area1InUse, d.area1RaidIndex, d.area1MemberIndex}
                     : AreaFields{d.area2InUse, d.area2RaidIndex, d.area2MemberIndex};
}

int pluggedMemberCode(uint8_t state)
{
    switch (state) {
    case RAID_STATE_NORMAL: return EVT_MEMBER_PLUGGED_NORMAL;
    case RAID_STATE_REBUILDING: return EVT_MEMBER_PLUGGED_REBUILDING;
    case RAID_STATE_DEGRADE: return EVT_MEMBER_PLUGGED_DEGRADED;
    case RAID_STATE_BACKUP: return EVT_MEMBER_PLUGGED_BACKUP;
    // Takes in every state not listed above, not just RAID_STATE_BROKEN.
    default: return EVT_MEMBER_PLUGGED_BROKEN;
    }
}

// Appends events up to the array's size; later ones are dropped, so disk
// events (found first) win over rebuild events.
struct EventWriter {
    EVENT_ITEM *events;
    uint8_t controller;
    int n = 0;
    void add(int code, int raidOrArea, int port)
    {
        if (n < kMaxEventItems)
            events[n++] = EVENT_ITEM{code, controller, static_cast<uint8_t>(raidOrArea), static_cast<uint8_t>(port)};
    }
};

}  // namespace

int SharedDiskCount(const CONTROLLER_INFO &a, const CONTROLLER_INFO &b)
{
    int shared = 0;
    for (const DISK_INFO &x : a.ports) {
        if (!holdsDisk(x))
            continue;
        for (const DISK_INFO &y : b.ports)
            if (holdsDisk(y) && sameDisk(x, y)) {
                ++shared;
                // Each disk of a counts once, even when b lists the same model and serial on two
                // ports.
                break;
            }
    }
    return shared;
}

bool SharesDisk(const CONTROLLER_INFO &a, const CONTROLLER_INFO &b)
{
    return SharedDiskCount(a, b) > 0;
}

bool AreaInRaid(const CONTROLLER_INFO &record, int port, int area)
{
    if (port < 0 || port >= kPorts)
        return false;
    const AreaFields a = areaOf(record.ports[port], area);
    // The indexes are checked before they are used below, as the record's bytes may lie outside
    // the arrays.
    if (!a.inUse || a.raid >= kRaids || a.member >= kMembers)
        return false;
    const RAID_PORT &raid = record.raids[a.raid];
    if (raid.valid != 1 || raid.memberCount < 2)
        return false;
    const RAID_MEMBER &m = raid.members[a.member];
    // Member entries number areas from 0, callers from 1: area 2 needs m.area == 1. The disk and
    // the RAID must name each other, so a stale index on one side does not count.
    return m.port == port && m.area == area - 1;
}

uint8_t GetRaidMembership(const CONTROLLER_INFO *record, int port)
{
    return static_cast<uint8_t>((AreaInRaid(*record, port, 1) ? 1 : 0) | (AreaInRaid(*record, port, 2) ? 2 : 0));
}

bool CompareRaidMembership(const CONTROLLER_INFO *newRecord, int newPort, const CONTROLLER_INFO *oldRecord,
                           int oldPort, int codes[2])
{
    // Each area is judged alone. One that went from one RAID to another gives only the created
    // code; the deleted code needs an area that is in no RAID now. Both ports must be valid
    // indexes, since areaOf does not check them.
    for (int area = 1; area <= 2; ++area) {
        int code = EVT_NONE;
        if (AreaInRaid(*newRecord, newPort, area)) {
            const uint8_t newRaid = areaOf(newRecord->ports[newPort], area).raid;
            const uint8_t oldRaid = areaOf(oldRecord->ports[oldPort], area).raid;
            // An old index that names no RAID names no same RAID either.
            const bool same = oldRaid < kRaids && sameRaid(newRecord->raids[newRaid], oldRecord->raids[oldRaid]);
            code = same ? EVT_NONE : EVT_RAID_AREA_CREATED;
        } else if (AreaInRaid(*oldRecord, oldPort, area)) {
            code = EVT_RAID_DELETED;
        }
        codes[area - 1] = code;
    }
    return codes[0] != EVT_NONE || codes[1] != EVT_NONE;
}

int CompareControllerRecords(int controllerIndex, const CONTROLLER_INFO &now, const CONTROLLER_INFO &old,
                             EVENT_ITEM events[kMaxEventItems])
{
    EventWriter out{events, static_cast<uint8_t>(controllerIndex)};
    // Old ports that are accounted for, either paired with a present disk or empty. Pass 2 reports
    // only the rest, and no old disk is paired twice.
    bool matched[kPorts] = {};

    // Pass 1: disks present now.
    for (int k = 0; k < kPorts; ++k) {
        const DISK_INFO &disk = now.ports[k];
        if (!holdsDisk(disk))
            continue;
        int j = -1;
        // The same port is tried first, so that a disk that stayed put is paired with its own old
        // entry before others are searched.
        if (holdsDisk(old.ports[k]) && sameDisk(disk, old.ports[k])) {
            matched[k] = true;
            j = k;
        } else {
            if (!holdsDisk(old.ports[k]))
                matched[k] = true;
            // For a disk moved from port 2 to port 5, k is 5 and the search stops at x = 2: j
            // becomes 2 and matched[2] is set, so pass 2 does not report port 2 as unplugged.
            for (int x = 0; x < kPorts && j < 0; ++x) {
                if (matched[x])
                    continue;
                if (!holdsDisk(old.ports[x]))
                    matched[x] = true;
                else if (sameDisk(disk, old.ports[x])) {
                    matched[x] = true;
                    j = x;  // the disk moved from port x to port k
                }
            }
        }

        const bool memberNow = disk.diskState == DISK_STATE_MEMBER;
        // A known disk gives events only for its RAID membership; a move alone gives none.
        // Creation is reported on the present port k, deletion on the old port j.
        if (j >= 0) {
            const bool memberBefore = old.ports[j].diskState == DISK_STATE_MEMBER;
            if (memberNow && memberBefore) {
                int codes[2];
                CompareRaidMembership(&now, k, &old, j, codes);
                for (int a = 0; a < 2; ++a) {
                    // 1 << a turns the array index into the area bit: 1 for the first area, 2 for
                    // the second.
                    if (codes[a] == EVT_RAID_AREA_CREATED)
                        out.add(EVT_RAID_AREA_CREATED, 1 << a, k);
                    else if (codes[a] == EVT_RAID_DELETED)
                        out.add(EVT_RAID_DELETED, 1 << a, j);
                }
            } else if (memberNow) {
                out.add(EVT_RAID_CREATED, GetRaidMembership(&now, k), k);
            } else if (memberBefore) {
                out.add(EVT_RAID_DELETED, GetRaidMembership(&old, j), j);
            }
            continue;
        }

        // A disk not seen before.
        if (!memberNow) {
            out.add(EVT_DISK_PLUGGED, 0, k);
            continue;
        }
        const int r = raidListingPort(now, k);
        if (r < 0)
            continue;
        // A RAID of one member is reported as a plain disk, without a RAID state.
        if (now.raids[r].memberCount == 1)
            out.add(EVT_DISK_PLUGGED, 0, k);
        else
            out.add(pluggedMemberCode(now.raids[r].state), r, k);
    }

    // Pass 2: disks that are gone.
    for (int j = 0; j < kPorts; ++j) {
        const DISK_INFO &disk = old.ports[j];
        if (matched[j] || !holdsDisk(disk))
            continue;
        if (disk.diskState == DISK_STATE_FREE) {
            out.add(EVT_DISK_UNPLUGGED, 0, j);
            continue;
        }
        const int r = raidListingPort(old, j);
        if (r < 0)
            continue;
        const RAID_PORT &was = old.raids[r];
        if (was.memberCount == 1) {
            out.add(EVT_DISK_UNPLUGGED, r, j);
            continue;
        }
        // The event code depends on what the loss did to the RAID, so its present state is looked
        // up, at another index if it moved.
        const RAID_PORT &is = now.raids[counterpart(now, r, was)];
        int code = EVT_NONE;
        // Unless the RAID was rebuilding, every present state other than degraded is reported as
        // broken.
        if (was.state != RAID_STATE_REBUILDING)
            code = is.state == RAID_STATE_DEGRADE ? EVT_MEMBER_UNPLUGGED_DEGRADED : EVT_MEMBER_UNPLUGGED_BROKEN;
        else if (is.state == RAID_STATE_DEGRADE)
            code = EVT_MEMBER_UNPLUGGED_REBUILD_DEGRADED;
        else if (is.state == RAID_STATE_BROKEN)
            code = EVT_MEMBER_UNPLUGGED_REBUILD_BROKEN;
        else if (is.state == RAID_STATE_REBUILDING && is.rebuildTarget != kNoRebuildTarget)
            code = EVT_MEMBER_UNPLUGGED_REBUILDING;
        out.add(code, r, j);  // code 0: counted, told to nobody
    }

    // Pass 3: rebuilds.
    for (int r = 0; r < kRaids; ++r) {
        const RAID_PORT &raid = now.raids[r];
        if (raid.valid == 0 || (raid.state != RAID_STATE_REBUILDING && raid.state != RAID_STATE_NORMAL))
            continue;
        const RAID_PORT &before = old.raids[counterpart(old, r, raid)];
        // A finish needs the old record to show this RAID rebuilding at the same index.
        if (raid.state == RAID_STATE_NORMAL) {
            if (before.state == RAID_STATE_REBUILDING && sameRaid(old.raids[r], raid))
                out.add(EVT_REBUILD_FINISHED, r, 0);
        } else if (raid.rebuildTarget != kNoRebuildTarget && before.state == RAID_STATE_REBUILDING &&
                   before.rebuildTarget == raid.rebuildTarget) {
            // Sent at each look while the same target is still rebuilding, whether or not it
            // advanced. A rebuild that just began, or changed target, gives no event here.
            out.add(EVT_REBUILD_PROGRESS, r, 0);
        }
    }
    return out.n;
}

// When -1 is returned, or 0 for want of a baseline, count, previous and current are left
// unwritten. A 0 with a baseline means no change, and they are filled in.
int ControllerEvent(int controllerIndex, CONTROLLER_INFO *previous, EVENT_ITEM events[kMaxEventItems], int *count,
                    CONTROLLER_INFO *current)
{
    DeviceLayerLock hold;
    CONTROLLER_INFO now{};
    if (!GetControllerInfo(controllerIndex, &now)) {
        std::fputs("ControllerEvent: GetControllerInfo failed!\n", stderr);
        return -1;
    }
    DeviceLayerState &s = DeviceState();
    for (int b = 0; b < s.controllerCount; ++b) {
        CONTROLLER_INFO &baseline = s.baselines[b];
        // Baselines are found by controller id, so slot b need not equal controllerIndex.
        if (baseline.controllerId != now.controllerId)
            continue;
        // Copied before the baseline is overwritten, as the comparison and the caller both need
        // the old record.
        const CONTROLLER_INFO old = baseline;
        baseline = now;
        s.unsettled[b] = false;  // whatever was pending is reported now
        const int n = CompareControllerRecords(controllerIndex, now, old, events);
        *count = n;
        *previous = old;
        if (current)
            *current = now;
        return n;
    }
    if (controllerIndex >= 0 && controllerIndex < kMaxControllers)
        s.unsettled[controllerIndex] = false;  // nothing to compare with
    return 0;
}
