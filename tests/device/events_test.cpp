/*
 * Checks which events come out when two records of the same controller are compared, a newer and
 * an older one. RecordBuilder makes both records by hand, and compare() turns the packed event
 * items into plain lists, so that codes, order and number are checked at once. Disks are followed
 * by their name, not their port, and the middle value of an item is a mask of disk areas for some
 * codes and a RAID index for others.
 */
#include "events.h"

#include "recordbuilder.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using Items = std::vector<std::vector<int>>;  // {code, raidOrArea, port}

// The newer record comes first; swapping the two turns a plug into an unplug. The controller index
// defaults to 2 rather than 0, so that an index left unset in an event would be noticed.
Items compare(const CONTROLLER_INFO &now, const CONTROLLER_INFO &old, int controller = 2)
{
    EVENT_ITEM events[kMaxEventItems] = {};
    const int n = CompareControllerRecords(controller, now, old, events);
    Items items;
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(events[i].controllerIndex, controller);
        items.push_back({events[i].code, events[i].raidOrArea, events[i].port});
    }
    return items;
}

TEST(EventDetection, MovedDisksAreNoEvent)
{
    // A free disk moved from port 0 to port 2.
    EXPECT_EQ(compare(RecordBuilder().disk(2, "A"), RecordBuilder().disk(0, "A")), Items{});

    // A member moved from port 1 to port 3; its RAID is the same RAID.
    RecordBuilder before, after;
    before.disk(0, "A").disk(1, "B").raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    after.disk(0, "A").disk(3, "B").raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {3, 0}});
    // Disk "B" and RAID "V" are recognised at their new places, so neither a lost member nor a new
    // one is reported.
    EXPECT_EQ(compare(after, before), Items{});
}

TEST(EventDetection, PluggedAndUnpluggedFreeDisks)
{
    // Another name on the same port is another disk, which gives two events for that port, the
    // plugged one first.
    EXPECT_EQ(compare(RecordBuilder().disk(1, "NEW"), RecordBuilder().disk(1, "OLD")),
              (Items{{EVT_DISK_PLUGGED, 0, 1}, {EVT_DISK_UNPLUGGED, 0, 1}}));
    EXPECT_EQ(compare(RecordBuilder().disk(4, "A"), RecordBuilder()), (Items{{EVT_DISK_PLUGGED, 0, 4}}));
    EXPECT_EQ(compare(RecordBuilder(), RecordBuilder().disk(3, "A")), (Items{{EVT_DISK_UNPLUGGED, 0, 3}}));
}

TEST(EventDetection, CreatedAndDeletedRaids)
{
    RecordBuilder freePair;
    freePair.disk(0, "A").disk(1, "B");
    RecordBuilder mirrored = freePair;
    mirrored.raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    // For these codes the middle value is a mask of areas: 1 for area 1, 2 for area 2. Each disk
    // reports for itself, so one new mirror gives two events.
    EXPECT_EQ(compare(mirrored, freePair), (Items{{EVT_RAID_CREATED, 1, 0}, {EVT_RAID_CREATED, 1, 1}}));
    EXPECT_EQ(compare(freePair, mirrored), (Items{{EVT_RAID_DELETED, 1, 0}, {EVT_RAID_DELETED, 1, 1}}));

    RecordBuilder twoAreas = freePair;
    twoAreas.raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}})
        .raid(1, "W", RAID_LEVEL_PERFORMANCE, RAID_STATE_NORMAL, {{0, 1}, {1, 1}});
    // Both areas of a disk have the same code, so they share one event with the mask 1 | 2 = 3.
    EXPECT_EQ(compare(twoAreas, freePair), (Items{{EVT_RAID_CREATED, 3, 0}, {EVT_RAID_CREATED, 3, 1}}));
}

