// One test for each way a fault used to harm a disk, lose an event or pass
// a failure off as success: each reproduces the fault on a small rig and
// shows the sound behaviour.
#include "configure.h"
#include "crkraidapi.h"
#include "drivemap.h"
#include "events.h"
#include "password.h"
#include "queries.h"
#include "rigfixture.h"
#include "scan.h"
#include "sectorguard.h"
#include "volumedesc.h"

#include "countingbackend.h"
#include "membackend.h"
#include "patience.h"

#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using Items = std::vector<std::vector<int>>;  // {code, raidOrArea, port}

// How often `what` was told in `text`.
int timesTold(const std::string &text, const std::string &what)
{
    int times = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++times;
    return times;
}

emu::Controller withDisks(const std::vector<int> &catalog, const std::vector<int> &ports = {})
{
    emu::Controller c = emu::MakeController();
    for (size_t i = 0; i < catalog.size(); ++i)
        c.ports[ports.empty() ? i : ports[i]].disk = emu::CatalogDisk(catalog[i]);
    return c;
}

class Faults : public RigTest {
protected:
    int scan()
    {
        CONTROLLER_INFO table[kMaxControllers];
        return ScanControllers(table);
    }

    // A controller with a Safe volume on ports 0 and 1 and a free disk on
    // port 2, then a plain disk: the slot's drive is the free disk's, and the
    // plain disk takes its number when that disk goes.
    void controllerBeforePlainDisk(emu::Layout plainLayout = emu::Layout::mbr(63))
    {
        useEmpty();
        emu::Controller c = withDisks({0, 1, 3});
        c.volumes[0] = emu::MakeVolume(c, emu::LevelSafe, {0, 1});
        ASSERT_EQ(rig->addController(c), 0);
        ASSERT_TRUE(rig->addPlainDisk(emu::CatalogDisk(13), plainLayout));
        freeDisk = *rig->controller(0).ports[2].disk;
    }

    // A scan whose restore of drive 0's command sector fails: the wake-ups
    // and the request land, then the disk takes no more writes.
    void scanWithFailingRestore()
    {
        emu::Faults f;
        f.writesBeforeFailure = 5;
        rig->setFaults(0, f);
        testing::internal::CaptureStderr();
        scan();
        testing::internal::GetCapturedStderr();
    }

    // The record of controller 0 of a preset's rig, after the first scan.
    CONTROLLER_INFO scanned(const std::string &preset)
    {
        usePreset(preset);
        CONTROLLER_INFO info{};
        EXPECT_EQ(scan(), 1);
        EXPECT_TRUE(GetControllerInfo(0, &info));
        return info;
    }

    // One device-layer cycle as the monitor runs it: the change check (and
    // the rescan it asks for), then the poll and comparison of controller c.
    // {{-1}} when the poll has no news, {{-2}} when the comparison fails.
    Items cycle(int c = 0)
    {
        if (CheckControllerChange())
            scan();
        int kind = -1;
        if (!GetControllerEventStatus(c, &kind))
            return {{-1}};
        CONTROLLER_INFO previous{};
        EVENT_ITEM events[kMaxEventItems] = {};
        int count = 0;
        if (ControllerEvent(c, &previous, events, &count) < 0)
            return {{-2}};
        Items out;
        for (int i = 0; i < count; ++i)
            out.push_back({events[i].code, events[i].raidOrArea, events[i].port});
        return out;
    }

    // Every controller drive answers no request from now on.
    void silenceController(int c, bool silent)
    {
        for (const auto &d : rig->drives())
            if (d.controller == c) {
                emu::Faults f;
                f.neverReply = silent;
                rig->setFaultsByKey(d.key, f);
            }
    }

    // The next request on `drive` is carried out, but the three reads of its
    // reply find another tag.
    void loseNextReply(int drive)
    {
        auto reads = std::make_shared<int>(0);  // the rig calls a copy of the hook
        rig->setIoHook([this, drive, reads](int number, emu::Io io, uint64_t) {
            if (number != drive)
                return;
            if (io == emu::Io::Write && *reads == 0) {
                emu::Faults f;
                f.wrongTag = true;
                rig->setFaults(drive, f);
            } else if (io == emu::Io::Read && ++*reads == 3) {
                rig->clearFaults();
            }
        });
    }

    emu::Disk freeDisk;
};

// ---- 1. a slot used through a drive that is not its own ------------------------

TEST_F(Faults, AQueryAfterUnplugReplugAndUnplugNeverLandsOnThePlainDisk)
{
    controllerBeforePlainDisk();
    const auto before = plainImages();
    ASSERT_EQ(scan(), 1);
    ASSERT_TRUE(rig->unplug(0, 2));
    CheckControllerChange();
    ASSERT_TRUE(rig->plug(0, 2, freeDisk));
    scan();
    ASSERT_TRUE(rig->unplug(0, 2));
    rig->resetCounters();
    DISK_INFO disk;
    EXPECT_FALSE(GetPortInfo(0, 0, &disk));  // the slot's number names the plain disk now
    EXPECT_EQ(rig->counters(driveNumber(emu::DriveKind::Plain)).writes, 0u);
    EXPECT_EQ(plainImages(), before);
}

TEST_F(Faults, ADiskUnpluggedDuringTheFirstScanSendsNothingToThePlainDisk)
{
    controllerBeforePlainDisk();
    const auto before = plainImages();
    const int plain = driveNumber(emu::DriveKind::Plain);
    // The numbering pass ends with the plain disk (six writes in each pass);
    // the disk goes at the scan's next step, before the records are read.
    int plainWrites = 0;
    bool unplugged = false;
    rig->setIoHook([&](int drive, emu::Io io, uint64_t) {
        if (drive == plain && io == emu::Io::Write)
            ++plainWrites;
        else if (plainWrites >= 12 && !unplugged) {
            unplugged = true;
            rig->unplug(0, 2);
        }
    });
    EXPECT_EQ(scan(), 0);  // the controller's record could not be read through its slot
    rig->setIoHook({});
    ASSERT_TRUE(unplugged);
    EXPECT_EQ(plainImages(), before);
    EXPECT_TRUE(CheckControllerChange());  // the left-out controller is asked for again
    EXPECT_EQ(scan(), 1);
    EXPECT_EQ(plainImages(), before);
}

// ---- 2. an unread controller counted with an all-zero record ---------------------

