/*
 * Turns lists of requested volumes into a configuration table, commits it to a controller and
 * judges the outcome by comparing the controller's records from before and after. ConfigureRaid
 * drives the sequence under the device-layer lock: read the record, build the table, send any
 * volume data, commit, read again, compare. Everything that can be refused from the lists alone is
 * refused before the first write. The counting, free-space and capacity functions work purely on
 * the caller's data, while GetRebuildPercent queries the controller.
 */
#include "configure.h"

#include "bytes.h"
#include "devicelock.h"
#include "devicestate.h"
#include "events.h"
#include "queries.h"
#include "scan.h"
#include "transport.h"

#include <cstring>

namespace {

bool present(const DISK_INFO &d)
{
    return d.diskState == DISK_STATE_FREE || d.diskState == DISK_STATE_MEMBER;
}

// The member loops over a volume description all take this bound, so an oversized memberCount
// cannot run them past kMembers.
int memberCount(const VOLUME_DESC &v)
{
    return v.memberCount < kMembers ? v.memberCount : kMembers;
}

// Entry types by mode, list and the volume's backup flag.
uint8_t entryType(int mode, bool firstList, bool backup)
{
    // Mode 2 writes only the first list, so firstList plays no part here.
    if (mode == 2)
        return backup ? 0x99 : 0xD8;
    if (firstList)
        return backup ? 0xB5 : 0xF4;
    return backup ? 0x09 : 0x48;
}

// Packs member entries of 16 bytes back to back. It does no bounds check: BuildConfigTable must
// first establish that all entries fit, because the 21st would land at byte 320, where the volume
// blocks begin.
struct TableWriter {
    uint8_t *table;
    // Runs on across calls to members(), so a second volume continues where the first stopped:
    // after a two-member volume the next entry starts at byte 32.
    int entries = 0;

    void members(const VOLUME_DESC &v, uint8_t type, uint8_t volumeNumber)
    {
        for (int m = 0; m < memberCount(v); ++m) {
            uint8_t *e = table + 16 * entries++;
            e[0] = type;
            e[1] = volumeNumber;
            e[2] = static_cast<uint8_t>(m);
            e[3] = 0;
            e[4] = v.memberPort[m];
            e[5] = v.memberArea[m];
            PutLe16(e + 6, type == 0xB5 ? 1 : 0);
            PutLe32(e + 8, v.memberStart[m]);
            PutLe32(e + 12, v.memberSize[m]);
        }
    }
};

// Fills one 32-byte volume block. Bytes not set here, such as 8, 9 and 16 to 23, keep the zeros
// from the caller's memset.
void volumeBlock(uint8_t *b, const VOLUME_DESC &v, bool recordFlag)
{
    b[0] = 1;
    // volumeOf has to accept this substitution when it looks for the finished volume, so change
    // the two together.
    b[1] = v.level == RAID_LEVEL_10 ? 1 : v.level;
    b[2] = v.memberCount;
    b[3] = v.backup ? 1 : 0;
    b[4] = v.memberPort[0];
    b[5] = v.memberArea[0];
    // The flags combine: a backup volume on a record with its flag set gives 0xA1 | 4 = 0xA5, a
    // plain one gives 4.
    PutLe16(b + 6, static_cast<uint16_t>((v.backup ? 0xA1 : 0) | (recordFlag ? 4 : 0)));
    PutLe16(b + 10, v.backup ? v.backupParameter : 0);
    PutLe32(b + 12, v.capacity);
    std::memcpy(b + 24, v.password, 8);
}

// Up to three tries of `read`, with a pause after each that fails.
template <typename Read>
bool readWithRetries(Read read)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (read())
            return true;
        // The pause also follows the last failure, so giving up costs 300 ms on top of the reads.
        DeviceSleepMs(100);
    }
    return false;
}

// Counts with the same clamp as TableWriter::members, so the sum is exactly the number of entries
// that will be written.
int entriesNeeded(int count, const VOLUME_DESC *list)
{
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += memberCount(list[i]);
    return n;
}

}  // namespace