TEST(EventDetection, AreasMovingBetweenRaids)
{
    RecordBuilder before;
    before.disk(0, "A").disk(1, "B")
        .raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}})
        .raid(1, "W", RAID_LEVEL_PERFORMANCE, RAID_STATE_NORMAL, {{0, 1}, {1, 1}});
    // Area 1 of both disks now lies in a new RAID "X"; area 2 is in no RAID any more.
    RecordBuilder after;
    after.disk(0, "A").disk(1, "B").raid(0, "X", RAID_LEVEL_BIG, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    // The two areas of a disk now have different codes and cannot share an event. Each disk gives
    // one with mask 1 and one with mask 2, and the events of port 0 come before those of port 1.
    EXPECT_EQ(compare(after, before),
              (Items{{EVT_RAID_AREA_CREATED, 1, 0}, {EVT_RAID_DELETED, 2, 0}, {EVT_RAID_AREA_CREATED, 1, 1},
                     {EVT_RAID_DELETED, 2, 1}}));

    int codes[2];
    EXPECT_TRUE(CompareRaidMembership(&after.record(), 0, &before.record(), 0, codes));
    // One code per area: the first for area 1, which went from "V" to "X", the second for area 2,
    // which left "W". A record compared with itself has no change and returns false.
    EXPECT_EQ(codes[0], EVT_RAID_AREA_CREATED);
    EXPECT_EQ(codes[1], EVT_RAID_DELETED);
    EXPECT_FALSE(CompareRaidMembership(&before.record(), 0, &before.record(), 0, codes));
}

TEST(EventDetection, MemberPluggedCodeFollowsTheRaidState)
{
    // The RAID's state in the newer record picks the code. A state without a code of its own, such
    // as expansion, gets the same one as a broken RAID.
    const struct {
        uint8_t state;
        int code;
    } cases[] = {
        {RAID_STATE_NORMAL, EVT_MEMBER_PLUGGED_NORMAL},     {RAID_STATE_REBUILDING, EVT_MEMBER_PLUGGED_REBUILDING},
        {RAID_STATE_DEGRADE, EVT_MEMBER_PLUGGED_DEGRADED},  {RAID_STATE_BACKUP, EVT_MEMBER_PLUGGED_BACKUP},
        {RAID_STATE_BROKEN, EVT_MEMBER_PLUGGED_BROKEN},     {RAID_STATE_EXPANSION, EVT_MEMBER_PLUGGED_BROKEN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.state));
        RecordBuilder before, after;
        before.disk(0, "A").raid(2, "V", RAID_LEVEL_SAFE, RAID_STATE_DEGRADE, {{0, 0}, {1, 0}}).unplug(1);
        before.record().ports[0].diskState = DISK_STATE_MEMBER;
        after.disk(0, "A").disk(1, "B").raid(2, "V", RAID_LEVEL_SAFE, c.state, {{0, 0}, {1, 0}});
        // For member events the middle value is the index of the RAID, here 2, and not a mask of
        // areas.
        EXPECT_EQ(compare(after, before), (Items{{c.code, 2, 1}}));
    }
}

TEST(EventDetection, MemberUnpluggedCodeFollowsBeforeAndAfter)
{
    // Three things decide the code: whether a rebuild ran before, the state afterwards, and the
    // rebuild target afterwards. A RAID that is still rebuilding gets its code only with a target
    // among its members, here member 2; 15 names none of the three.
    const struct {
        bool rebuildingBefore;
        uint8_t stateAfter;
        uint8_t targetAfter;
        int code;
    } cases[] = {
        {false, RAID_STATE_DEGRADE, 15, EVT_MEMBER_UNPLUGGED_DEGRADED},
        {false, RAID_STATE_BROKEN, 15, EVT_MEMBER_UNPLUGGED_BROKEN},
        {true, RAID_STATE_DEGRADE, 15, EVT_MEMBER_UNPLUGGED_REBUILD_DEGRADED},
        {true, RAID_STATE_BROKEN, 15, EVT_MEMBER_UNPLUGGED_REBUILD_BROKEN},
        {true, RAID_STATE_REBUILDING, 2, EVT_MEMBER_UNPLUGGED_REBUILDING},
        {true, RAID_STATE_REBUILDING, 15, EVT_NONE},  // counted, but no code fits
        {true, RAID_STATE_NORMAL, 15, EVT_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rebuildingBefore << " " << int(c.stateAfter));
        RecordBuilder before, after;
        before.disk(0, "A").disk(1, "B").disk(2, "C")
            .raid(1, "V", RAID_LEVEL_5, RAID_STATE_NORMAL, {{0, 0}, {1, 0}, {2, 0}});
        // The rebuild goes to member 2, while the disk unplugged below is member 1, so the lost
        // disk is not the one being rebuilt.
        if (c.rebuildingBefore)
            before.rebuilding(1, 2);
        after = before;
        after.unplug(1).state(1, c.stateAfter);
        after.record().raids[1].rebuildTarget = c.targetAfter;
        // Only the first event is compared, which leaves room for others that the end of a rebuild
        // may add. A change that fits no code still takes up an item, with EVT_NONE.
        const Items items = compare(after, before);
        ASSERT_GE(items.size(), 1u);
        EXPECT_EQ(items[0], (std::vector<int>{c.code, 1, 1}));
    }
}

