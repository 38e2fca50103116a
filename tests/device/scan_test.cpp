#include "events.h"
#include "password.h"
#include "queries.h"
#include "rigfixture.h"
#include "scan.h"
#include "sectorguard.h"

#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>

namespace {

// Shows the drives of another backend in another order.
class ReorderedBackend : public osdrive::Backend {
public:
    ReorderedBackend(std::shared_ptr<osdrive::Backend> inner, std::vector<int> order)
        : inner_(std::move(inner)), order_(std::move(order)) {}
    std::unique_ptr<osdrive::Drive> open(int number) override
    {
        return number >= 0 && number < static_cast<int>(order_.size()) ? inner_->open(order_[number]) : nullptr;
    }

private:
    std::shared_ptr<osdrive::Backend> inner_;
    std::vector<int> order_;
};

std::string pathOf(const CONTROLLER_INFO &c)
{
    return c.devicePath;
}

// A controller with a Safe volume on ports 0 and 1 and a free disk on port 2:
// it shows the OS two drives.
emu::Controller controllerWithTwoDrives(int firstDisk)
{
    emu::Controller c = emu::MakeController();
    for (int p = 0; p < 3; ++p)
        c.ports[p].disk = emu::CatalogDisk(firstDisk + p);
    c.volumes[0] = emu::MakeVolume(c, emu::LevelSafe, {0, 1});
    return c;
}

class Scan : public RigTest {};

TEST_F(Scan, OneControllerBehindTwoDrives)
{
    usePreset("plain-beside");
    ASSERT_EQ(rig->drives().size(), 3u);
    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_EQ(ScanControllers(table), 1);
    EXPECT_EQ(table[0].controllerId, 10);
    EXPECT_EQ(table[0].marker, 0xFF);
    EXPECT_EQ(pathOf(table[0]), "\\\\.\\PhysicalDrive2");  // the last drive of the controller wins
    EXPECT_EQ(rig->controller(0).id, 10);
    // The record was read: the Safe volume and the three disks.
    EXPECT_EQ(table[0].raids[0].valid, 1);
    EXPECT_EQ(table[0].raids[0].level, RAID_LEVEL_SAFE);
    EXPECT_EQ(table[0].ports[2].diskState, DISK_STATE_FREE);
    EXPECT_EQ(table[1].controllerId, 0);
}

TEST_F(Scan, ADriveOfAnEarlierControllerRefreshesOnlyItsSlot)
{
    useEmpty();
    ASSERT_EQ(rig->addController(controllerWithTwoDrives(0)), 0);
    emu::Controller b = emu::MakeController();
    b.ports[0].disk = emu::CatalogDisk(5);
    ASSERT_EQ(rig->addController(b), 1);
    ASSERT_EQ(rig->drives().size(), 3u);  // A, A, B
    osdrive::setBackend(std::make_shared<ReorderedBackend>(rig->backend(), std::vector<int>{0, 2, 1}));

    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_EQ(ScanControllers(table), 2);
    EXPECT_EQ(table[0].controllerId, 10);
    EXPECT_EQ(table[1].controllerId, 11);
    EXPECT_EQ(pathOf(table[0]), "\\\\.\\PhysicalDrive2");
    EXPECT_EQ(pathOf(table[1]), "\\\\.\\PhysicalDrive1");
}

TEST_F(Scan, EveryScanRenumbersFromTheNextId)
{
    usePreset("two-controllers");
    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_EQ(ScanControllers(table), 2);
    EXPECT_EQ(table[0].controllerId, 10);
    EXPECT_EQ(table[1].controllerId, 11);
    ASSERT_EQ(ScanControllers(table), 2);
    EXPECT_EQ(table[0].controllerId, 12);
    EXPECT_EQ(table[1].controllerId, 13);

    PresetControllerId(5);  // what a configuration leaves
    ASSERT_EQ(ScanControllers(table), 2);
    EXPECT_EQ(table[0].controllerId, 5);
    EXPECT_EQ(table[1].controllerId, 15);  // 14 went by with the preset
    ASSERT_EQ(ScanControllers(table), 2);
    EXPECT_EQ(table[0].controllerId, 16);
}

TEST_F(Scan, APresetIdIsSpentEvenWhenSettingItFails)
{
    usePreset("two-controllers");
    ASSERT_EQ(driveNumber(emu::DriveKind::Volume, 0), 0);
    PresetControllerId(5);
    // Drive 0 takes the reset pass (four wake-ups, the request, the restore)
    // and the numbering pass's wake-ups and query; its (1,2) then fails.
    emu::Faults f;
    f.writesBeforeFailure = 11;
    rig->setFaults(0, f);
    testing::internal::CaptureStderr();  // the restore after it fails too
    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_EQ(ScanControllers(table), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig->controller(0).id, 0);  // the preset never reached it
    EXPECT_EQ(table[0].controllerId, 10);
    EXPECT_EQ(rig->controller(1).id, 10);
    EXPECT_EQ(DeviceState().presetFlag, 0);
}

TEST_F(Scan, OnlyTheFirstScanAcknowledgesEvents)
{
    usePreset("safe-pair");
    rig->setEventBits(0, 0x01, 0x02, 0x00);
    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_EQ(ScanControllers(table), 1);
    EXPECT_EQ(rig->controller(0).events484, 0);
    EXPECT_EQ(rig->controller(0).events488, 0);

    rig->setEventBits(0, 0x01, 0x00, 0x04);
    ASSERT_EQ(ScanControllers(table), 1);
    EXPECT_EQ(rig->controller(0).events484, 0x01);
    EXPECT_EQ(rig->controller(0).events489, 0x04);
}

TEST_F(Scan, ARescanKeepsTheBaselineWhileChangeEventsArePending)
{
    usePreset("plain-beside");
    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_EQ(ScanControllers(table), 1);
    ASSERT_TRUE(rig->unplug(0, 2));  // raises a change event
    ASSERT_EQ(ScanControllers(table), 1);
    const CONTROLLER_INFO &baseline = DeviceState().baselines[0];
    EXPECT_EQ(baseline.ports[2].diskState, DISK_STATE_FREE);  // the old contents
    EXPECT_EQ(baseline.controllerId, table[0].controllerId);  // the new ID and path
    EXPECT_STREQ(baseline.devicePath, table[0].devicePath);

    CONTROLLER_INFO previous;
    EVENT_ITEM events[kMaxEventItems] = {};
    int count = -1;
    ASSERT_EQ(ControllerEvent(0, &previous, events, &count), 1);
    EXPECT_EQ(events[0].code, EVT_DISK_UNPLUGGED);
    EXPECT_EQ(events[0].port, 2);
}

TEST_F(Scan, AFifthControllerIsNeverRecorded)
{
    useEmpty();
    for (int c = 0; c < 5; ++c) {
        emu::Controller k = emu::MakeController();
        k.ports[0].disk = emu::CatalogDisk(c);
        ASSERT_EQ(rig->addController(k), c);
    }
    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_EQ(ScanControllers(table), 4);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(table[c].controllerId, 10 + c);
    // Nothing changed since: the change check must not keep asking for scans.
    rig->resetCounters();
    EXPECT_FALSE(CheckControllerChange());
}

TEST_F(Scan, WithoutControllersTheCountIsZeroAndPlainDisksAreUntouched)
{
    usePreset("empty");
    const auto before = plainImages();
    CONTROLLER_INFO table[kMaxControllers];
    std::memset(table, 0xAB, sizeof table);
    EXPECT_EQ(ScanControllers(table), 0);
    EXPECT_EQ(table[0].controllerId, 0);
    EXPECT_EQ(plainImages(), before);
}

TEST_F(Scan, CostsWhatItShould)
{
    usePreset("plain-beside");
    rig->resetCounters();
    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_EQ(ScanControllers(table), 1);
    // A plain disk (MBR) is looked at once: sector 0 for the command sector,
    // sectors 0 and 1 for a GPT, and the command sector read. It is woken
    // twice and never answers: each time the saved sector is read again, four
    // wake-ups and one request written, three reads wait for a reply, and the
    // saved sector goes back.
    const emu::IoCounters plain = rig->counters(0);
    EXPECT_EQ(plain.reads, 1 + 2 + 1 + 2u * (1 + 3));
    EXPECT_EQ(plain.writes, 2u * (4 + 1 + 1));
}

TEST_F(Scan, ACommandCostsOneWriteAndOneRead)
{
    usePreset("safe-pair");
    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_EQ(ScanControllers(table), 1);
    rig->resetCounters();
    RAID_PORT raid;
    ASSERT_TRUE(GetRaidInfo(0, 0, &raid));
    EXPECT_EQ(rig->counters(0).writes, 1u);
    EXPECT_EQ(rig->counters(0).reads, 1u);
    // A late reply costs up to three reads.
    emu::Faults late;
    late.replyAfterReads = 2;
    rig->setFaults(0, late);
    rig->resetCounters();
    ASSERT_TRUE(GetRaidInfo(0, 0, &raid));
    EXPECT_EQ(rig->counters(0).reads, 3u);
}

class ChangeCheck : public RigTest {
protected:
    void scan()
    {
        CONTROLLER_INFO table[kMaxControllers];
        ScanControllers(table);
    }
};

TEST_F(ChangeCheck, UnchangedDrivesSendNothing)
{
    usePreset("plain-beside");
    scan();
    rig->resetCounters();
    EXPECT_FALSE(CheckControllerChange());
    for (const auto &d : rig->drives()) {
        EXPECT_EQ(rig->counters(d.number).reads, 0u) << d.key;
        EXPECT_EQ(rig->counters(d.number).writes, 0u) << d.key;
    }
}

TEST_F(ChangeCheck, ADiskPluggedIntoAControllerIsLeftToThePoll)
{
    usePreset("plain-beside");
    scan();
    ASSERT_TRUE(rig->plug(0, 3, emu::CatalogDisk(9)));  // a new free disk: a new drive 3
    EXPECT_FALSE(CheckControllerChange());
    EXPECT_FALSE(DeviceState().changePending);
}

TEST_F(ChangeCheck, TheSlotsOwnDriveGoingAwayMeansARescan)
{
    usePreset("plain-beside");
    scan();
    ASSERT_TRUE(rig->unplug(0, 2));  // the free disk's drive 2 reached the controller
    EXPECT_TRUE(CheckControllerChange());
}

TEST_F(ChangeCheck, ANewPlainDiskWithUnchangedControllers)
{
    usePreset("safe-pair");
    scan();
    ASSERT_TRUE(rig->addPlainDisk(emu::CatalogDisk(9)));
    EXPECT_FALSE(CheckControllerChange());
}

TEST_F(ChangeCheck, AppearingVanishingAndUnnumberedControllersMeanARescan)
{
    usePreset("safe-pair");
    scan();
    emu::Controller extra = emu::MakeController();
    extra.ports[0].disk = emu::CatalogDisk(8);
    ASSERT_EQ(rig->addController(extra), 1);
    EXPECT_TRUE(CheckControllerChange());
    EXPECT_TRUE(DeviceState().changePending);
    scan();
    EXPECT_FALSE(DeviceState().changePending);

    ASSERT_TRUE(rig->setControllerId(1, 0));  // as after a power cycle of the controller
    ASSERT_TRUE(rig->unplug(1, 0));
    ASSERT_TRUE(rig->plug(1, 0, emu::CatalogDisk(11)));
    EXPECT_TRUE(CheckControllerChange());
    scan();

    ASSERT_TRUE(rig->edit([](emu::RigState &s) { s.attachments.pop_back(); }));
    EXPECT_TRUE(CheckControllerChange());
}

// A controller that keeps failing is asked again with growing pauses, over
// an hour of monitor cycles (6 s each) on a simulated clock; a change of the
// drives still rescans at once.
// A controller that keeps failing is asked again with growing pauses, over
// an hour of monitor cycles (6 s each) on a simulated clock; a change of the
// drives still rescans at once. One test for each reason a scan fails.
struct FailingScan {
    const char *name;
    void (*fault)(emu::Rig &rig, const std::string &folder);
};

const FailingScan kFailingScans[] = {
    {"RecordNeverRead",
     [](emu::Rig &rig, const std::string &) {
         emu::Faults f;
         f.recordUnreadable = true;  // the controller answers and takes its ID, its record never comes
         for (const auto &d : rig.drives())
             if (d.controller == 0)
                 rig.setFaultsByKey(d.key, f);
     }},
    {"JournalNeverWritten",
     [](emu::Rig &, const std::string &folder) {
         std::ofstream(folder + "/file") << "x";  // the journal's folder is a file
         SetSectorJournal(folder + "/file/RKSectors.journal");
     }},
};

class RescanBound : public RigTest, public ::testing::WithParamInterface<FailingScan> {
protected:
    void SetUp() override
    {
        RigTest::SetUp();
        SetDeviceClock([this] { return now; });
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        testing::internal::GetCapturedStderr();
        SetSectorJournal(std::string());
        SetDeviceClock({});
        RigTest::TearDown();
    }
    // `n` change checks 6 s apart, each followed by the scan it asks for:
    // the times (in s) of the scans, and each scan's controller count.
    void cycles(int n)
    {
        for (int i = 0; i < n; ++i) {
            now += 6000;
            if (CheckControllerChange()) {
                CONTROLLER_INFO table[kMaxControllers];
                found.push_back(ScanControllers(table));
                scanTimes.push_back(now / 1000);
            }
        }
    }
    int64_t now = 1000000;
    std::vector<int64_t> scanTimes;
    std::vector<int> found;
};

TEST_P(RescanBound, AControllerThatKeepsFailingIsAskedAgainWithGrowingPauses)
{
    usePreset("plain-beside");
    GetParam().fault(*rig, dir.path().toStdString());
    const auto plain = plainImages();
    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_EQ(ScanControllers(table), 0);  // the start-up scan
    ASSERT_TRUE(ScanLeftControllersOut());
    const int64_t start = now / 1000;
    rig->resetCounters();
    cycles(600);  // one hour

    // A few quick tries, then no more often than every 30 s, the pauses
    // growing to 5 minutes; never given up.
    ASSERT_GE(scanTimes.size(), 3u);
    EXPECT_EQ(scanTimes[0], start + 6);
    EXPECT_EQ(scanTimes[2], start + 18);
    int64_t last = start, lastGap = 0;
    for (size_t k = 0; k < scanTimes.size(); ++k) {
        const int64_t gap = scanTimes[k] - last;
        EXPECT_LE(gap, 5 * 60 + 6) << "scan " << k;
        EXPECT_GE(gap, k >= 3 ? std::max<int64_t>(30, std::min<int64_t>(lastGap, 5 * 60)) : 6) << "scan " << k;
        last = scanTimes[k];
        lastGap = gap;
    }
    EXPECT_GE(scanTimes.size(), 12u);
    EXPECT_LE(scanTimes.size(), 20u) << "scans in an hour, against 600 without a bound";
    uint64_t plainWrites = 0;
    for (const auto &d : rig->drives())
        if (d.kind == emu::DriveKind::Plain)
            plainWrites += rig->counters(d.number).writes;
    EXPECT_LE(plainWrites, 12u * 20) << "the plain disk is woken by each scan only";
    EXPECT_EQ(plainImages(), plain);

    // A new disk is a change of the drives: it rescans at the next check,
    // in the middle of a long pause.
    const size_t before = scanTimes.size();
    cycles(5);
    ASSERT_EQ(scanTimes.size(), before);
    ASSERT_TRUE(rig->addPlainDisk(emu::CatalogDisk(14)));
    cycles(1);
    EXPECT_EQ(scanTimes.size(), before + 1);

    // So is the service's own request (after a configuration), and only once.
    cycles(5);
    ASSERT_EQ(scanTimes.size(), before + 1);
    RequestRescanAtNextCheck();
    cycles(1);
    EXPECT_EQ(scanTimes.size(), before + 2);
    cycles(5);
    EXPECT_EQ(scanTimes.size(), before + 2);

    // Once the fault is gone, the controller is found within one long
    // pause, and the scans stop.
    rig->clearFaults();
    SetSectorJournal(dir.path().toStdString() + "/RKSectors.journal");
    cycles(5 * 60 / 6 + 1);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back(), 1);
    const size_t settled = scanTimes.size();
    cycles(100);
    EXPECT_EQ(scanTimes.size(), settled);
}