// Returns the number of present disks. When given, indexes receives their port numbers in
// ascending order and needs room for up to kPorts bytes; null asks for the count alone.
int CountDisks(const CONTROLLER_INFO *record, uint8_t *indexes)
{
    int n = 0;
    for (int p = 0; p < kPorts; ++p)
        if (present(record->ports[p])) {
            if (indexes)
                indexes[n] = static_cast<uint8_t>(p);
            ++n;
        }
    return n;
}

int CountRaids(const CONTROLLER_INFO *record, uint8_t *indexes)
{
    int n = 0;
    // Slots are tested one by one, because valid volumes need not be contiguous: with slots 0 and
    // 2 in use, indexes gets 0, 2 and the result is 2.
    for (int r = 0; r < kRaids; ++r)
        if (record->raids[r].valid == 1 && record->raids[r].memberCount > 1) {
            if (indexes)
                indexes[n] = static_cast<uint8_t>(r);
            ++n;
        }
    return n;
}

// Lists whole disks only: one with either area in a volume is left out, as is one of 32 units or
// less. Results are packed, so free ports 1 and 3 land in elements 0 and 1, and the rest stay
// zero.
int ListFreeSpace(const CONTROLLER_INFO *record, FREE_SPACE_LIST *list)
{
    FREE_SPACE_LIST out{};
    int n = 0;
    for (int p = 0; p < kPorts; ++p) {
        const DISK_INFO &d = record->ports[p];
        if (!present(d) || AreaInRaid(*record, p, 1) || AreaInRaid(*record, p, 2) || d.capacity <= 32)
            continue;
        out.port[n] = static_cast<uint8_t>(p);
        out.freeUnits[n] = d.capacity;
        ++n;
    }
    if (list)
        *list = out;
    return n;
}

// Works in the units of memberSize. Except for BIG, the first member's size stands for all of
// them. Too few members for the level, or an unknown level, gives 0.
uint32_t ComputeVolumeCapacity(const VOLUME_DESC *v)
{
    const uint32_t n = v->memberCount;
    const uint32_t s = v->memberSize[0];
    if (n <= 1)
        return 0;
    switch (v->level) {
    case RAID_LEVEL_PERFORMANCE:
        return n * s;
    case RAID_LEVEL_SAFE:
    case RAID_LEVEL_CLONE:
        return s;
    case RAID_LEVEL_BIG: {
        uint32_t sum = 0;
        for (int m = 0; m < memberCount(*v); ++m)
            sum += v->memberSize[m];
        return sum;
    }
    case RAID_LEVEL_3:
    case RAID_LEVEL_5:
        // One member's worth goes to redundancy: four members of 100 units give 300.
        return n >= 3 ? (n - 1) * s : 0;
    case RAID_LEVEL_10:
        // Half the members hold copies, and the integer division drops an odd one: five members of
        // 100 units give 200.
        return n >= 4 ? (n / 2) * s : 0;
    default:
        return 0;
    }
}

// Returns -1 when the query fails or no rebuild is running, so callers must tell that apart from 0
// percent.
int GetRebuildPercent(int controllerIndex, int raidIndex)
{
    DeviceLayerLock hold;
    RAID_PORT raid{};
    if (!GetRaidInfo(controllerIndex, raidIndex, &raid) || raid.rebuildTarget == kNoRebuildTarget)
        return -1;
    // A four-member Safe volume is measured against half its capacity: progress 250 of capacity
    // 1000 is 250 * 100 / 500 = 50 percent.
    uint32_t divisor = raid.capacity;
    if (raid.level == RAID_LEVEL_SAFE && raid.memberCount == 4)
        divisor /= 2;
    if (divisor == 0)
        return -1;  // no capacity, no percentage
    // Widened before multiplying, since progress times 100 can exceed 32 bits. The result is
    // limited to what an int holds, not to 100.
    const uint64_t percent = static_cast<uint64_t>(raid.rebuildProgress) * 100 / divisor;
    return percent > INT32_MAX ? INT32_MAX : static_cast<int>(percent);
}