TEST_F(Faults, ADiskPluggedBetweenTheChangeCheckAndTheRescanIsReadNotZeroed)
{
    controllerBeforePlainDisk();
    ASSERT_EQ(scan(), 1);
    ASSERT_TRUE(rig->unplug(0, 2));
    ASSERT_TRUE(CheckControllerChange());
    ASSERT_TRUE(rig->plug(0, 2, freeDisk));
    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_EQ(ScanControllers(table), 1);
    EXPECT_EQ(table[0].ports[0].diskState, DISK_STATE_MEMBER);
    EXPECT_EQ(table[0].ports[2].diskState, DISK_STATE_FREE);
    EXPECT_EQ(table[0].raids[0].valid, 1);
    EXPECT_FALSE(ScanLeftControllersOut());
}

TEST_F(Faults, AControllerThatDoesNotAnswerIsNotCountedAndTheServiceKeepsItsBlock)
{
    usePreset("safe-pair");
    ASSERT_EQ(PrepareControllerService(dir.path()), 1);
    CONTROLLER_BLOCK before[kMaxControllers];
    raidApi.copyBlocks(before);
    ASSERT_EQ(before[0].info.raids[0].valid, 1);

    silenceController(0, true);
    EXPECT_FALSE(raidApi.refreshController(0));
    CONTROLLER_BLOCK after[kMaxControllers];
    raidApi.copyBlocks(after);
    EXPECT_EQ(0, std::memcmp(&after[0], &before[0], sizeof after[0]));

    bool complete = true;
    EXPECT_EQ(raidApi.scanControllers(&complete), 0);  // no zeroed record passes for a controller
    EXPECT_FALSE(complete);
    silenceController(0, false);
    EXPECT_TRUE(CheckControllerChange());
    EXPECT_EQ(raidApi.scanControllers(&complete), 1);
    EXPECT_TRUE(complete);
}

// ---- 3. events lost -------------------------------------------------------------------

TEST_F(Faults, ARaidEventSurvivesAControllerThatStopsAnsweringAfterTheAcknowledgement)
{
    usePreset("safe-pair");
    ASSERT_EQ(scan(), 1);
    ASSERT_TRUE(rig->fail(0, 0, 1));
    int kind = -1;
    ASSERT_TRUE(GetControllerEventStatus(0, &kind));  // acknowledged: the firmware forgets
    silenceController(0, true);
    CONTROLLER_INFO previous{};
    EVENT_ITEM events[kMaxEventItems] = {};
    int count = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ControllerEvent(0, &previous, events, &count), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ControllerEvent: GetControllerInfo failed!"),
              std::string::npos);
    silenceController(0, false);
    EXPECT_EQ(cycle(), (Items{{EVT_MEMBER_UNPLUGGED_DEGRADED, 0, 1}}));
    EXPECT_EQ(cycle(), (Items{{-1}}));
}

TEST_F(Faults, ARaidEventSurvivesALostAcknowledgementReply)
{
    usePreset("safe-pair");
    ASSERT_EQ(scan(), 1);
    ASSERT_TRUE(rig->fail(0, 0, 1));
    // The poll writes (1,1), then (1,3): the reply to the second is lost,
    // though the controller carries it out.
    int writes = 0;
    rig->setIoHook([&](int drive, emu::Io io, uint64_t) {
        if (io == emu::Io::Write && rig->key(drive) == rig->key(0) && ++writes == 2) {
            emu::Faults f;
            f.wrongTag = true;
            rig->setFaults(0, f);
        }
    });
    int kind = -1;
    EXPECT_FALSE(GetControllerEventStatus(0, &kind));
    rig->setIoHook({});
    rig->clearFaults();
    EXPECT_EQ(rig->controller(0).events484, 0);  // the firmware has forgotten
    EXPECT_EQ(cycle(), (Items{{EVT_MEMBER_UNPLUGGED_DEGRADED, 0, 1}}));
}

TEST_F(Faults, AControllerThatBrieflyVanishesIsComparedWithItsLastBaseline)
{
    usePreset("safe-pair");
    ASSERT_EQ(scan(), 1);
    ASSERT_TRUE(rig->fail(0, 0, 1));
    emu::Faults gone;
    gone.vanish = true;
    rig->setFaults(0, gone);
    ASSERT_TRUE(CheckControllerChange());
    EXPECT_EQ(scan(), 0);
    rig->clearFaults();
    rig->setEventBits(0, 0, 0, 0);  // back from a power cycle: no event bits
    EXPECT_EQ(cycle(), (Items{{EVT_MEMBER_UNPLUGGED_DEGRADED, 0, 1}}));
    EXPECT_EQ(cycle(), (Items{{-1}}));
}

// ---- 4. restores that fail -------------------------------------------------------------

TEST_F(Faults, AKeptSectorGoesBackAtTheNextChangeCheckAndNotOntoAnotherDisk)
{
    usePreset("plain-beside");
    ASSERT_TRUE(rig->addPlainDisk(emu::CatalogDisk(14)));
    const auto before = plainImages();
    scanWithFailingRestore();
    rig->clearFaults();
    CheckControllerChange();
    EXPECT_EQ(KeptSectorCount(), 0);
    EXPECT_EQ(plainImages(), before);
}

TEST_F(Faults, OurOwnSectorIsNeverTakenForTheDisksOriginal)
{
    usePreset("plain-beside");
    uint8_t wakeup[kSectorSize];
    BuildWakeupSector(wakeup, 2);
    EXPECT_TRUE(IsOwnSector(wakeup));
    const auto original = rig->readSectors(0, 62);
    EXPECT_FALSE(IsOwnSector(original.data()));
    // A sector damaged by an earlier run (no journal): it is put back as it
    // is found, but no failed restore keeps it as an original.
    ASSERT_TRUE(rig->writeSectors(0, 62, std::vector<uint8_t>(wakeup, wakeup + kSectorSize)));
    scanWithFailingRestore();
    EXPECT_EQ(KeptSectorCount(), 0);
}

TEST_F(Faults, AfterAKillTheNextStartPutsTheJournalledSectorBack)
{
    usePreset("plain-beside");
    const auto before = plainImages();
    const QString journal = dir.path() + "/RKSectors.journal";
    EXPECT_EXIT(
        {
            EndChildAfterPatience();
            int writes = 0;
            rig->setIoHook([&writes](int drive, emu::Io io, uint64_t lba) {
                if (drive == 0 && io == emu::Io::Write && lba == 62 && ++writes == 2)
                    std::raise(SIGKILL);  // no handler, no restore: only the journal knows
            });
            PrepareControllerService(dir.path());
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGKILL), "");
    EXPECT_NE(plainImages(), before);
    ASSERT_TRUE(QFile::exists(journal));

    ResetDeviceLayer();  // a fresh process
    EXPECT_EQ(PrepareControllerService(dir.path()), 1);
    EXPECT_EQ(KeptSectorCount(), 0);
    EXPECT_EQ(plainImages(), before);
    EXPECT_FALSE(QFile::exists(journal));  // removed once every sector is back
}