INSTANTIATE_TEST_SUITE_P(Reasons, RescanBound, ::testing::ValuesIn(kFailingScans),
                         [](const ::testing::TestParamInfo<FailingScan> &info) { return info.param.name; });

class EventPoll : public RigTest {
protected:
    void SetUp() override
    {
        RigTest::SetUp();
        usePreset("safe-pair");
        CONTROLLER_INFO table[kMaxControllers];
        ASSERT_EQ(ScanControllers(table), 1);
    }
};

TEST_F(EventPoll, KindFollowsTheEventBits)
{
    const struct {
        uint8_t b484, b488, b489;
        bool pending;
        int kind;
    } cases[] = {
        {0, 0, 0, false, 0}, {0x01, 0, 0, true, 0}, {0, 0x10, 0, true, 0},
        {0, 0, 0x02, true, 1}, {0x20, 0, 0x01, true, 0}, {0xC0, 0xE0, 0xE0, false, 0},  // unused bits
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.b484) << " " << int(c.b488) << " " << int(c.b489));
        rig->setEventBits(0, c.b484, c.b488, c.b489);
        int kind = -1;
        EXPECT_EQ(GetControllerEventStatus(0, &kind), c.pending);
        EXPECT_EQ(kind, c.kind);
        if (c.pending) {  // acknowledged
            EXPECT_EQ(rig->controller(0).events484, 0);
            EXPECT_EQ(rig->controller(0).events489, 0);
            // The monitor compares after every poll with news; until then
            // the news stays pending.
            CONTROLLER_INFO previous;
            EVENT_ITEM events[kMaxEventItems];
            int count = 0;
            ASSERT_GE(ControllerEvent(0, &previous, events, &count), 0);
        }
    }
}