bool BuildConfigTable(const CONTROLLER_INFO &record, int count1, const VOLUME_DESC *list1, int count2,
                      const VOLUME_DESC *list2, int mode, uint8_t table[kConfigTableSize])
{
    // All checks come before the memset, so a refused request leaves the caller's table untouched.
    if (mode != 1 && mode != 2)
        return false;
    if (count1 < 0 || count1 > kMaxVolumes || count2 < 0 || count2 > kMaxVolumes || (count2 > 0 && !list2) ||
        (count1 > 0 && !list1))
        return false;
    // In mode 2 the second list takes no entries, though its count and pointer have still been
    // checked above.
    const int needed = entriesNeeded(count1, list1) + (mode == 1 ? entriesNeeded(count2, list2) : 0);
    if (needed > kConfigMemberEntries)
        return false;

    std::memset(table, 0, kConfigTableSize);
    TableWriter writer{table};
    for (int i = 0; i < count1; ++i) {
        const VOLUME_DESC &v = list1[i];
        writer.members(v, entryType(mode, true, v.backup), static_cast<uint8_t>(i));
        // Blocks follow the 20 entries: 20 * 16 = 320, and five blocks of 32 bytes end at 480.
        // Volume 2 has its block at 384.
        if (mode == 1)
            volumeBlock(table + 320 + 32 * i, v, record.recordFlag != 0);
    }
    // Second-list volumes get member entries but no volume block. Their numbers continue after the
    // first list: with count1 2, the first one here is number 2.
    if (mode == 1)
        for (int j = 0; j < count2; ++j)
            writer.members(list2[j], entryType(mode, false, list2[j].backup), static_cast<uint8_t>(count1 + j));
    return true;
}

// The lock is held from the first read to the last, keeping both records and the commit in one
// sequence. False does not prove the controller unchanged: volume data may already have gone out,
// or the commit may have worked and the re-read failed.
bool ConfigureRaid(int controllerIndex, int count1, const VOLUME_DESC *list1, int count2, const VOLUME_DESC *list2,
                   int mode, CONTROLLER_INFO *after)
{
    if (controllerIndex < 0 || controllerIndex >= kMaxControllers)
        return false;
    DeviceLayerLock hold;
    uint32_t lba = 0;
    auto drive = OpenControllerSlot(controllerIndex, &lba);
    if (!drive)
        return false;

    // Serves twice: it supplies the flag for the volume blocks and is the baseline that
    // ConfigurationTook compares against.
    CONTROLLER_INFO record{};
    if (!readWithRetries([&] { return GetControllerInfo(controllerIndex, &record); }))
        return false;

    uint8_t table[kConfigTableSize];
    if (!BuildConfigTable(record, count1, list1, count2, list2, mode, table))
        return false;  // nothing has been sent

    PresetControllerId(DeviceState().controllers[controllerIndex].controllerId);

    // Volume data goes out before the commit, addressed by the volume's first member, and a failed
    // write ends the attempt with no commit sent.
    if (mode == 1)
        for (int i = 0; i < count1; ++i) {
            const VOLUME_DESC &v = list1[i];
            if (v.volumeData[0] == 0)
                continue;
            uint8_t block[2 + 2 + 32] = {CommandGroup(CMD_WRITE_VOLUME_DATA), CommandCode(CMD_WRITE_VOLUME_DATA),
                                         v.memberPort[0], v.memberArea[0]};
            std::memcpy(block + 4, v.volumeData, 32);
            uint8_t reply[512];
            if (!SendCommandAt(drive.get(), lba, block, sizeof block, reply, sizeof reply))
                return false;
        }

    uint8_t block[2 + kConfigTableSize] = {CommandGroup(CMD_COMMIT_RAID_CONFIG), CommandCode(CMD_COMMIT_RAID_CONFIG)};
    std::memcpy(block + 2, table, kConfigTableSize);
    // The commit has no reply: only the controller's record tells whether it
    // took the configuration, also when writing the request seemed to fail.
    (void)SendCommandAt(drive.get(), lba, block, sizeof block, nullptr, 0);
    // The drive is released before the re-read, which may go through a different one.
    drive.reset();

    const uint16_t id = DeviceState().controllers[controllerIndex].controllerId;
    CONTROLLER_INFO now{};
    // A new volume set renumbers the drives the controller presents, so its
    // slot may no longer name one of them: then look for it.
    DRIVE_IDENTITY answered{};
    // The search runs only when the slot itself fails to answer; otherwise answered stays empty,
    // and that empty value replaces any earlier configuredDrive.
    const bool readAfter = readWithRetries([&] {
        return GetControllerInfo(controllerIndex, &now) || FindControllerRecord(id, &now, &answered);
    });
    // The drive found is one that reaches the controller now: a scan that
    // cannot ask it has left the controller out.
    DeviceState().configuredDrive = answered;
    if (!readAfter || !ConfigurationTook(record, now, count1, list1, count2, list2, mode))
        return false;
    if (after)
        *after = now;
    return true;
}

