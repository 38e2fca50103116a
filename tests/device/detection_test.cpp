// Event detection end to end: the rig changes, the poll notices, and
// ControllerEvent names the change.
#include "configure.h"
#include "crkraidapi.h"
#include "events.h"
#include "queries.h"
#include "rigfixture.h"
#include "scan.h"

namespace {

using Items = std::vector<std::vector<int>>;  // {code, raidOrArea, port}

class Detection : public RigTest {
protected:
    void start(const std::string &preset)
    {
        usePreset(preset);
        CONTROLLER_INFO table[kMaxControllers];
        ASSERT_GE(ScanControllers(table), 1);
    }

    // One monitor cycle for controller 0: the change check (and the rescan it
    // asks for), then the poll; returns the events, `kind` the poll's kind.
    Items poll(int *kind = nullptr)
    {
        if (CheckControllerChange()) {
            CONTROLLER_INFO table[kMaxControllers];
            ScanControllers(table);
        }
        int k = -1;
        if (!GetControllerEventStatus(0, &k))
            return {{-1}};
        if (kind)
            *kind = k;
        CONTROLLER_INFO previous{};
        EVENT_ITEM events[kMaxEventItems] = {};
        int count = 0;
        if (ControllerEvent(0, &previous, events, &count) < 0)
            return {{-2}};
        Items out;
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(events[i].controllerIndex, 0);
            out.push_back({events[i].code, events[i].raidOrArea, events[i].port});
        }
        return out;
    }
};

TEST_F(Detection, FreeDisksPluggedUnpluggedAndMoved)
{
    start("free-pair");
    ASSERT_TRUE(rig->plug(0, 4, emu::CatalogDisk(20)));
    EXPECT_EQ(poll(), (Items{{EVT_DISK_PLUGGED, 0, 4}}));
    const emu::Disk moved = *rig->controller(0).ports[1].disk;
    ASSERT_TRUE(rig->unplug(0, 1));
    EXPECT_EQ(poll(), (Items{{EVT_DISK_UNPLUGGED, 0, 1}}));
    ASSERT_TRUE(rig->plug(0, 1, moved));
    poll();
    // Moved from port 1 to port 3 between two polls: no event.
    ASSERT_TRUE(rig->unplug(0, 1));
    ASSERT_TRUE(rig->plug(0, 3, moved));
    // The slot's drive number names another drive now: the change check asks
    // for a rescan, and the poll after it finds the move, which is no event.
    EXPECT_EQ(poll(), Items{});
    EXPECT_EQ(poll(), (Items{{-1}}));  // acknowledged: nothing pending any more
}

TEST_F(Detection, MembersFailingAndComingBack)
{
    start("safe-pair");
    ASSERT_TRUE(rig->fail(0, 0, 1));
    EXPECT_EQ(poll(), (Items{{EVT_MEMBER_UNPLUGGED_DEGRADED, 0, 1}}));
    ASSERT_TRUE(rig->restore(0, 0, 1));
    const Items back = poll();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], (std::vector<int>{EVT_MEMBER_PLUGGED_REBUILDING, 0, 1}));
    ASSERT_TRUE(rig->rebuild(0, 0, 40));
    int kind = -1;
    EXPECT_EQ(poll(&kind), (Items{{EVT_REBUILD_PROGRESS, 0, 0}}));
    EXPECT_EQ(kind, 1);
    ASSERT_TRUE(rig->rebuild(0, 0, 100));
    EXPECT_EQ(poll(), (Items{{EVT_REBUILD_FINISHED, 0, 0}}));
    EXPECT_EQ(rig->controller(0).volumes[0]->state, emu::StateNormal);
}

TEST_F(Detection, AMemberLostDuringARebuild)
{
    start("safe-pair");
    ASSERT_TRUE(rig->fail(0, 0, 1));
    poll();
    ASSERT_TRUE(rig->restore(0, 0, 1));
    poll();
    ASSERT_TRUE(rig->fail(0, 0, 0));  // the source of the rebuild goes
    const Items items = poll();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0], (std::vector<int>{EVT_MEMBER_UNPLUGGED_REBUILD_BROKEN, 0, 0}));
}

TEST_F(Detection, CreatedAndDeletedVolumes)
{
    start("free-pair");
    CONTROLLER_INFO info;
    ASSERT_TRUE(GetControllerInfo(0, &info));
    VOLUME_DESC safe{};
    ASSERT_TRUE(raidApi.buildVolumeFromDisks(&info, RAID_LEVEL_SAFE, &safe, 0));
    ASSERT_TRUE(ConfigureRaid(0, 1, &safe, 0, nullptr, 1));
    // The drive that reached the controller is gone (two disks became one
    // volume): the change check asks for a rescan, which keeps the baseline.
    EXPECT_EQ(poll(), (Items{{EVT_RAID_CREATED, 1, 0}, {EVT_RAID_CREATED, 1, 1}}));
    EXPECT_EQ(DeviceState().controllers[0].raids[0].level, RAID_LEVEL_SAFE);
    EXPECT_EQ(DeviceState().controllers[0].controllerId, 10);  // the preset ID came back

    // Normal mode deletes it again: each disk becomes a single-disk volume.
    ASSERT_TRUE(ConfigureRaid(0, 1, &safe, 0, nullptr, 2));
    EXPECT_EQ(poll(), (Items{{EVT_RAID_DELETED, 1, 0}, {EVT_RAID_DELETED, 1, 1}}));
    ASSERT_TRUE(GetControllerInfo(0, &info));
    EXPECT_EQ(info.raids[0].valid, kSingleDiskVolume);
    EXPECT_EQ(info.raids[1].valid, kSingleDiskVolume);
}

TEST_F(Detection, AControllerWithoutABaselineReportsNothing)
{
    start("safe-pair");
    ASSERT_TRUE(rig->setControllerId(0, 77));
    DeviceState().controllers[0].controllerId = 77;  // as if slot 0 now held another controller
    CONTROLLER_INFO previous;
    std::memset(&previous, 0x5A, sizeof previous);
    EVENT_ITEM events[kMaxEventItems] = {};
    int count = 1234;
    EXPECT_EQ(ControllerEvent(0, &previous, events, &count), 0);
    EXPECT_EQ(count, 1234);
    EXPECT_EQ(previous.controllerId, 0x5A5A);
}

TEST_F(Detection, AFailedReadKeepsTheOlderBaseline)
{
    start("free-pair");
    ASSERT_TRUE(rig->unplug(0, 0));
    ASSERT_TRUE(CheckControllerChange());  // the drives were renumbered
    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_EQ(ScanControllers(table), 1);
    emu::Faults mute;
    mute.neverReply = true;
    rig->setFaults(0, mute);
    CONTROLLER_INFO previous{};
    EVENT_ITEM events[kMaxEventItems] = {};
    int count = 99;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ControllerEvent(0, &previous, events, &count), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ControllerEvent: GetControllerInfo failed!\n");
    EXPECT_EQ(count, 99);
    rig->clearFaults();
    EXPECT_EQ(poll(), (Items{{EVT_DISK_UNPLUGGED, 0, 0}}));
}

}  // namespace