TEST_F(EventPoll, AFailedQueryWakesTheDriveAndReportsNothing)
{
    const auto before = rig->readSectors(0, 2047);
    emu::Faults mute;
    mute.neverReply = true;
    rig->setFaults(0, mute);
    int kind = -1;
    EXPECT_FALSE(GetControllerEventStatus(0, &kind));
    // Once the controller answers again, the retry's handshake and query
    // succeed, yet this poll still reports nothing and acknowledges nothing.
    rig->setEventBits(0, 0x01, 0, 0);
    int reads = 0;
    rig->setIoHook([&](int, emu::Io io, uint64_t) {
        if (io == emu::Io::Read && ++reads == 4)
            rig->clearFaults();
    });
    EXPECT_FALSE(GetControllerEventStatus(0, &kind));
    rig->setIoHook({});
    EXPECT_EQ(rig->controller(0).events484, 0x01);
    EXPECT_EQ(rig->readSectors(0, 2047), before);  // the command sector is back
}

TEST_F(EventPoll, NeverWritesToADiskThatTookTheControllersPlace)
{
    // A plain disk appears in front of the controller: drive 0 is now that
    // disk, while slot 0 still names drive 0.
    ASSERT_TRUE(rig->edit([](emu::RigState &s) {
        s.attachments.insert(s.attachments.begin(), emu::PlainDisk{emu::CatalogDisk(12)});
    }));
    ASSERT_TRUE(rig->setLayout(0, emu::Layout::mbr(63)));
    const auto before = plainImages();
    rig->resetCounters();
    int kind = -1;
    EXPECT_FALSE(GetControllerEventStatus(0, &kind));
    // The slot's drive stays open from the scan: it is still the
    // controller's, whatever number the drives have now.
    CONTROLLER_INFO info;
    EXPECT_TRUE(GetControllerInfo(0, &info));
    EXPECT_EQ(rig->counters(0).writes, 0u);
    EXPECT_EQ(plainImages(), before);
    // The change check notices and asks for the rescan that fixes the slot.
    EXPECT_TRUE(CheckControllerChange());
}