TEST_F(Faults, ADamagedJournalIsLeftAloneAndPutsNothingBack)
{
    usePreset("plain-beside");
    const auto before = plainImages();
    const QString journal = dir.path() + "/RKSectors.journal";
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("DVSJRNL1 not a journal");
    f.close();
    testing::internal::CaptureStderr();
    SetSectorJournal(journal.toStdString());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is damaged"), std::string::npos);
    EXPECT_EQ(KeptSectorCount(), 0);
    EXPECT_EQ(scan(), 1);
    EXPECT_EQ(plainImages(), before);
}

TEST_F(Faults, AStaleJournalNeverOverwritesADiskReplacedOrRepairedSince)
{
    usePreset("plain-beside");
    const QString journal = dir.path() + "/RKSectors.journal";
    EXPECT_EXIT(
        {
            EndChildAfterPatience();
            int writes = 0;
            rig->setIoHook([&writes](int drive, emu::Io io, uint64_t lba) {
                if (drive == 0 && io == emu::Io::Write && lba == 62 && ++writes == 2)
                    std::raise(SIGKILL);
            });
            PrepareControllerService(dir.path());
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGKILL), "");
    ASSERT_TRUE(QFile::exists(journal));
    // Between the kill and the next start the boot sector is repaired (or a
    // disk with the same model and serial takes the place): what is at the
    // command sector now is the disk's own, not ours.
    const std::vector<uint8_t> repaired(kSectorSize, 0x6B);
    ASSERT_TRUE(rig->writeSectors(0, 62, repaired));
    const auto before = plainImages();

    ResetDeviceLayer();
    testing::internal::CaptureStderr();
    EXPECT_EQ(PrepareControllerService(dir.path()), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Sector 62 kept for drive 0 ("), std::string::npos) << said;
    EXPECT_NE(said.find("is dropped: the disk holds other contents there now"), std::string::npos) << said;
    EXPECT_EQ(rig->readSectors(0, 62), repaired);
    EXPECT_EQ(plainImages(), before);
    EXPECT_EQ(KeptSectorCount(), 0);
    EXPECT_FALSE(QFile::exists(journal));
}

// A controller that answers the reset pass and then falls silent: the scan
// is not complete, and the next change check asks for the rescan that finds it.
TEST_F(Faults, AControllerSilentAfterTheResetPassIsLookedForAgain)
{
    usePreset("safe-pair");
    int writes = 0;
    rig->setIoHook([&](int drive, emu::Io io, uint64_t) {
        if (drive == 0 && io == emu::Io::Write && ++writes == 7)  // the reset pass wrote six
            silenceController(0, true);
    });
    bool complete = true;
    EXPECT_EQ(raidApi.scanControllers(&complete), 0);
    EXPECT_FALSE(complete);
    rig->setIoHook({});
    silenceController(0, false);
    EXPECT_TRUE(CheckControllerChange());
    EXPECT_EQ(raidApi.scanControllers(&complete), 1);
    EXPECT_TRUE(complete);
}

// Polling a controller writes to its drive, which stays open from the scan:
// an idle cycle closes no drive it opened for writing.
TEST_F(Faults, AnIdleCycleClosesNoDriveOpenedForWriting)
{
    usePreset("two-controllers");
    auto counting = std::make_shared<CountingBackend>(rig->backend());
    osdrive::setBackend(counting);
    ASSERT_EQ(scan(), 2);
    counting->writes.clear();
    counting->closesAfterWriting.clear();
    for (int cycle = 0; cycle < 3; ++cycle) {
        EXPECT_FALSE(CheckControllerChange());
        for (int c = 0; c < 2; ++c) {
            int kind = -1;
            GetControllerEventStatus(c, &kind);
        }
    }
    int written = 0;
    for (const auto &[n, count] : counting->writes)
        written += count;
    EXPECT_EQ(written, 6);  // one request per controller and cycle
    EXPECT_TRUE(counting->closesAfterWriting.empty());
}

// ---- identities that cannot tell drives apart ------------------------------------------

class Identities : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDeviceLayer();
        SetRequestSignature(guard::kRequestSignature);
        SetDeviceSleepHook([](int) {});
        osdrive::setBackend(backend);
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        told = testing::internal::GetCapturedStderr();
        SetDeviceSleepHook({});
        osdrive::setBackend(nullptr);
        ResetDeviceLayer();
    }
    // A disk whose sector 62 holds data, IDENTIFY answering with `serial`
    // (none: no IDENTIFY) and the system reporting `kernelSerial`.
    MemDrive &disk(int n, const char *serial, const char *kernelSerial)
    {
        MemDrive &d = backend->add(n);
        std::memset(d.sector(62), 0x40 + n, kSectorSize);
        if (serial) {
            d.hasIdentity = true;
            std::memcpy(d.identity + 20, serial, std::strlen(serial));
            d.identity[200] = 0x10;  // 4096 sectors
        }
        if (kernelSerial) {
            d.facts.identity = kernelSerial;
            d.facts.sectors = 4096;
        }
        return d;
    }
    int scan()
    {
        CONTROLLER_INFO table[kMaxControllers];
        return ScanControllers(table);
    }
    // A fresh process on a machine without drives yet.
    void freshMachine()
    {
        backend = std::make_shared<MemBackend>();
        osdrive::setBackend(backend);
        ResetDeviceLayer();
        SetRequestSignature(guard::kRequestSignature);
    }
    std::shared_ptr<MemBackend> backend = std::make_shared<MemBackend>();
    std::string told;
};

TEST_F(Identities, TwoDrivesWithOneIdentityAreBothLeftAlone)
{
    MemDrive &a = disk(0, "SAME-SERIAL", nullptr);
    MemDrive &b = disk(1, "SAME-SERIAL", nullptr);
    MemDrive &c = disk(2, "OTHER", nullptr);
    scan();
    EXPECT_EQ(a.writes, 0);
    EXPECT_EQ(b.writes, 0);
    EXPECT_GT(c.writes, 0);
    EXPECT_EQ(c.sector(62)[0], 0x42);
}

TEST_F(Identities, ADriveWithoutIdentifyIsKnownByWhatTheSystemReportsOrLeftAlone)
{
    MemDrive &known = disk(0, nullptr, "wwid naa.5000000000000001");
    MemDrive &unknown = disk(1, nullptr, nullptr);
    scan();
    EXPECT_GT(known.writes, 0);
    EXPECT_EQ(known.sector(62)[0], 0x40);
    EXPECT_EQ(unknown.writes, 0);
    // A restore that fails on it is kept under that identity, and goes back.
    known.failWrites = false;
    int landed = 0;
    known.afterWrite = [&](uint64_t) {
        if (++landed == 4)
            known.failWrites = true;  // the wake-ups land, the restore does not
    };
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    scan();
    EXPECT_EQ(KeptSectorCount(), 1);
    known.afterWrite = nullptr;
    known.failWrites = false;
    EXPECT_EQ(PutBackKeptSectors(), 0);
    EXPECT_EQ(known.sector(62)[0], 0x40);
}