TEST(EventDetection, SingleDiskVolumesAreDiskEvents)
{
    RecordBuilder single;
    single.disk(3, "A").raid(4, "S", RAID_LEVEL_NORMAL, RAID_STATE_NORMAL, {{3, 0}}, kSingleDiskVolume);
    EXPECT_EQ(compare(single, RecordBuilder()), (Items{{EVT_DISK_PLUGGED, 0, 3}}));
    // Unplugging gives the volume's index, 4, as the middle value, whereas plugging gives 0.
    // Neither is reported as a created or deleted RAID.
    EXPECT_EQ(compare(RecordBuilder(), single), (Items{{EVT_DISK_UNPLUGGED, 4, 3}}));
}

TEST(EventDetection, RebuildProgressAndFinish)
{
    RecordBuilder base;
    base.disk(0, "A").disk(1, "B").raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    RecordBuilder at10 = base, at20 = base, normal = base, untargeted = base;
    at10.rebuilding(0, 1, 100);
    at20.rebuilding(0, 1, 200);
    untargeted.rebuilding(0, kNoRebuildTarget, 300);
    // Progress is reported when the same target has moved on, here from 100 to 200. The target
    // matters as much as the number: below, 300 with no target or with member 0 as the target
    // gives no event, although it is higher than 200.
    EXPECT_EQ(compare(at20, at10), (Items{{EVT_REBUILD_PROGRESS, 0, 0}}));
    EXPECT_EQ(compare(normal, at20), (Items{{EVT_REBUILD_FINISHED, 0, 0}}));
    EXPECT_EQ(compare(untargeted, at20), Items{});
    RecordBuilder otherTarget = base;
    otherTarget.rebuilding(0, 0, 300);
    EXPECT_EQ(compare(otherTarget, at20), Items{});
}

TEST(EventDetection, NeverWritesMoreThanTenEvents)
{
    RecordBuilder before, after;
    for (int p = 0; p < kPorts; ++p) {
        // Each port changes its disk, which makes one plugged and one unplugged event per port.
        // That is the largest number free disks can cause, and it fills the array exactly.
        before.disk(p, "OLD" + std::to_string(p));
        after.disk(p, "NEW" + std::to_string(p));
    }
    EVENT_ITEM events[kMaxEventItems + 1] = {};
    events[kMaxEventItems].code = 0x5A5A;  // a guard just past the array
    const int n = CompareControllerRecords(0, after, before, events);
    EXPECT_EQ(n, 10);
    // The records are packed: the fields are copied out before comparing.
    EXPECT_EQ(int32_t{events[4].code}, EVT_DISK_PLUGGED);
    EXPECT_EQ(int32_t{events[5].code}, EVT_DISK_UNPLUGGED);
    EXPECT_EQ(int32_t{events[kMaxEventItems].code}, 0x5A5A);
}

TEST(EventDetection, IndexesBeyondTheRecordNameNothing)
{
    RecordBuilder before, after;
    before.disk(0, "A").raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}}).disk(1, "B");
    before.record().ports[1].diskState = DISK_STATE_MEMBER;
    after = before;
    DISK_INFO &d = after.record().ports[0];
    // RAID indexes 9 and 200 lie past the record's RAIDs, so neither area counts as being in one,
    // even though area 2 is marked as in use. The member count of 250 must not lead the comparison
    // past the member arrays.
    d.area1RaidIndex = 9;
    d.area2InUse = 1;
    d.area2RaidIndex = 200;
    d.area2MemberIndex = 77;
    after.record().raids[0].memberCount = 250;
    EXPECT_EQ(GetRaidMembership(&after.record(), 0), 0);
    // To the comparison, disk "A" has simply left "V": area 1 gives a deletion with mask 1. Area 2
    // was in no RAID before and is in none now, so it adds nothing, and the disk on port 1 is
    // unchanged.
    EXPECT_EQ(compare(after, before), (Items{{EVT_RAID_DELETED, 1, 0}}));
    EXPECT_FALSE(AreaInRaid(after.record(), 7, 1));
}

}  // namespace
