// The rig as the OS and the tests see it: drives and their identities,
// the verbs and their events, faults that follow a drive, the I/O hook,
// persistence, and malformed rigs.
#include "rigtest.h"

#include "presets.h"
#include "rigbackend.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

using emu::DriveKind;

// A file that cannot be opened reads as an empty array, so a missing file and an empty one look
// the same to the caller.
QByteArray fileBytes(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, and the
// calling test runs on. The bytes are flushed when f is destroyed on return, so the next rig call
// sees the new content.
void writeFile(const std::string &path, const QByteArray &bytes)
{
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// ---- drives ---------------------------------------------------------------------

class DriveTest : public RigTest {};

TEST_F(DriveTest, EveryPresetDriveHasAPartitionTableAndEveryDiskPlausibleData)
{
    for (const std::string &preset : emu::PresetNames()) {
        SCOPED_TRACE(preset);
        // Each preset gets its own directory. It is declared before the rig so that it is
        // destroyed after it.
        QTemporaryDir dir;
        auto r = emu::Rig::create(dir.path().toStdString(), preset);
        ASSERT_TRUE(r);
        ASSERT_FALSE(r->drives().empty());
        for (const auto &d : r->drives()) {
            // 0x55 0xAA in the last two bytes of the 512-byte sector is the signature that marks a
            // partition table.
            const auto s0 = r->readSectors(d.number, 0);
            EXPECT_EQ(s0[510], 0x55);
            EXPECT_EQ(s0[511], 0xAA);
        }
        const emu::RigState state = r->state();
        for (const auto &a : state.attachments) {
            // An attachment is either a plain disk or a controller with ports. Both shapes are
            // flattened into one list, skipping empty ports, so that the same checks run on every
            // disk, including those that are visible only through a volume.
            std::vector<emu::Disk> disks;
            if (const auto *plain = std::get_if<emu::PlainDisk>(&a))
                disks.push_back(plain->disk);
            else
                for (const auto &p : std::get<emu::Controller>(a).ports)
                    if (p.disk)
                        disks.push_back(*p.disk);
            for (const auto &disk : disks) {
                EXPECT_FALSE(disk.model.empty());
                EXPECT_GT(disk.capacity, 10000u);
                EXPECT_GE(disk.smart.size(), 10u);
            }
        }
    }
}

TEST_F(DriveTest, IdentifyGivesTheIdentitiesTheControllerReports)
{
    make("plain-beside");
    const emu::Controller c = rig->controller(0);
    Reply ports{}, volume{};
    Link link = WokenLink(1);
    // The two replies are the controller's own account, the port records and the volume in slot 0.
    // The identify data is compared with them below.
    ASSERT_TRUE(link.send({2, 1}, &ports));
    ASSERT_TRUE(link.send({3, 2, 0}, &volume));

    uint8_t id[512];
    ASSERT_TRUE(link.drive->identify(id));
    // ATA identify data keeps the serial in bytes 20-39 and the model in bytes 54-93. The volume
    // record has the matching texts at 44 and 4, already in the same byte order, so they compare
    // without conversion.
    EXPECT_EQ(Bytes(id + 20, 20), Bytes(volume.data() + 44, 20)) << "a volume's serial is its text";
    EXPECT_EQ(Bytes(id + 54, 40), Bytes(volume.data() + 4, 40));

    ASSERT_TRUE(osdrive::OpenPhysicalDrive(2)->identify(id));
    // Port records are 80 bytes long with the serial at 40, so port 2's serial starts at 2 * 80 +
    // 40 = 200.
    EXPECT_EQ(Bytes(id + 20, 20), Bytes(ports.data() + 2 * 80 + 40, 20)) << "a free disk keeps its own";
    EXPECT_EQ(Bytes(id + 54, 40), AtaText(c.ports[2].disk->model, 40));
    // The 48-bit sector count sits in identify words 100-103, which is byte 200 onward, low half
    // first.
    const uint64_t sectors = GetLe32(id + 200) | (uint64_t(GetLe32(id + 204)) << 32);
    EXPECT_EQ(sectors, c.ports[2].disk->sectors());

    ASSERT_TRUE(osdrive::OpenPhysicalDrive(0)->identify(id));
    EXPECT_EQ(Bytes(id + 20, 20), AtaText(rig->drives()[0].serial, 20));
}

TEST_F(DriveTest, ANormalModeControllerShowsEachDiskAndAnswersOnBoth)
{
    make("normal-pair");
    const auto drives = rig->drives();
    ASSERT_EQ(drives.size(), 2u);
    for (const auto &d : drives) {
        EXPECT_EQ(d.kind, DriveKind::Volume);
        EXPECT_EQ(rig->controller(0).volumes[d.raid]->valid, emu::kValidSingleDisk);
    }
    // The command goes in through drive 0 and its value, 11, is read back through drive 1. This
    // shows that the state belongs to the controller and not to the drive that carried the
    // command.
    ASSERT_TRUE(WokenLink(0).send({1, 2, 11, 0}));
    EXPECT_EQ(GetLe16(WokenLink(1).info()->data() + 494), 11);
}

TEST_F(DriveTest, NumbersShiftButFaultsCountersAndImagesStayWithTheDrive)
{
    make("two-controllers");
    // The key is taken while the drive is still number 1. It is what identifies the drive after
    // the numbers move.
    const std::string second = rig->key(1);
    emu::Faults never;
    never.neverReply = true;
    ASSERT_TRUE(rig->setFaults(1, never));
    uint8_t sector[512];
    // One raw sector read gives the counter a known value to carry along. It succeeds although
    // neverReply is set, as that fault concerns replies and not plain reads.
    ASSERT_TRUE(osdrive::OpenPhysicalDrive(1)->read(0, sector, 512));
    const auto image = rig->images().at(second);

    // A free disk on controller 0 is numbered before controller 1's volume, so it becomes drive 1
    // and the old drive 1 becomes drive 2.
    ASSERT_TRUE(rig->plug(0, 2, emu::CatalogDisk(3)));
    EXPECT_EQ(rig->key(1), emu::DiskKey(emu::CatalogDisk(3).serial));
    EXPECT_EQ(rig->key(2), second);
    EXPECT_TRUE(rig->faults(2).neverReply);
    EXPECT_FALSE(rig->faults(1).neverReply);
    // Checked before the links below are opened, since their traffic would add to the count.
    EXPECT_EQ(rig->counters(2).reads, 1u);
    EXPECT_EQ(rig->images().at(second), image);
    EXPECT_FALSE(WokenLink(2).info());
    EXPECT_TRUE(WokenLink(1).info());
}

TEST_F(DriveTest, NoMoreThanSixteenDrivesAreVisible)
{
    makeEmpty();
    for (int c = 0; c < 4; ++c) {
        emu::Controller controller = emu::MakeController();
        // Every disk needs its own serial, so the catalogue index runs on across controllers:
        // controller 2, port 3 gets disk 13. The disks are in no volume, so each one counts as a
        // drive. Three full controllers give 15, and the sixteenth is port 0 of the fourth.
        for (int p = 0; p < emu::kPorts; ++p)
            controller.ports[p].disk = emu::CatalogDisk(c * 5 + p);
        ASSERT_EQ(rig->addController(controller), c);
    }
    const auto drives = rig->drives();
    ASSERT_EQ(drives.size(), 16u);
    EXPECT_EQ(drives.back().controller, 3);
    EXPECT_EQ(drives.back().port, 0);
    EXPECT_TRUE(osdrive::OpenPhysicalDrive(15));
}

// ---- verbs and their events -------------------------------------------------------

struct EventCase {
    // Also becomes part of the test's name, so it must be unique and hold only characters that
    // GoogleTest accepts there.
    const char *name;
    const char *preset;
    // Runs before the event bits are zeroed, so whatever it raises does not count towards the
    // expected bytes.
    std::function<bool(emu::Rig &)> setup;
    std::function<bool(emu::Rig &)> action;
    // Expected values of these offsets in the info reply. 484 holds the kEvent flags, 488 has one
    // bit per port, and 489 shows rebuild progress.
    uint8_t byte484, byte488, byte489;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EventCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const EventCase &c, std::ostream *os)
{
    *os << c.name;
}

class EventTest : public RigTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(EventTest, RaisesTheBitsThePollReadsUntilTheyAreCleared)
{
    const EventCase &c = GetParam();
    make(c.preset);
    ASSERT_TRUE(c.setup(*rig));
    // Drops the events of the setup. In the "restore" case the preceding fail has raised
    // kEventMemberLost, which would otherwise mix with kEventMemberRestored.
    ASSERT_TRUE(rig->setEventBits(0, 0, 0, 0));
    ASSERT_TRUE(c.action(*rig));

    Link link = WokenLink(0);
    const auto info = link.info();
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)[484], c.byte484);
    EXPECT_EQ((*info)[488], c.byte488);
    EXPECT_EQ((*info)[489], c.byte489);

    // The clear command is {1, 3} followed by ten mask bytes. All ones clears every bit, whichever
    // the case has raised.
    std::vector<uint8_t> clear = {1, 3};
    clear.insert(clear.end(), 10, 0xFF);
    ASSERT_TRUE(link.send(clear));
    const auto after = link.info();
    // The three bytes are ORed, so one leftover bit in any of them fails the test.
    EXPECT_EQ((*after)[484] | (*after)[488] | (*after)[489], 0);
}