TEST_F(Identities, AKeptSectorIsNotPutBackWhereTwoDrivesHaveItsIdentity)
{
    MemDrive &a = disk(0, "TWIN", nullptr);
    int landed = 0;
    a.afterWrite = [&](uint64_t) {
        if (++landed == 4)
            a.failWrites = true;
    };
    scan();
    ASSERT_EQ(KeptSectorCount(), 1);
    a.afterWrite = nullptr;
    a.failWrites = false;
    MemDrive &twin = disk(1, "TWIN", nullptr);
    std::memcpy(twin.sector(62), a.sector(62), kSectorSize);  // ours, as on the first
    const std::vector<uint8_t> left(a.sector(62), a.sector(62) + kSectorSize);
    EXPECT_EQ(PutBackKeptSectors(), 1);
    EXPECT_EQ(std::vector<uint8_t>(a.sector(62), a.sector(62) + kSectorSize), left);
    EXPECT_EQ(std::vector<uint8_t>(twin.sector(62), twin.sector(62) + kSectorSize), left);
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    PutBackKeptSectors();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "said once";
    testing::internal::CaptureStderr();
}

// A disk whose sector was journalled when it was woken, then not put back
// (the restore failed, the process ended), meets a fresh process: with
// IDENTIFY answering `identifies` when woken and `identifiesNow` at the next
// start, under the serial `serialNow` then.
class JournalledIdentities : public Identities {
protected:
    void SetUp() override
    {
        Identities::SetUp();
        journal = dir.path().toStdString() + "/RKSectors.journal";
    }
    void TearDown() override
    {
        SetSectorJournal(std::string());
        Identities::TearDown();
    }
    // The wake-ups land on `d`, then it takes no more writes: its restore fails.
    static void restoreFails(MemDrive &d)
    {
        int landed = 0;
        d.afterWrite = [&d, landed](uint64_t) mutable {
            if (++landed == 4)
                d.failWrites = true;
        };
    }
    MemDrive &leftChanged(bool identifies)
    {
        MemDrive &d = disk(0, "SERIAL-A", "wwid naa.5000000000000001");
        d.hasIdentity = identifies;
        restoreFails(d);
        SetSectorJournal(journal);
        scan();
        EXPECT_EQ(KeptSectorCount(), 1);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(journal)));
        EXPECT_TRUE(IsOwnSector(d.sector(62)));
        d.afterWrite = nullptr;
        d.failWrites = false;
        return d;
    }
    // A fresh process, the disk answering as given (the system reporting
    // `kernelNow` for it), its first scan.
    void restart(MemDrive &d, bool identifiesNow, const char *serialNow = "SERIAL-A",
                 const char *kernelNow = "wwid naa.5000000000000001")
    {
        ResetDeviceLayer();
        SetRequestSignature(guard::kRequestSignature);
        d.hasIdentity = identifiesNow;
        std::memset(d.identity + 20, 0, 20);
        std::memcpy(d.identity + 20, serialNow, std::strlen(serialNow));
        d.facts.identity = kernelNow;
        testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        SetSectorJournal(journal);
        scan();
    }
    QTemporaryDir dir;
    std::string journal;
};

TEST_F(JournalledIdentities, ASectorGoesBackToItsOwnDiskOnlyAndIsNeverDroppedOnAGuess)
{
    enum Outcome {
        PutBack,          // the kept copy goes back, the journal goes
        OtherDisk,        // another disk: the kept copy waits, the disk is woken as any other
        Dropped,          // its own disk, holding other contents there now: the copy goes
        KeptAndLeftAlone  // maybe its own disk, maybe not: the copy waits, the disk is not touched
    };
    const char *sameKernel = "wwid naa.5000000000000001", *otherKernel = "serial USB-BRIDGE-0001";
    const struct {
        bool identifies, identifiesNow;
        const char *serialNow, *kernelNow;
        bool otherContents;  // the disk's sector holds other contents than ours at the restart
        Outcome outcome;
    } cases[] = {
        {false, true, "SERIAL-A", sameKernel, false, PutBack},  // IDENTIFY failed when woken, answers now
        {true, false, "SERIAL-A", sameKernel, false, PutBack},  // and the other way round
        {true, true, "SERIAL-A", sameKernel, false, PutBack},
        {true, true, "SERIAL-B", sameKernel, false, OtherDisk},  // IDENTIFY's another disk's
        {true, true, "SERIAL-A", otherKernel, false, PutBack},   // the same disk through another transport
        {true, true, "SERIAL-A", sameKernel, true, Dropped},
        // Known by the system's identity alone, which a bridge may give to
        // every disk behind it.
        {false, false, "SERIAL-A", sameKernel, true, KeptAndLeftAlone},
        {false, true, "SERIAL-A", sameKernel, true, KeptAndLeftAlone},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.identifies ? "answers" : "fails") + " when woken, " +
                     (c.identifiesNow ? "answers as " + std::string(c.serialNow) : std::string("fails")) +
                     " now, known to the system as " + c.kernelNow +
                     (c.otherContents ? ", holding other contents" : ""));
        freshMachine();
        MemDrive &d = leftChanged(c.identifies);
        if (c.otherContents)
            std::memset(d.sector(62), 0x77, kSectorSize);
        const int writesBefore = d.writes;
        restart(d, c.identifiesNow, c.serialNow, c.kernelNow);
        const std::string said = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        const bool journalThere = QFile::exists(QString::fromStdString(journal));
        switch (c.outcome) {
        case PutBack:
            EXPECT_EQ(d.sector(62)[0], 0x40);
            EXPECT_EQ(d.sector(62)[511], 0x40);
            EXPECT_EQ(KeptSectorCount(), 0);
            EXPECT_FALSE(journalThere);
            EXPECT_NE(said.find("Sector 62 of drive 0 ("), std::string::npos) << said;
            EXPECT_NE(said.find("is put back"), std::string::npos) << said;
            break;
        case OtherDisk:
            EXPECT_TRUE(IsOwnSector(d.sector(62))) << "not ours to overwrite";
            EXPECT_EQ(KeptSectorCount(), 1);
            EXPECT_TRUE(journalThere);
            EXPECT_EQ(said.find("is put back"), std::string::npos) << said;
            break;
        case Dropped:
            EXPECT_EQ(d.sector(62)[0], 0x77);
            EXPECT_EQ(KeptSectorCount(), 0);
            EXPECT_FALSE(journalThere);
            EXPECT_NE(said.find("Sector 62 kept for drive 0 ("), std::string::npos) << said;
            EXPECT_NE(said.find("is dropped"), std::string::npos) << said;
            break;
        case KeptAndLeftAlone:
            EXPECT_EQ(d.writes, writesBefore) << "the disk is not touched";
            EXPECT_EQ(d.sector(62)[0], 0x77);
            EXPECT_EQ(KeptSectorCount(), 1);
            EXPECT_TRUE(journalThere);
            EXPECT_EQ(said.find("is dropped"), std::string::npos) << said;
            // Told once, naming the disk, the copy and how to let it go.
            const std::string why = "Sector 62 kept for the drive ";
            const size_t at = said.find(why);
            ASSERT_NE(at, std::string::npos) << said;
            EXPECT_EQ(said.find(why, at + 1), std::string::npos) << "told once:\n" << said;
            const std::string line = said.substr(at, said.find('\n', at) - at);
            EXPECT_NE(line.find("is not put back, and drive 0 is left alone"), std::string::npos) << line;
            EXPECT_NE(line.find("delete " + journal), std::string::npos) << line;
            break;
        }
        SetSectorJournal(std::string());
        QFile::remove(QString::fromStdString(journal));
    }
}

