// Event detection: what changed on a controller since the last look.
#pragma once

#include "records.h"

#include <cstdint>

#pragma pack(push, 1)
struct EVENT_ITEM {
    int32_t code;  // EventCode; 0 names no event
    uint8_t controllerIndex;
    uint8_t raidOrArea;  // a RAID index or a set of disk-area bits, by code
    uint8_t port;
};
#pragma pack(pop)
static_assert(sizeof(EVENT_ITEM) == 7, "EVENT_ITEM is 7 bytes");

constexpr int kMaxEventItems = 10;

enum EventCode : int32_t {
    EVT_NONE = 0,
    EVT_CONTROLLER_PLUGGED = 1,
    EVT_CONTROLLER_UNPLUGGED = 2,
    EVT_MEMBER_PLUGGED_NORMAL = 3,
    EVT_REBUILD_FINISHED = 4,
    EVT_MEMBER_PLUGGED_BROKEN = 5,
    EVT_MEMBER_UNPLUGGED_BROKEN = 6,
    EVT_MEMBER_UNPLUGGED_REBUILD_BROKEN = 7,
    EVT_MEMBER_PLUGGED_DEGRADED = 8,
    EVT_MEMBER_UNPLUGGED_DEGRADED = 9,
    EVT_MEMBER_UNPLUGGED_REBUILD_DEGRADED = 10,
    EVT_MEMBER_PLUGGED_REBUILDING = 11,
    EVT_MEMBER_UNPLUGGED_REBUILDING = 12,
    EVT_REBUILD_PROGRESS = 13,
    EVT_DISK_PLUGGED = 14,
    EVT_DISK_UNPLUGGED = 15,
    EVT_RAID_AREA_CREATED = 17,
    EVT_RAID_CREATED = 18,
    EVT_RAID_DELETED = 19,
    EVT_RESCAN = 20,
    EVT_MEMBER_PLUGGED_BACKUP = 21,
};

// Reads controller `controllerIndex`'s record, compares it with its baseline,
// makes it the new baseline, and writes up to 10 events. Returns their
// number, 0 when the controller has no baseline, -1 when the record cannot
// be read. `current` (when given) gets the record read, when it had a baseline.
int ControllerEvent(int controllerIndex, CONTROLLER_INFO *previous, EVENT_ITEM events[kMaxEventItems], int *count,
                    CONTROLLER_INFO *current = nullptr);

// Compares a port's record with a baseline (no device access): the three
// passes of ControllerEvent over two records.
int CompareControllerRecords(int controllerIndex, const CONTROLLER_INFO &newRecord, const CONTROLLER_INFO &oldRecord,
                             EVENT_ITEM events[kMaxEventItems]);

// Disk-area bits (1 first area, 2 second) of the disk on `port` that lie in a RAID.
uint8_t GetRaidMembership(const CONTROLLER_INFO *record, int port);

// For a disk that is a RAID member in both records: one code per area (17,
// 19 or 0) into `codes`; whether any is non-zero.
bool CompareRaidMembership(const CONTROLLER_INFO *newRecord, int newPort, const CONTROLLER_INFO *oldRecord,
                           int oldPort, int codes[2]);

// Whether a disk of one record is the same disk (model and serial) as a disk
// of the other: then both records describe the same controller.
bool SharesDisk(const CONTROLLER_INFO &a, const CONTROLLER_INFO &b);
// How many disks of `a` are also disks (the same model and serial) of `b`.
int SharedDiskCount(const CONTROLLER_INFO &a, const CONTROLLER_INFO &b);

// Whether area `area` (1 or 2) of the disk on `port` is in a RAID of `record`:
// the area is in use, its RAID is valid (exactly 1) with two or more
// members, and that RAID's member entry names this port and area.
bool AreaInRaid(const CONTROLLER_INFO &record, int port, int area);
