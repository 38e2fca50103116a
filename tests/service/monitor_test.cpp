// The monitor thread end to end: the rig changes, the monitor's cycle finds
// out, refreshes the service's blocks and reports to the main window.
#include "crkraidapi.h"
#include "patience.h"
#include "rigfixture.h"
#include "statemonitorthread.h"

#include <QCoreApplication>
#include <QProcess>

#include <memory>
#include <vector>

namespace {

// What one controllerStateChanged emission carried.
struct Batch {
    bool update;
    std::vector<PXR58N_EVENTINFO> records;
    std::vector<std::vector<int>> items(size_t r = 0) const
    {
        std::vector<std::vector<int>> out;
        for (int i = 0; i < records[r].itemCount; ++i)
            out.push_back({records[r].items[i].code, records[r].items[i].controllerIndex,
                           records[r].items[i].raidOrArea, records[r].items[i].port});
        return out;
    }
};

class Monitor : public RigTest {
protected:
    void start(const std::string &preset)
    {
        usePreset(preset);
        PrepareControllerService(dir.path());
        raidApi.idleRounds = 0;
        raidApi.setShowWindow(true);
        monitor = std::make_unique<StateMonitorThread>(nullptr);
        monitor->setTaskbarProbe([] { return false; });
        // Received on this thread, as the window receives them: a batch the
        // running thread sends arrives through the event loop.
        QObject::connect(monitor.get(), &StateMonitorThread::controllerStateChanged, &receiver,
                         [this](bool update, PXR58N_EVENTINFO *records, int n) {
                             batches.push_back({update, std::vector<PXR58N_EVENTINFO>(records, records + n)});
                             delete[] records;  // the receiver owns each emission's array
                         });
        QObject::connect(monitor.get(), &StateMonitorThread::RebuildProgressChanged, &receiver,
                         [this](unsigned char c, unsigned char r) { progress.push_back({c, r}); });
    }

    void TearDown() override
    {
        monitor.reset();
        RigTest::TearDown();
    }

    CONTROLLER_BLOCK block(int c)
    {
        CONTROLLER_BLOCK blocks[kMaxControllers];
        raidApi.copyBlocks(blocks);
        return blocks[c];
    }

    QObject receiver;
    std::unique_ptr<StateMonitorThread> monitor;
    std::vector<Batch> batches;
    std::vector<std::pair<int, int>> progress;
};

TEST_F(Monitor, UnpluggedAndPluggedDisksComeWithThePreviousRecord)
{
    start("free-pair");
    ASSERT_EQ(raidApi.controllerCount, 1);
    const emu::Disk disk = *rig->controller(0).ports[0].disk;
    ASSERT_TRUE(rig->unplug(0, 0));
    monitor->pollOnce();
    // Port 0's drive went away, the drives were renumbered: first the rescan
    // announcement, then, in the same cycle, the poll's own batch.
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_TRUE(batches[0].update);
    EXPECT_EQ(batches[0].items(), (std::vector<std::vector<int>>{{EVT_RESCAN, 0, 0, 0}}));
    EXPECT_EQ(batches[1].items(), (std::vector<std::vector<int>>{{EVT_DISK_UNPLUGGED, 0, 0, 0}}));
    EXPECT_EQ(batches[1].records[0].previousInfo.ports[0].diskState, DISK_STATE_FREE);
    EXPECT_EQ(block(0).info.ports[0].diskState, DISK_STATE_NONE);

    batches.clear();
    ASSERT_TRUE(rig->plug(0, 0, disk));
    monitor->pollOnce();
    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches.back().items(), (std::vector<std::vector<int>>{{EVT_DISK_PLUGGED, 0, 0, 0}}));
    EXPECT_EQ(batches.back().records[0].previousInfo.ports[0].diskState, DISK_STATE_NONE);
    EXPECT_EQ(block(0).info.ports[0].diskState, DISK_STATE_FREE);

    batches.clear();
    monitor->pollOnce();  // nothing new
    EXPECT_TRUE(batches.empty());
}