uint32_t fnv1a(const std::vector<uint8_t> &bytes)
{
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes)
        h = (h ^ b) * 16777619u;
    return h;
}

void putLe32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A journal the earlier version left (one identity a record) is still read,
// and what it holds goes back, under whichever identity the disk answers.
TEST_F(JournalledIdentities, AJournalOfTheEarlierFormatIsPutBack)
{
    MemDrive &d = disk(0, "SERIAL-A", "wwid naa.5000000000000001");
    d.hasIdentity = true;  // answers IDENTIFY now; the old journal knew it by the system's identity
    std::vector<uint8_t> wakeup(kSectorSize);
    BuildWakeupSector(wakeup.data(), 2);
    std::memcpy(d.sector(62), wakeup.data(), kSectorSize);

    DriveName name{};
    name.kind = DriveName::kKernel;
    std::strcpy(name.text, "wwid naa.5000000000000001");
    name.sectors = 4096;
    std::vector<uint8_t> file = {'D', 'V', 'S', 'J', 'R', 'N', 'L', '2'};
    putLe32(file, 1);
    const auto *nameBytes = reinterpret_cast<const uint8_t *>(&name);
    file.insert(file.end(), nameBytes, nameBytes + sizeof name);
    putLe32(file, 62);
    file.insert(file.end(), kSectorSize, 0x40);
    putLe32(file, fnv1a(file));
    QFile f(QString::fromStdString(journal));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char *>(file.data()), static_cast<qint64>(file.size()));
    f.close();

    SetSectorJournal(journal);
    ASSERT_EQ(KeptSectorCount(), 1);
    scan();
    EXPECT_EQ(d.sector(62)[0], 0x40);
    EXPECT_EQ(KeptSectorCount(), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(journal)));
}

// ---- held signals that do not end the process -----------------------------------------

// What the program has set for `sig` while one exists; the default after.
struct Disposition {
    Disposition(int sig, void (*handler)(int)) : sig(sig)
    {
        struct sigaction act {};
        act.sa_handler = handler;
        sigemptyset(&act.sa_mask);
        ::sigaction(sig, &act, nullptr);
    }
    ~Disposition() { ::signal(sig, SIG_DFL); }
    int sig;
};

// Three disks a start woke, each sector 62 holding its own data.
class Wakes : public JournalledIdentities {
protected:
    std::vector<MemDrive *> threeDisks()
    {
        return {&disk(0, "SERIAL-A", "wwid naa.5000000000000001"), &disk(1, "SERIAL-B", "wwid naa.5000000000000002"),
                &disk(2, "SERIAL-C", "wwid naa.5000000000000003")};
    }
    static std::vector<std::vector<uint8_t>> images(const std::vector<MemDrive *> &disks)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const MemDrive *d : disks)
            out.push_back(d->bytes);
        return out;
    }
    // Calls `atWrite` with the count of the scan's writes after each one
    // that landed, on any of `disks`.
    static void countWrites(const std::vector<MemDrive *> &disks, std::function<void(int)> atWrite)
    {
        auto landed = std::make_shared<int>(0);
        for (MemDrive *d : disks)
            d->afterWrite = [landed, atWrite](uint64_t) { atWrite(++*landed); };
    }
    std::string journalBytes() const
    {
        QFile f(QString::fromStdString(journal));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    bool journalThere() const { return QFile::exists(QString::fromStdString(journal)); }
    // A fresh process, on the disks as they are.
    void start()
    {
        ResetDeviceLayer();
        SetRequestSignature(guard::kRequestSignature);
        SetSectorJournal(journal);
        scan();
    }
};

// Started under nohup: a SIGHUP raised at the scan's first write is dropped
// once that sector is back, and the scan goes on with its journal and every
// lock as they were. The disks and the journal as they are at any later
// write (a kill there, or a power cut) are made whole by the next start.
TEST_F(Wakes, AfterAnIgnoredSignalAKillAtAnyLaterWriteLosesNothing)
{
    const Disposition nohup(SIGHUP, SIG_IGN);
    const int writes = 36;  // twelve a disk: six in each pass
    for (int k = 2; k <= writes; ++k) {
        SCOPED_TRACE(testing::Message() << "SIGHUP at write 1, killed at write " << k);
        freshMachine();
        QFile::remove(QString::fromStdString(journal));
        const std::vector<MemDrive *> disks = threeDisks();
        const auto before = images(disks);
        std::vector<std::vector<uint8_t>> atKill;
        bool journalAtKill = false;
        std::string journalAtKillBytes;
        int seen = 0;
        countWrites(disks, [&](int landed) {
            seen = landed;
            if (landed == 1)
                std::raise(SIGHUP);
            if (landed == k) {
                atKill = images(disks);
                journalAtKill = journalThere();
                journalAtKillBytes = journalBytes();
            }
        });
        start();
        ASSERT_EQ(seen, writes);
        EXPECT_EQ(images(disks), before) << "the scan itself put every sector back";
        for (const MemDrive *d : disks)
            EXPECT_EQ(d->writesUnlocked, 0) << "every write under the disk's lock";

        // The next start, on the disks and the journal as the kill left them.
        for (size_t i = 0; i < disks.size(); ++i) {
            disks[i]->afterWrite = nullptr;
            disks[i]->bytes = atKill[i];
        }
        QFile::remove(QString::fromStdString(journal));
        if (journalAtKill) {
            QFile f(QString::fromStdString(journal));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(journalAtKillBytes.data(), static_cast<qint64>(journalAtKillBytes.size()));
        }
        start();
        EXPECT_EQ(images(disks), before);
        EXPECT_EQ(KeptSectorCount(), 0);
        EXPECT_FALSE(journalThere());
        SetSectorJournal(std::string());
    }
}