TEST_F(EventPoll, NothingReachesTheSlotBetweenTheChangeCheckAndTheRescan)
{
    ASSERT_TRUE(rig->edit([](emu::RigState &s) {
        s.attachments.insert(s.attachments.begin(), emu::PlainDisk{emu::CatalogDisk(12)});
    }));
    ASSERT_TRUE(rig->setLayout(0, emu::Layout::mbr(63)));
    const auto before = plainImages();
    // The check has taken in the new drive identities and asks for a rescan;
    // until that rescan, slot 0 still names drive 0, now the plain disk.
    ASSERT_TRUE(CheckControllerChange());
    rig->resetCounters();
    const uint8_t password[8] = {'x'};
    const struct {
        const char *name;
        std::function<bool()> run;
    } operations[] = {
        {"record", [] { CONTROLLER_INFO info; return GetControllerInfo(0, &info); }},
        {"volume", [] { RAID_PORT raid; return GetRaidInfo(0, 0, &raid); }},
        {"status", [] { CONTROLLER_STATUS status{}; return GetControllerStatus(0, &status); }},
        {"smart", [] { SMART_ATTRIBUTE smart[kSmartAttributes]; return GetSmartData(0, 0, smart); }},
        {"poll", [] { int kind; return GetControllerEventStatus(0, &kind); }},
        {"password", [&] { return SetPassword(0, 0, password); }},
    };
    for (const auto &op : operations) {
        SCOPED_TRACE(op.name);
        EXPECT_FALSE(op.run());
    }
    EXPECT_EQ(rig->counters(0).writes, 0u);
    EXPECT_EQ(plainImages(), before);

    // The rescan puts the slot right, and the slot answers again.
    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_EQ(ScanControllers(table), 1);
    CONTROLLER_INFO info;
    EXPECT_TRUE(GetControllerInfo(0, &info));
    EXPECT_EQ(plainImages(), before);
}

}  // namespace