TEST_F(Monitor, ALostMemberIsReportedOnceTheControllerAnswersAgain)
{
    start("safe-pair");
    ASSERT_TRUE(rig->fail(0, 0, 1));
    // The poll writes (1,1) and (1,3); from the next request on, the
    // controller answers nothing: its events are acknowledged, its record
    // cannot be read.
    const int slotDrive = osdrive::DriveNumberOfPath(DeviceState().paths[0].devicePath);
    auto writes = std::make_shared<int>(0);
    rig->setIoHook([this, slotDrive, writes](int drive, emu::Io io, uint64_t) {
        if (drive == slotDrive && io == emu::Io::Write && ++*writes == 3)
            for (const auto &d : rig->drives())
                if (d.controller == 0) {
                    emu::Faults f;
                    f.neverReply = true;
                    rig->setFaultsByKey(d.key, f);
                }
    });
    testing::internal::CaptureStderr();
    monitor->pollOnce();
    testing::internal::GetCapturedStderr();
    rig->setIoHook({});
    rig->clearFaults();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(int32_t{batches[0].records[0].itemCount}, 0);  // a packed field, copied out
    EXPECT_EQ(block(0).info.raids[0].state, RAID_STATE_NORMAL);  // the last good record

    batches.clear();
    monitor->pollOnce();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].items(), (std::vector<std::vector<int>>{{EVT_MEMBER_UNPLUGGED_DEGRADED, 0, 0, 1}}));
    EXPECT_EQ(block(0).info.raids[0].state, RAID_STATE_DEGRADE);

    batches.clear();
    for (int cycle = 0; cycle < 3; ++cycle)
        monitor->pollOnce();
    EXPECT_TRUE(batches.empty());
}

TEST_F(Monitor, ALoneRebuildStepRefreshesOnlyItsRaidRecord)
{
    start("safe-pair");
    ASSERT_TRUE(rig->fail(0, 0, 1));
    ASSERT_TRUE(rig->restore(0, 0, 1));
    monitor->pollOnce();
    batches.clear();
    // The controller changes a disk's record without telling; only a full
    // refresh would show it.
    ASSERT_TRUE(rig->edit([](emu::RigState &s) { s.controller(0)->ports[0].disk->byte74 = 0x5A; }));
    ASSERT_TRUE(rig->rebuild(0, 0, 30));
    monitor->pollOnce();
    EXPECT_TRUE(batches.empty());
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 0}}));
    const CONTROLLER_BLOCK b = block(0);
    EXPECT_EQ(b.info.raids[0].state, RAID_STATE_REBUILDING);
    EXPECT_GT(b.info.raids[0].rebuildProgress, 0u);
    EXPECT_EQ(b.info.ports[0].portByte74, 0);  // not refreshed

    // The rebuild finishes: a change event, a full refresh and a batch.
    ASSERT_TRUE(rig->rebuild(0, 0, 100));
    monitor->pollOnce();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].items(), (std::vector<std::vector<int>>{{EVT_REBUILD_FINISHED, 0, 0, 0}}));
    EXPECT_EQ(block(0).info.ports[0].portByte74, 0x5A);
}

TEST_F(Monitor, ProgressOnTwoRaidsIsOneBatch)
{
    useEmpty();
    emu::Controller c = emu::MakeController();
    for (int p = 0; p < 4; ++p)
        c.ports[p].disk = emu::CatalogDisk(p);
    c.volumes[0] = emu::MakeVolume(c, emu::LevelSafe, {0, 1});
    c.volumes[1] = emu::MakeVolume(c, emu::LevelSafe, {2, 3});
    ASSERT_EQ(rig->addController(c), 0);
    for (int r = 0; r < 2; ++r) {
        ASSERT_TRUE(rig->fail(0, r, 1));
        ASSERT_TRUE(rig->restore(0, r, 1));
    }
    PrepareControllerService(dir.path());
    monitor = std::make_unique<StateMonitorThread>(nullptr);
    QObject::connect(monitor.get(), &StateMonitorThread::controllerStateChanged,
                     [this](bool update, PXR58N_EVENTINFO *records, int n) {
                         batches.push_back({update, std::vector<PXR58N_EVENTINFO>(records, records + n)});
                         delete[] records;
                     });
    ASSERT_TRUE(rig->rebuild(0, 0, 10));
    ASSERT_TRUE(rig->rebuild(0, 1, 20));
    monitor->pollOnce();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].items(),
              (std::vector<std::vector<int>>{{EVT_REBUILD_PROGRESS, 0, 0, 0}, {EVT_REBUILD_PROGRESS, 0, 1, 0}}));
}