MemDrive *handlerDisk = nullptr;
int handlerCalls = 0;
bool handlerFoundSectorBack = false;

void recordingHandler(int)
{
    ++handlerCalls;
    handlerFoundSectorBack = handlerDisk->sector(62)[0] == 0x40 && !IsOwnSector(handlerDisk->sector(62));
}

// A handler that returns is called once the sector is back (also one the
// program set after its first wake), and the scan goes on as after an
// ignored signal: the journal covers every later write, each under its lock.
TEST_F(Wakes, AHandlerIsCalledOnceTheSectorIsBackAndTheWakesGoOn)
{
    const std::vector<MemDrive *> disks = threeDisks();
    const auto before = images(disks);
    SetSectorJournal(journal);
    scan();  // the first wake is over before the handler is set
    const Disposition handled(SIGINT, recordingHandler);
    handlerDisk = disks[0];
    handlerCalls = 0;
    std::vector<int> uncovered;  // later writes the journal did not cover
    countWrites(disks, [&](int landed) {
        if (landed == 1)
            std::raise(SIGINT);
        else if (!journalThere())
            uncovered.push_back(landed);
    });
    scan();
    EXPECT_EQ(handlerCalls, 1);
    EXPECT_TRUE(handlerFoundSectorBack) << "the handler ran while the sector was out";
    EXPECT_TRUE(uncovered.empty()) << "write " << uncovered.front() << " without a journal";
    for (const MemDrive *d : disks)
        EXPECT_EQ(d->writesUnlocked, 0);
    EXPECT_EQ(images(disks), before);
    EXPECT_FALSE(journalThere());
}

// A SIGTERM held in a wake still ends the process when an ignored SIGHUP
// comes after it in the same wake.
TEST_F(Wakes, AnEndingSignalIsNotLostToAnIgnoredOneAfterIt)
{
    const std::vector<MemDrive *> disks = threeDisks();
    testing::internal::GetCapturedStderr();  // the death test captures the child's
    EXPECT_EXIT(
        {
            EndChildAfterPatience();
            const Disposition nohup(SIGHUP, SIG_IGN);
            countWrites(disks, [](int landed) {
                if (landed == 1)
                    std::raise(SIGTERM);
                if (landed == 2)
                    std::raise(SIGHUP);
            });
            SetSectorJournal(journal);
            scan();
            std::_Exit(0);  // not reached
        },
        testing::KilledBySignal(SIGTERM), "");
    testing::internal::CaptureStderr();
}

// ---- the lock before every check --------------------------------------------------------

// A partitioning program holds the disk's lock while the scan looks at the
// drives, and lets go just as the scan takes it, having put something over
// the command sector: the disk is looked at under the lock, and not written.
TEST_F(Wakes, WhatAppearsWhileAnotherProgramHoldsTheLockIsSeenAndNotWrittenOver)
{
    const struct {
        const char *what;
        std::function<void(MemDrive &)> change;
        const char *told;
    } cases[] = {
        {"a partition over the command sector",
         [](MemDrive &d) { d.facts.partitions.push_back({34, 2000, "/dev/sdq1"}); },
         "drive 0 is left alone: its command sector 62 lies inside the partition /dev/sdq1 (sectors 34 to 2033)"},
        {"a GUID partition table whose entries hold the command sector",
         [](MemDrive &d) {
             d.sector(0)[450] = 0xEE;  // protective entry from sector 1
             d.sector(0)[454] = 1;
             d.sector(2)[32] = 34;  // the first partition at 34: command sector 33
             d.facts.partitions.push_back({34, 2000, "/dev/sdq1"});
         },
         "drive 0 is left alone: its command sector 33 lies inside its GUID partition table"},
        {"a file system on the whole disk",
         [](MemDrive &d) {
             d.diskContents.type = "ext4";
             d.diskContents.usage = "filesystem";
         },
         "drive 0 is left alone: it has no partitions and holds a file system (ext4) on the whole disk"},
        {"the whole disk in use", [](MemDrive &d) { d.use = "/dev/sdq is mounted on /mnt"; },
         "drive 0 is left alone: it has no partitions and is in use (/dev/sdq is mounted on /mnt)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        freshMachine();
        MemDrive &d = disk(0, "SERIAL-A", "wwid naa.5000000000000001");
        d.facts.partitionsKnown = true;
        d.heldByAnother = true;
        d.beforeLock = [&] {
            if (d.heldByAnother) {
                c.change(d);
                d.heldByAnother = false;
            }
        };
        testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        scan();
        const std::string said = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        EXPECT_EQ(d.writes, 0);
        EXPECT_EQ(d.opensForWriting, 0);
        EXPECT_EQ(d.lockedByUs, 0) << "the lock is given back";
        EXPECT_NE(said.find(c.told), std::string::npos) << said;
    }
}

// ---- kept sectors that name no single disk ---------------------------------------------

// Two disks behind one bridge have one kernel serial and answer IDENTIFY
// differently: both are woken, and a crash keeps both sectors. At the next
// start only one is there, and it answers no IDENTIFY: either copy may be
// its own, so neither goes back and the disk is left alone, told once. Once
// IDENTIFY answers, its own copy goes back; the other disk's copy stays.
TEST_F(Wakes, ACopyMatchedByTheKernelIdentityAloneWaitsWhileAnotherCopySharesIt)
{
    const char *bridge = "serial BRIDGE-0001";
    MemDrive &other = disk(0, "SERIAL-Q", bridge);
    MemDrive &d = disk(1, "SERIAL-P", bridge);
    restoreFails(other);
    restoreFails(d);
    SetSectorJournal(journal);
    scan();
    ASSERT_EQ(KeptSectorCount(), 2);
    ASSERT_TRUE(IsOwnSector(d.sector(62)));

    auto moved = std::make_shared<MemDrive>(d);  // the same disk, alone behind the bridge
    backend = std::make_shared<MemBackend>();
    osdrive::setBackend(backend);
    MemDrive &alone = backend->add(0, moved);
    alone.afterWrite = nullptr;
    alone.failWrites = false;
    alone.hasIdentity = false;
    const int writesBefore = alone.writes;
    const std::vector<uint8_t> left(alone.sector(62), alone.sector(62) + kSectorSize);
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    start();
    PutBackKeptSectors();
    std::string said = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    EXPECT_EQ(alone.writes, writesBefore) << "left alone";
    EXPECT_EQ(std::vector<uint8_t>(alone.sector(62), alone.sector(62) + kSectorSize), left);
    EXPECT_EQ(KeptSectorCount(), 2);
    const std::string why = "has only the system's identity in common with that drive, and the copy kept for the drive";
    EXPECT_EQ(timesTold(said, why), 2) << "once for each copy:\n" << said;

    alone.hasIdentity = true;
    EXPECT_EQ(PutBackKeptSectors(), 1);
    said = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    EXPECT_EQ(alone.sector(62)[0], 0x41) << "its own sector";
    EXPECT_NE(said.find("Sector 62 of drive 0 ("), std::string::npos) << said;
    EXPECT_TRUE(journalThere()) << "the other disk's copy is still kept";
    SetSectorJournal(std::string());
}

// A disk whose capacity changed since its sector was kept matches none of
// the kept copies: the copy is named once at each start, with how to let it go.
TEST_F(Wakes, ACopyThatMatchesNoPresentDiskIsNamedOnceAtEachStart)
{
    MemDrive &d = leftChanged(true);
    d.identity[200] = 0x20;  // twice the capacity now
    d.facts.sectors = 8192;
    const std::string named = ", 16 sectors is not put back: no drive present has that identity";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the first start" : "the next start");
        testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        start();
        scan();
        CheckControllerChange();
        const std::string said = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        ASSERT_EQ(timesTold(said, named), 1) << said;
        const size_t at = said.rfind("Sector 62 kept for the drive ", said.find(named));
        ASSERT_NE(at, std::string::npos) << said;
        const std::string line = said.substr(at, said.find('\n', at) - at);
        EXPECT_NE(line.find("quit the program and delete " + journal), std::string::npos) << line;
        EXPECT_EQ(KeptSectorCount(), 1);
    }
    SetSectorJournal(std::string());
}