bool nothing(emu::Rig &)
{
    return true;
}

// Leaves member 1 rebuilding, the state that rebuild() demands. A failed first step skips the
// second and makes the setup assertion fail.
bool failAndRestore(emu::Rig &r)
{
    return r.fail(0, 0, 1) && r.restore(0, 0, 1);
}

// The port bit is 1 shifted by the port number: plugging port 3 gives 0x08, unplugging port 1
// gives 0x02. The two unplug cases make the same call, and only the disk that belongs to a volume
// adds kEventMemberLost. A rebuild at 40 sets byte 489 alone, while reaching 100 sets
// kEventRebuildFinished instead.
INSTANTIATE_TEST_SUITE_P(
    Verbs, EventTest,
    ::testing::Values(
        EventCase{"plug", "safe-pair", nothing, [](emu::Rig &r) { return r.plug(0, 3, emu::CatalogDisk(3)); }, 0,
                  0x08, 0},
        EventCase{"unplugFree", "free-pair", nothing, [](emu::Rig &r) { return r.unplug(0, 1); }, 0, 0x02, 0},
        EventCase{"unplugMember", "safe-pair", nothing, [](emu::Rig &r) { return r.unplug(0, 1); },
                  emu::kEventMemberLost, 0x02, 0},
        EventCase{"fail", "safe-pair", nothing, [](emu::Rig &r) { return r.fail(0, 0, 0); }, emu::kEventMemberLost,
                  0x01, 0},
        EventCase{"restore", "safe-pair", [](emu::Rig &r) { return r.fail(0, 0, 1); },
                  [](emu::Rig &r) { return r.restore(0, 0, 1); }, emu::kEventMemberRestored, 0x02, 0},
        EventCase{"rebuildProgress", "safe-pair", failAndRestore, [](emu::Rig &r) { return r.rebuild(0, 0, 40); }, 0,
                  0, 0x01},
        EventCase{"rebuildFinished", "safe-pair", failAndRestore, [](emu::Rig &r) { return r.rebuild(0, 0, 100); },
                  emu::kEventRebuildFinished, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

class VerbTest : public RigTest {
protected:
    // The volume record as the device layer reads it.
    Reply volume(int drive, int raid)
    {
        Reply p{};
        // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(WokenLink(drive).send({3, 2, static_cast<uint8_t>(raid)}, &p));
        return p;
    }
    Reply ports(int drive)
    {
        Reply p{};
        EXPECT_TRUE(WokenLink(drive).send({2, 1}, &p));
        return p;
    }
};

// Walks one volume through normal, degraded, rebuilding and normal again, checking the reply bytes
// at each stage. The verbs take controller, volume slot and member, in that order.
TEST_F(VerbTest, AMirrorDegradesRebuildsAndRecovers)
{
    make("safe-pair");
    const uint32_t capacity = rig->controller(0).volumes[0]->capacity;

    ASSERT_TRUE(rig->fail(0, 0, 1));
    Reply v = volume(0, 0);
    EXPECT_EQ(v[70], emu::StateDegrade);
    // Member records start at 160 and take 32 bytes each, so this is byte 4 of member 1, offset
    // 196.
    EXPECT_EQ(v[160 + 32 + 4], 0) << "member 1 is missing";
    // Byte 72 of port 1's 80-byte record, offset 152. It goes from 0 to 2 once the member is
    // restored.
    EXPECT_EQ(ports(0)[80 + 72], 0) << "its port reports no disk";

    ASSERT_TRUE(rig->restore(0, 0, 1));
    v = volume(0, 0);
    EXPECT_EQ(v[70], emu::StateRebuilding);
    // Byte 93 names the member being rebuilt and holds kNoRebuildTarget when there is none.
    EXPECT_EQ(v[93], 1);
    EXPECT_EQ(GetLe32(v.data() + 96), 0u);
    EXPECT_EQ(ports(0)[80 + 72], 2);

    ASSERT_TRUE(rig->rebuild(0, 0, 50));
    v = volume(0, 0);
    // The field at 96 counts in the units of the volume's capacity and is not itself a percentage,
    // hence the division.
    EXPECT_EQ(GetLe32(v.data() + 96) * 100 / capacity, 50u) << "the device layer's percentage";

    ASSERT_TRUE(rig->rebuild(0, 0, 100));
    v = volume(0, 0);
    EXPECT_EQ(v[70], emu::StateNormal);
    EXPECT_EQ(v[93], emu::kNoRebuildTarget);
}

// Being broken does not by itself hide a volume. The RAID 0 volume loses one member and stays a
// drive, while the mirror loses both and disappears.
TEST_F(VerbTest, AVolumeWithoutItsDisksBreaksAndIsNoLongerADrive)
{
    make("two-controllers");
    ASSERT_TRUE(rig->fail(1, 0, 0));
    EXPECT_EQ(rig->controller(1).volumes[0]->state, emu::StateBroken) << "RAID 0 has no redundancy";
    EXPECT_EQ(rig->drives().size(), 2u) << "it still has a member to be reached through";

    ASSERT_TRUE(rig->fail(0, 0, 0));
    ASSERT_TRUE(rig->fail(0, 0, 1));
    EXPECT_EQ(rig->controller(0).volumes[0]->state, emu::StateBroken);
    const auto drives = rig->drives();
    ASSERT_EQ(drives.size(), 1u);
    // With controller 0's volume gone, controller 1's volume has moved up to drive 0.
    EXPECT_EQ(drives[0].controller, 1);
}

TEST_F(VerbTest, UnpluggingTheDiskOfASingleDiskVolumeRemovesTheVolume)
{
    make("normal-pair");
    ASSERT_TRUE(rig->unplug(0, 0));
    const emu::Controller c = rig->controller(0);
    // The other volume keeps slot 1. Slots are not closed up when one empties.
    EXPECT_FALSE(c.volumes[0]);
    EXPECT_TRUE(c.volumes[1]);
    EXPECT_EQ(rig->drives().size(), 1u);
}

TEST_F(VerbTest, AReplacementDiskRejoinsTheVolume)
{
    make("safe-pair");
    ASSERT_TRUE(rig->fail(0, 0, 1));
    // A failed disk still occupies its port, and plug() refuses a port that is taken, so it has to
    // be unplugged first.
    ASSERT_TRUE(rig->unplug(0, 1));
    const emu::Disk replacement = emu::CatalogDisk(6);
    ASSERT_TRUE(rig->plug(0, 1, replacement));
    ASSERT_EQ(rig->drives().size(), 2u) << "the new disk is free until it rejoins";

    // The member slot accepts whatever disk now sits in its port, even with a new serial, and the
    // rebuild starts. The disk then stops being a drive of its own, so the count falls from 2 to
    // 1.
    ASSERT_TRUE(rig->restore(0, 0, 1));
    const emu::Controller c = rig->controller(0);
    EXPECT_EQ(c.volumes[0]->state, emu::StateRebuilding);
    EXPECT_EQ(c.ports[1].disk->serial, replacement.serial);
    EXPECT_EQ(c.ports[1].state, emu::MemberDisk);
    EXPECT_EQ(rig->drives().size(), 1u);
}

struct VerbErrorCase {
    const char *name;
    std::function<bool(emu::Rig &, std::string *)> verb;
    // Only a part of the expected error text, matched by substring, so the wording around it may
    // change.
    const char *message;
};

void PrintTo(const VerbErrorCase &c, std::ostream *os)
{
    *os << c.name;
}

class VerbErrorTest : public RigTest, public ::testing::WithParamInterface<VerbErrorCase> {};

TEST_P(VerbErrorTest, RefusesWithAReasonAndChangesNothing)
{
    make("safe-pair");
    // Compares the saved rig byte for byte, so a verb that stored part of its change before
    // refusing would be caught.
    const QByteArray before = fileBytes(rigPath() + "/rig.json");
    std::string error;
    EXPECT_FALSE(GetParam().verb(*rig, &error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(fileBytes(rigPath() + "/rig.json"), before);
}

// Each case is built to trip one check. "portTaken" brings an unused serial, and "serialTaken"
// aims at an empty port. "badPercentage" runs on a volume that is not rebuilding, so the range has
// to be checked before the state.
INSTANTIATE_TEST_SUITE_P(
    Errors, VerbErrorTest,
    ::testing::Values(
        VerbErrorCase{"noController", [](emu::Rig &r, std::string *e) { return r.fail(1, 0, 0, e); }, "no controller 1"},
        VerbErrorCase{"noPort", [](emu::Rig &r, std::string *e) { return r.unplug(0, 5, e); }, "no port 5"},
        VerbErrorCase{"noRaid", [](emu::Rig &r, std::string *e) { return r.fail(0, 3, 0, e); }, "no volume in slot 3"},
        VerbErrorCase{"noMember", [](emu::Rig &r, std::string *e) { return r.restore(0, 0, 2, e); }, "no member 2"},
        VerbErrorCase{"portTaken", [](emu::Rig &r, std::string *e) { return r.plug(0, 0, emu::CatalogDisk(5), emu::Layout::mbr(), e); },
                      "already holds a disk"},
        VerbErrorCase{"portEmpty", [](emu::Rig &r, std::string *e) { return r.unplug(0, 3, e); }, "holds no disk"},
        VerbErrorCase{"serialTaken", [](emu::Rig &r, std::string *e) { return r.plug(0, 2, emu::CatalogDisk(0), emu::Layout::mbr(), e); },
                      "is used by another disk"},
        VerbErrorCase{"memberPresent", [](emu::Rig &r, std::string *e) { return r.restore(0, 0, 0, e); }, "is present"},
        VerbErrorCase{"notRebuilding", [](emu::Rig &r, std::string *e) { return r.rebuild(0, 0, 50, e); }, "is not rebuilding"},
        VerbErrorCase{"badPercentage", [](emu::Rig &r, std::string *e) { return r.rebuild(0, 0, 101, e); }, "not 0-100"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the I/O hook ----------------------------------------------------------------

class HookTest : public RigTest {};

TEST_F(HookTest, SeesEverySectorBeforeItIsServed)
{
    make("plain-beside");
    Link link = WokenLink(1);
    std::vector<std::tuple<int, emu::Io, uint64_t>> seen;
    // Set only after the link is woken, so that the waking traffic is not recorded. One info() is
    // then exactly two entries: the request written to sector 62 and the reply read from it.
    rig->setIoHook([&seen](int drive, emu::Io io, uint64_t lba) { seen.emplace_back(drive, io, lba); });
    ASSERT_TRUE(link.info());
    // The hook holds a reference to the local vector, so it is removed before that goes out of
    // scope.
    rig->setIoHook({});
    EXPECT_EQ(seen, (std::vector<std::tuple<int, emu::Io, uint64_t>>{{1, emu::Io::Write, 62}, {1, emu::Io::Read, 62}}));
}

TEST_F(HookTest, MayChangeTheRigAtAnExactPoint)
{
    make("plain-beside");
    Link link = WokenLink(2);
    // The hook calls back into the rig from inside a sector read, so the rig must allow its verbs
    // while a hook runs. The request has been written by then, and only the read of the reply
    // finds the disk gone.
    rig->setIoHook([this](int drive, emu::Io io, uint64_t) {
        if (drive == 2 && io == emu::Io::Read)
            rig->unplug(0, 2);
    });
    EXPECT_FALSE(link.info()) << "the disk went between the request and the reply";
    rig->setIoHook({});
    EXPECT_EQ(rig->drives().size(), 2u);
}

// ---- the rig directory ------------------------------------------------------------

class StoreTest : public RigTest {};

TEST_F(StoreTest, HandshakesAndCountersSurviveTheProcessesThatMadeThem)
{
    make("safe-pair");
    // Made only for its effect: waking the drive sets the handshake state and raises the counters
    // that are looked for after reopening.
    WokenLink(0);
    const emu::IoCounters counted = rig->counters(0);
    EXPECT_GT(counted.writes, 0u);
    rig.reset();
    osdrive::setBackend(nullptr);  // the last holder of the store lets it go

    auto reopened = emu::Rig::open(rigPath());
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->woken(0));
    EXPECT_EQ(reopened->counters(0).writes, counted.writes);
}

TEST_F(StoreTest, DuovaultRigSelectsTheRig)
{
    make("plain-beside");
    // Removes the fixture's backend, so that the drive below can come only from the environment
    // variable.
    osdrive::setBackend(nullptr);
    emu::InstallRigSupport();
    ASSERT_EQ(setenv("DUOVAULT_RIG", rigPath().c_str(), 1), 0);
    uint8_t id[512];
    const auto drive = osdrive::OpenPhysicalDrive(2);
    // Unset before the first assertion that could end the test early, so the variable does not
    // leak into later tests.
    unsetenv("DUOVAULT_RIG");
    ASSERT_TRUE(drive);
    ASSERT_TRUE(drive->identify(id));
    EXPECT_EQ(Bytes(id + 20, 20), AtaText(rig->drives()[2].serial, 20));
}

TEST_F(StoreTest, OpenRigBackendRefusesWhatIsNoRig)
{
    make("empty");
    // A rig without any drives is still a valid rig, in contrast to the two refusals below.
    EXPECT_TRUE(emu::OpenRigBackend(rigPath()));
    EXPECT_FALSE(emu::OpenRigBackend(temp.path().toStdString() + "/missing"));
    const std::string bad = temp.path().toStdString() + "/bad";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(bad)));
    // Well-formed JSON with the right format name but nothing else, so the refusal comes from the
    // content and not from the parser.
    writeFile(bad + "/rig.json", "{\"format\": \"duovault-rig\"}");
    EXPECT_FALSE(emu::OpenRigBackend(bad));
}

TEST_F(StoreTest, AMalformedFileStopsTheDrivesAndIsNeverOverwritten)
{
    make("safe-pair");
    Link link = WokenLink(0);
    // Proves that the link works beforehand, so the failure below is due to the file.
    ASSERT_TRUE(link.info());
    const std::string file = rigPath() + "/rig.json";
    const QByteArray good = fileBytes(file);
    // Half of the file is cut off in the middle of the JSON, as an interrupted write might leave
    // it.
    const QByteArray bad = good.left(good.size() / 2);
    writeFile(file, bad);

    // The link was opened while the file was good and still fails, so an open drive depends on the
    // file's present content.
    EXPECT_FALSE(link.send({1, 2, 5, 0}));
    EXPECT_FALSE(osdrive::OpenPhysicalDrive(0));
    std::string error;
    EXPECT_FALSE(rig->unplug(0, 1, &error));
    EXPECT_NE(error.find("rig.json"), std::string::npos) << error;
    EXPECT_FALSE(emu::OpenRigBackend(rigPath()));
    // The refused unplug and the failed commands must leave the damaged file as it was, so that it
    // can still be inspected or repaired.
    EXPECT_EQ(fileBytes(file), bad);

    // The same link is used again without reopening or waking it, so the failure has left no
    // lasting mark on the rig or the drive.
    writeFile(file, good);
    EXPECT_TRUE(link.info()) << "the rig serves again once the file is sound";
}

}  // namespace