namespace {

class Rescan : public RigTest {};

TEST_F(Rescan, AKeptBaselineStaysWithItsController)
{
    usePreset("two-controllers");
    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_EQ(ScanControllers(table), 2);
    // Controller B loses a member while controller A, ahead of it, goes away:
    // B moves into slot 0 with its change events pending.
    ASSERT_TRUE(rig->unplug(1, 1));
    ASSERT_TRUE(rig->edit([](emu::RigState &s) { s.attachments.erase(s.attachments.begin()); }));
    ASSERT_TRUE(CheckControllerChange());
    ASSERT_EQ(ScanControllers(table), 1);
    CONTROLLER_INFO previous;
    EVENT_ITEM events[kMaxEventItems] = {};
    int count = 0;
    ASSERT_EQ(ControllerEvent(0, &previous, events, &count), 1);
    // Compared with B's own old record, not with A's.
    EXPECT_EQ(events[0].code, EVT_MEMBER_UNPLUGGED_BROKEN);
    EXPECT_EQ(events[0].port, 1);
    EXPECT_TRUE(SharesDisk(previous, table[0]));
}

// A configuration presets the configured controller's ID for the next scan.
// When that controller does not answer at it, the preset goes to another,
// the first to need an ID, while the silent one keeps it: at the scan after,
// both answer with that ID. Each is still compared with its own old record.
TEST_F(Rescan, AnIdTwoControllersAnsweredWithNamesNeithersBaseline)
{
    usePreset("two-controllers");
    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_EQ(ScanControllers(table), 2);
    const uint16_t first = table[0].controllerId;
    PresetControllerId(first);
    emu::Faults silent;
    silent.neverReply = true;
    for (const auto &d : rig->drives()) {
        if (d.controller == 0) {
            ASSERT_TRUE(rig->setFaultsByKey(d.key, silent));
        }
    }
    ASSERT_EQ(ScanControllers(table), 1);
    ASSERT_EQ(table[0].controllerId, first);  // the other controller took the preset

    ASSERT_TRUE(rig->clearFaults());
    ASSERT_EQ(ScanControllers(table), 2);
    for (int i = 0; i < 2; ++i) {
        CONTROLLER_INFO previous{};
        EVENT_ITEM events[kMaxEventItems] = {};
        int count = -1;
        EXPECT_EQ(ControllerEvent(i, &previous, events, &count), 0) << "controller " << i;
        EXPECT_EQ(count, 0) << "controller " << i;
        EXPECT_TRUE(SharesDisk(previous, table[i])) << "controller " << i;
    }
}

}  // namespace