TEST_F(Monitor, ACopyTakenDuringARescanNeverSeesItHalfDone)
{
    start("two-controllers");
    monitor->setTimings({0, 0, 0, 0});
    ASSERT_EQ(raidApi.controllerCount, 2);
    // A plain disk in front renumbers the drives: the next cycle rescans.
    ASSERT_TRUE(rig->edit([](emu::RigState &s) {
        s.attachments.insert(s.attachments.begin(), emu::PlainDisk{emu::CatalogDisk(12)});
    }));
    // The GUI thread may copy the blocks at any moment; here it does so
    // before every sector the cycle reads or writes.
    int copies = 0;
    std::vector<std::string> torn;
    rig->setIoHook([&](int, emu::Io, uint64_t) {
        CONTROLLER_BLOCK blocks[kMaxControllers];
        const int count = raidApi.copyBlocks(blocks);
        ++copies;
        for (int c = 0; c < count; ++c)
            if (blocks[c].info.marker != 0xFF || blocks[c].info.controllerId == 0 ||
                blocks[c].status.capabilityFlags == 0)
                torn.push_back("copy " + std::to_string(copies) + ": block " + std::to_string(c) + " of " +
                               std::to_string(count));
    });
    monitor->pollOnce();
    rig->setIoHook({});
    ASSERT_FALSE(batches.empty());
    EXPECT_EQ(batches[0].items()[0][0], EVT_RESCAN);
    EXPECT_GT(copies, 0);
    EXPECT_TRUE(torn.empty()) << torn.size() << " torn copies, the first " << torn.front();
    EXPECT_EQ(block(1).info.controllerId, 13);
}

TEST_F(Monitor, TenIdleCyclesGiveOneSmartRefresh)
{
    start("safe-pair");
    ASSERT_NE(block(0).smart[0][0].id, 0);
    const uint8_t before = block(0).smart[0][0].current;
    ASSERT_TRUE(rig->edit([](emu::RigState &s) {
        s.controller(0)->ports[0].disk->smart[0].current = 42;
    }));
    for (int i = 0; i < 9; ++i)
        monitor->pollOnce();
    EXPECT_EQ(block(0).smart[0][0].current, before);
    // A cycle with news does not count.
    ASSERT_TRUE(rig->setEventBits(0, 0x10, 0, 0));
    monitor->pollOnce();
    EXPECT_EQ(block(0).smart[0][0].current, 42);  // the news refreshed the whole block
    ASSERT_TRUE(rig->edit([](emu::RigState &s) {
        s.controller(0)->ports[0].disk->smart[0].current = 43;
    }));
    monitor->pollOnce();
    EXPECT_EQ(block(0).smart[0][0].current, 43);  // the tenth idle cycle
    EXPECT_EQ(raidApi.idleRounds, 0);
}

// Started hidden, or shown on a desktop whose tray comes later: the main
// window needs to hear of the tray once it is there, and only once.
TEST_F(Monitor, TheTrayNoticeComesOnceTheTrayIsThere)
{
    start("safe-pair");
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "started shown" : "started hidden");
        raidApi.setShowWindow(shown);
        StateMonitorThread watcher(nullptr);
        bool taskbar = false;
        watcher.setTaskbarProbe([&taskbar] { return taskbar; });
        int notices = 0;
        QObject::connect(&watcher, &StateMonitorThread::createSystemTrayIcon, [&notices] { ++notices; });
        watcher.pollOnce();
        EXPECT_EQ(notices, 0);
        taskbar = true;
        watcher.pollOnce();
        watcher.pollOnce();
        EXPECT_EQ(notices, 1);
        EXPECT_EQ(watcher.trayNoticeCount, 2);
    }
}

TEST_F(Monitor, RunsOnItsThreadUntilStopped)
{
    static int argc = 1;
    static char name[] = "monitor_test";
    static char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    start("free-pair");
    monitor->setTimings({20, 10, 10, 10});
    monitor->start();
    // A change made by the rig tool, another process.
    QProcess tool;
    tool.start(DUOVAULT_RIG_TOOL, {"unplug", QString::fromStdString(rig->path()), "0", "1"});
    const QByteArray toolProblem = AwaitEnd(tool);
    ASSERT_TRUE(toolProblem.isEmpty()) << toolProblem.toStdString();
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    ASSERT_TRUE(AwaitPatiently([&] { return batches.size() >= 2; }))
        << PatienceRanOut(QStringLiteral("two reports of the running monitor")).toStdString();
    monitor->stop();
    EXPECT_TRUE(monitor->isFinished());
    QCoreApplication::sendPostedEvents();  // a batch sent before the stop is received
    ASSERT_GE(batches.size(), 2u);
    EXPECT_EQ(batches[0].items()[0][0], EVT_RESCAN);
    EXPECT_EQ(batches[1].items(), (std::vector<std::vector<int>>{{EVT_DISK_UNPLUGGED, 0, 0, 1}}));
    EXPECT_FALSE(raidApi.isBusy());
}

}  // namespace
