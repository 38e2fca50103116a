// No disk is left changed: the command sector of every drive the device
// layer wakes goes back as it was, whatever happens in between.
#include "drivemap.h"
#include "events.h"
#include "patience.h"
#include "queries.h"
#include "rigfixture.h"
#include "scan.h"
#include "sectorguard.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

class Safety : public RigTest {
protected:
    int scan()
    {
        CONTROLLER_INFO table[kMaxControllers];
        return ScanControllers(table);
    }
};

TEST_F(Safety, PlainDisksSurviveScansPollsAndQueries)
{
    usePreset("plain-beside");
    ASSERT_TRUE(rig->addPlainDisk(emu::CatalogDisk(13), emu::Layout::gpt(34)));
    ASSERT_TRUE(rig->addPlainDisk(emu::CatalogDisk(14), emu::Layout::mbr(63)));
    const auto before = plainImages();
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(scan(), 1);
    for (int round = 0; round < 3; ++round) {
        CheckControllerChange();
        int kind;
        GetControllerEventStatus(0, &kind);
        CONTROLLER_INFO previous;
        EVENT_ITEM events[kMaxEventItems];
        int count;
        ControllerEvent(0, &previous, events, &count);
        DRIVE_MAP_ENTRY map[kMaxDriveMapEntries];
        MapControllerDisks(0, map);
    }
    ASSERT_TRUE(rig->unplug(0, 2));  // renumbers: the change check wakes every drive
    EXPECT_TRUE(CheckControllerChange());
    ASSERT_EQ(scan(), 1);
    EXPECT_EQ(plainImages(), before);
}

// The rig answers the probe as the machine would, from what its images hold:
// a plain disk made one ext4 file system whole, and a GPT disk whose
// command sector is the entry array's last sector, are never written.
TEST_F(Safety, PlainDisksThatHoldSomethingAreNeverWritten)
{
    usePreset("plain-beside");
    ASSERT_TRUE(rig->addPlainDisk(emu::CatalogDisk(13), emu::Layout::gpt(34)));
    QTemporaryDir here;
    const std::string made = here.path().toStdString() + "/ext4";
    ASSERT_EQ(std::system(("truncate -s 2M " + made + " && mkfs.ext4 -q -F " + made + " >/dev/null 2>&1").c_str()), 0);
    std::ifstream in(made, std::ios::binary);
    const std::vector<uint8_t> ext4((std::istreambuf_iterator<char>(in)), {});
    ASSERT_TRUE(rig->writeSectors(0, 0, ext4));
    const int gptDrive = static_cast<int>(rig->drives().size()) - 1;
    const auto before = plainImages();
    rig->resetCounters();
    testing::internal::CaptureStderr();
    ASSERT_EQ(scan(), 1);
    ASSERT_EQ(scan(), 1);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig->counters(0).writes, 0u);
    EXPECT_EQ(rig->counters(gptDrive).writes, 0u);
    EXPECT_EQ(plainImages(), before);
    for (const std::string &why :
         {std::string("drive 0 is left alone: it holds a file system (ext4) on the whole disk"),
          "drive " + std::to_string(gptDrive) + " is left alone: its command sector 33 lies inside its GUID partition "
                                                "table (the partition entries, sectors 2 to 33)"}) {
        const size_t at = told.find(why);
        EXPECT_NE(at, std::string::npos) << why << "\n" << told;
        EXPECT_EQ(told.find(why, at + 1), std::string::npos) << "told once: " << why;
    }
}

TEST_F(Safety, FaultsOnPlainDisksLeaveThemAsTheyWere)
{
    const struct {
        const char *name;
        emu::Faults faults;
    } cases[] = {
        {"reads fail", [] { emu::Faults f; f.failReads = true; return f; }()},
        {"writes fail", [] { emu::Faults f; f.failWrites = true; return f; }()},
        {"vanished", [] { emu::Faults f; f.vanish = true; return f; }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ResetDeviceLayer();
        QTemporaryDir here;
        auto made = emu::Rig::create(here.path().toStdString() + "/rig", "plain-beside");
        ASSERT_TRUE(made);
        rig.emplace(std::move(*made));
        rig->install();
        const auto before = plainImages();
        rig->setFaults(0, c.faults);
        EXPECT_EQ(scan(), 1);
        rig->clearFaults();
        EXPECT_EQ(plainImages(), before);
    }
}

TEST_F(Safety, ASectorThatCannotBeSavedIsNeverWritten)
{
    usePreset("empty");
    emu::Faults f;
    f.failReadLbas = {62};  // the command sector (the partition starts at 2048: low byte 0)
    rig->setFaults(0, f);
    rig->resetCounters();
    EXPECT_EQ(scan(), 0);
    EXPECT_EQ(rig->counters(0).writes, 0u);
}

TEST_F(Safety, AFailedRestoreIsReportedAndTouchesNoOtherDisk)
{
    usePreset("plain-beside");
    ASSERT_TRUE(rig->addPlainDisk(emu::CatalogDisk(13)));
    const auto before = plainImages();
    emu::Faults f;
    f.writesBeforeFailure = 5;  // the wake-ups and the request land, the restore fails
    rig->setFaults(0, f);
    testing::internal::CaptureStderr();
    EXPECT_EQ(scan(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Cannot restore sector 62 of drive 0: it is kept and will be put back"),
              std::string::npos)
        << err;
    EXPECT_EQ(KeptSectorCount(), 1);
    rig->clearFaults();
    auto after = plainImages();
    EXPECT_NE(after[rig->key(0)], before.at(rig->key(0)));  // that one disk could not be mended yet
    after.erase(rig->key(0));
    auto others = before;
    others.erase(rig->key(0));
    EXPECT_EQ(after, others);

    // Once the disk takes writes again, the kept sector goes back before
    // anything of it is saved again.
    EXPECT_EQ(scan(), 1);
    EXPECT_EQ(KeptSectorCount(), 0);
    EXPECT_EQ(plainImages(), before);
}

TEST_F(Safety, TerminationWaitsForTheRestore)
{
    usePreset("plain-beside");
    ASSERT_TRUE(rig->addPlainDisk(emu::CatalogDisk(13)));
    const auto before = plainImages();
    EXPECT_EXIT(
        {
            EndChildAfterPatience();
            // A wake-up sector has landed on a plain disk: now terminate.
            int writes = 0;
            rig->setIoHook([&writes](int drive, emu::Io io, uint64_t lba) {
                if (drive == 0 && io == emu::Io::Write && lba == 62 && ++writes == 2)
                    std::raise(SIGTERM);
            });
            scan();
            std::_Exit(0);  // not reached: the held signal ends the process
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(plainImages(), before);
    EXPECT_EXIT(
        {
            EndChildAfterPatience();
            int writes = 0;
            rig->setIoHook([&writes](int drive, emu::Io io, uint64_t) {
                if (drive == 3 && io == emu::Io::Write && ++writes == 3)
                    std::raise(SIGINT);
            });
            scan();
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
    EXPECT_EQ(plainImages(), before);
}

}  // namespace