namespace {

// The valid volume of `record` made of exactly `v`'s member ports and areas
// (and of its level when `byLevel`), or null.
const RAID_PORT *volumeOf(const CONTROLLER_INFO &record, const VOLUME_DESC &v, bool byLevel)
{
    for (const RAID_PORT &raid : record.raids) {
        const int entries = raid.memberCount < kMembers ? raid.memberCount : kMembers;
        // RAID 10 goes to the controller as level 1 (see volumeBlock).
        const bool level = raid.level == v.level || (v.level == RAID_LEVEL_10 && raid.level == RAID_LEVEL_SAFE);
        // Comparing entries with memberCount also rejects a record that claims more than kMembers
        // members.
        if (raid.valid == 0 || raid.memberCount != v.memberCount || entries != v.memberCount || (byLevel && !level))
            continue;
        bool all = true;
        // Member order does not matter: ports 0, 1 match 1, 0. As the counts are equal, finding
        // each distinct requested member means the sets are the same.
        for (int m = 0; m < memberCount(v) && all; ++m) {
            bool listed = false;
            for (int k = 0; k < entries && !listed; ++k)
                listed = raid.members[k].port == v.memberPort[m] && raid.members[k].area == v.memberArea[m];
            all = listed;
        }
        if (all)
            return &raid;
    }
    return nullptr;
}

// Whether a valid volume of `record` carries `text`.
bool carriesText(const CONTROLLER_INFO &record, const uint8_t (&text)[20])
{
    for (const RAID_PORT &raid : record.raids)
        if (raid.valid != 0 && std::memcmp(raid.text, text, sizeof text) == 0)
            return true;
    return false;
}

// An all-zero text identifies no volume, so made() does not accept it as proof of a new one.
bool blankText(const uint8_t (&text)[20])
{
    for (uint8_t byte : text)
        if (byte != 0)
            return false;
    return true;
}

// A volume the controller made for `v`: there, with a text it did not have before.
bool made(const CONTROLLER_INFO &before, const CONTROLLER_INFO &after, const VOLUME_DESC &v)
{
    const RAID_PORT *raid = volumeOf(after, v, true);
    return raid && !blankText(raid->text) && !carriesText(before, raid->text);
}

// `v`, as it stood before, is gone: whatever now stands on its members is new.
bool gone(const CONTROLLER_INFO &before, const CONTROLLER_INFO &after, const VOLUME_DESC &v)
{
    // The level is ignored, because a replacement on the same members may have another level; the
    // text alone decides whether the old volume survives.
    const RAID_PORT *raid = volumeOf(after, v, false);
    return !raid || !carriesText(before, raid->text);
}

}  // namespace

bool ConfigurationTook(const CONTROLLER_INFO &before, const CONTROLLER_INFO &after, int count1,
                       const VOLUME_DESC *list1, int count2, const VOLUME_DESC *list2, int mode)
{
    // A refused creation fails here, as a volume still on those members carries a text from
    // before. Empty lists ask for nothing and give true.
    for (int i = 0; i < count1; ++i)
        if (mode == 1 ? !made(before, after, list1[i]) : !gone(before, after, list1[i]))
            return false;  // mode 1 creates these volumes, mode 2 removes them
    if (mode == 1)
        for (int j = 0; j < count2; ++j)
            if (!gone(before, after, list2[j]))
                return false;  // the volumes taken over are dissolved
    return true;
}