// A copy whose disk is there but cannot take it back now is named once, and
// goes back once the disk can.
TEST_F(Wakes, ACopyItsDiskCannotTakeBackNowIsNamedOnce)
{
    const struct {
        const char *what;
        bool reads, writes;
    } cases[] = {
        {"its command sector cannot be read", true, false},
        {"the sector cannot be written", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        freshMachine();
        MemDrive &d = leftChanged(true);
        d.failReads = c.reads;
        d.failWrites = c.writes;
        testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        start();
        PutBackKeptSectors();
        const std::string said = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        EXPECT_EQ(timesTold(said, "Sector 62 kept for drive 0 ("), 1) << said;
        EXPECT_NE(said.find(std::string(") is not put back for now: ") + c.what), std::string::npos) << said;
        EXPECT_EQ(KeptSectorCount(), 1);
        d.failReads = d.failWrites = false;
        EXPECT_EQ(PutBackKeptSectors(), 0);
        EXPECT_EQ(d.sector(62)[0], 0x40);
        SetSectorJournal(std::string());
    }
}

// A disk that takes no writes at all (set read-only, as with blockdev
// --setro) still holds its own sector after each wake: nothing is out,
// nothing is kept, and no failed restore is told of.
TEST_F(Wakes, ADiskThatTakesNoWritesHasNothingKeptOrToldOf)
{
    MemDrive &d = disk(0, "SERIAL-A", "wwid naa.5000000000000001");
    d.failWrites = true;
    const std::vector<uint8_t> before = d.bytes;
    SetSectorJournal(journal);
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    scan();
    scan();
    const std::string said = testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    EXPECT_EQ(timesTold(said, "Cannot restore sector"), 0) << said;
    EXPECT_EQ(KeptSectorCount(), 0);
    EXPECT_FALSE(journalThere());
    EXPECT_EQ(d.bytes, before);
}

// ---- 5. an unreadable sector 0 moves the command sector onto data ---------------------

TEST_F(Faults, AnUnreadableSectorZeroNeverMovesTheSlotsCommandSector)
{
    useEmpty();
    ASSERT_EQ(rig->addController(withDisks({2, 3}), emu::Layout::mbr(34)), 0);
    ASSERT_EQ(scan(), 1);
    const int slotDrive = osdrive::DriveNumberOfPath(DeviceState().paths[0].devicePath);
    ASSERT_EQ(DeviceState().paths[0].commandLba, 33);
    const auto data = rig->readSectors(slotDrive, 62);

    emu::Faults f;
    f.wrongTag = true;  // the poll's first (1,1) fails, so it looks for the sector again
    f.failReadLbas = {0};
    rig->setFaults(slotDrive, f);
    int kind = -1;
    EXPECT_FALSE(GetControllerEventStatus(0, &kind));
    rig->clearFaults();
    EXPECT_EQ(DeviceState().paths[0].commandLba, 33);
    DISK_INFO disk;
    EXPECT_TRUE(GetPortInfo(0, 0, &disk));
    EXPECT_EQ(rig->readSectors(slotDrive, 62), data);
}

TEST_F(Faults, AScanWritesNothingToADriveWhosePartitionTableCannotBeRead)
{
    usePreset("empty");
    ASSERT_TRUE(rig->setLayout(0, emu::Layout::gpt(34)));
    emu::Faults f;
    f.failReadLbas = {0};
    rig->setFaults(0, f);
    rig->resetCounters();
    EXPECT_EQ(scan(), 0);
    EXPECT_EQ(rig->counters(0).writes, 0u);
}

// ---- 6. capability bits ------------------------------------------------------------------

TEST_F(Faults, TheStatusCapabilityBitsComeFromTheReplyAlone)
{
    uint8_t payload[kControllerInfoPayload] = {};
    payload[4] = 0x10;  // level 0 only
    CONTROLLER_STATUS status;
    std::memset(&status, 0xFF, sizeof status);
    DecodeControllerStatus(payload, 0, &status);
    EXPECT_EQ(status.capabilityFlags, 0x01);
}

// ---- 7. results that do not tell the truth --------------------------------------------

TEST_F(Faults, AConfigurationTheControllerRefusedIsAFailure)
{
    const CONTROLLER_INFO info = scanned("free-pair");
    VOLUME_DESC v{};
    ASSERT_TRUE(raidApi.buildVolumeFromDisks(&info, RAID_LEVEL_SAFE, &v, 0));
    VOLUME_DESC refused = v;
    refused.memberPort[1] = 4;  // no disk there: the controller leaves its volumes as they are
    EXPECT_FALSE(ConfigureRaid(0, 1, &refused, 0, nullptr, 1));
    EXPECT_FALSE(rig->controller(0).volumes[0]);
    EXPECT_TRUE(ConfigureRaid(0, 1, &v, 0, nullptr, 1));
    EXPECT_TRUE(rig->controller(0).volumes[0]);
}

TEST_F(Faults, ARefusedTakeOverIsAFailureThoughTheOldVolumeLooksLikeTheNewOne)
{
    // Safe over a Safe pair: the record after a refusal shows a RAID 1 on the
    // same ports and areas, but with the old volume text.
    const CONTROLLER_INFO info = scanned("safe-pair");
    VOLUME_DESC mirror{};
    ASSERT_TRUE(raidApi.buildVolumeFromDisks(&info, RAID_LEVEL_SAFE, &mirror, 1));
    mirror.backup = 1;
    const VOLUME_DESC old = DescribeVolume(info.raids[0]);
    emu::Faults refusing;
    refusing.refuseConfiguration = true;
    for (const auto &d : rig->drives())
        rig->setFaultsByKey(d.key, refusing);
    EXPECT_FALSE(ConfigureRaid(0, 1, &mirror, 1, &old, 1));
    EXPECT_FALSE(ConfigureRaid(0, 1, &old, 0, nullptr, 2));
    rig->clearFaults();
    EXPECT_TRUE(ConfigureRaid(0, 1, &mirror, 1, &old, 1));
    const emu::Controller c = rig->controller(0);
    ASSERT_TRUE(c.volumes[0]);
    EXPECT_EQ(c.volumes[0]->flags & emu::kBackupFlags, emu::kBackupFlags);
}

TEST_F(Faults, ARemovalThatTookIsASuccessEvenThoughTheDrivesWereRenumbered)
{
    const CONTROLLER_INFO info = scanned("safe-pair");
    const VOLUME_DESC existing = DescribeVolume(info.raids[0]);
    EXPECT_TRUE(ConfigureRaid(0, 1, &existing, 0, nullptr, 2));
    EXPECT_FALSE(rig->controller(0).volumes[0] && rig->controller(0).volumes[0]->isRaid());
}

TEST_F(Faults, AMapWithADriveThatCouldNotBeProbedSaysSoAndTheSystemCheckRefuses)
{
    usePreset("safe-pair");
    ASSERT_EQ(PrepareControllerService(dir.path()), 1);
    DRIVE_MAP_ENTRY map[kMaxDriveMapEntries];
    bool allProbed = false;
    EXPECT_EQ(MapControllerDisks(0, map, &allProbed), 2);
    EXPECT_TRUE(allProbed);
    const unsigned char ports[] = {0, 1};
    EXPECT_FALSE(raidApi.isSystemOnController(0, 2, ports));

    emu::Faults f;
    f.failReadLbas = {0};  // the volume's partition table cannot be read: its command sector is unknown
    rig->setFaults(0, f);
    EXPECT_EQ(MapControllerDisks(0, map, &allProbed), 0);
    EXPECT_FALSE(allProbed);
    EXPECT_TRUE(raidApi.isSystemOnController(0, 2, ports));
}

TEST_F(Faults, APasswordAndAVendorBlockTakenWithTheirReplyLostAreSuccesses)
{
    usePreset("safe-pair");
    ASSERT_EQ(scan(), 1);
    const int slotDrive = osdrive::DriveNumberOfPath(DeviceState().paths[0].devicePath);
    const uint8_t pw[8] = {'n', 'e', 'w'};
    loseNextReply(slotDrive);
    EXPECT_TRUE(SetPassword(0, 0, pw));
    rig->setIoHook({});
    EXPECT_EQ(rig->controller(0).volumes[0]->password, (std::array<uint8_t, 8>{'n', 'e', 'w'}));

    VENDOR_RESULT block{};
    block.kind = 1;
    std::memcpy(block.data, "vendor data", 11);
    loseNextReply(slotDrive);
    EXPECT_TRUE(WriteVendorBlock(0, &block));
    rig->setIoHook({});
    VENDOR_RESULT read{};
    ASSERT_TRUE(ReadVendorBlock(0, &read));
    EXPECT_EQ(0, std::memcmp(read.data, block.data, sizeof read.data));
}

TEST_F(Faults, APasswordTheControllerNeverTookIsAFailure)
{
    usePreset("safe-pair");
    ASSERT_EQ(scan(), 1);
    silenceController(0, true);
    const uint8_t pw[8] = {'n', 'e', 'w'};
    EXPECT_FALSE(SetPassword(0, 0, pw));
    silenceController(0, false);
    EXPECT_EQ(rig->controller(0).volumes[0]->password, (std::array<uint8_t, 8>{}));
}

// ---- kept baselines ----------------------------------------------------------------------

TEST_F(Faults, ADiskMovedBetweenControllersIsReportedByBothAndNothingElse)
{
    useEmpty();
    ASSERT_EQ(rig->addController(withDisks({0, 1})), 0);  // A: X on port 0, Z on port 1
    ASSERT_EQ(rig->addController(withDisks({2})), 1);     // B: Y on port 0
    ASSERT_EQ(scan(), 2);
    const emu::Disk x = *rig->controller(0).ports[0].disk;
    ASSERT_TRUE(rig->unplug(1, 0));
    ASSERT_TRUE(rig->unplug(0, 0));
    ASSERT_TRUE(rig->plug(1, 0, x));
    EXPECT_EQ(cycle(0), (Items{{EVT_DISK_UNPLUGGED, 0, 0}}));
    EXPECT_EQ(cycle(1), (Items{{EVT_DISK_PLUGGED, 0, 0}, {EVT_DISK_UNPLUGGED, 0, 0}}));
    EXPECT_EQ(cycle(0), (Items{{-1}}));
    EXPECT_EQ(cycle(1), (Items{{-1}}));
}

TEST_F(Faults, AControllerWhoseOnlyDiskMovedAwayLeavesItsBaselineToNobody)
{
    useEmpty();
    ASSERT_EQ(rig->addController(withDisks({0})), 0);  // A: X
    ASSERT_EQ(rig->addController(withDisks({2})), 1);  // B: Y
    ASSERT_EQ(scan(), 2);
    const emu::Disk x = *rig->controller(0).ports[0].disk;
    ASSERT_TRUE(rig->unplug(0, 0));  // A presents no drive any more
    ASSERT_TRUE(rig->plug(1, 1, x));
    EXPECT_EQ(cycle(0), (Items{{EVT_DISK_PLUGGED, 0, 1}}));  // B is slot 0 now
    EXPECT_EQ(DeviceState().controllerCount, 1);
    EXPECT_EQ(cycle(0), (Items{{-1}}));
}

}  // namespace
