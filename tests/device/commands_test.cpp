// Configuration, password and vendor block commands, and the drive map,
// against the emulated controller.
#include "configure.h"
#include "crkraidapi.h"
#include "drivemap.h"
#include "password.h"
#include "queries.h"
#include "rigfixture.h"
#include "scan.h"
#include "systemmarking.h"

namespace {

// Every test here first scans a preset rig, since the command functions name a controller by its
// slot, and the scan is what fills the slots. Results are then checked from both ends: through the
// device functions, and in the emulated controller's own state from rig->controller(0).
class Commands : public RigTest {
protected:
    // Returns the number of controllers the scan found, which tests compare with 1 before they use
    // slot 0. The local table is thrown away, because the commands work from the state the scan
    // keeps in DeviceState().
    int start(const std::string &preset)
    {
        usePreset(preset);
        CONTROLLER_INFO table[kMaxControllers];
        return ScanControllers(table);
    }

    // Starts from a zeroed description, so volumeData stays zero and ConfigureRaid sends no volume
    // data unless a test sets some. Only three password bytes are copied; the other five stay
    // zero, which the later comparison with eight bytes relies on.
    VOLUME_DESC safeVolume(const CONTROLLER_INFO &info)
    {
        VOLUME_DESC v{};
        raidApi.buildVolumeFromDisks(&info, RAID_LEVEL_SAFE, &v, 0);
        std::memcpy(v.password, "abc", 3);
        return v;
    }
};

TEST_F(Commands, ConfigureSendsTheTableAndTheControllerTakesIt)
{
    ASSERT_EQ(start("free-pair"), 1);
    CONTROLLER_INFO info;
    ASSERT_TRUE(GetControllerInfo(0, &info));
    // Both the volume and, further down, the expected table come from the record read before the
    // commit, when the two disks were still free.
    const VOLUME_DESC v = safeVolume(info);
    CONTROLLER_INFO after{};
    ASSERT_TRUE(ConfigureRaid(0, 1, &v, 0, nullptr, 1, &after));

    // The record read after the commit is handed back: the new mirror, read
    // although the pair now shows as one drive.
    EXPECT_EQ(after.controllerId, 10);
    EXPECT_EQ(after.raids[0].valid, 1);
    EXPECT_EQ(after.raids[0].level, RAID_LEVEL_SAFE);
    EXPECT_EQ(after.raids[0].memberCount, 2);
    EXPECT_EQ(after.ports[0].diskState, DISK_STATE_MEMBER);
    EXPECT_EQ(after.ports[1].diskState, DISK_STATE_MEMBER);
    EXPECT_EQ(rig->drives().size(), 1u);

    uint8_t expected[kConfigTableSize];
    // Building the table again from the same record and volume must give the very bytes the
    // controller received. The old record is needed, since the table also depends on the record's
    // flag.
    ASSERT_TRUE(BuildConfigTable(info, 1, &v, 0, nullptr, 1, expected));
    const emu::Controller c = rig->controller(0);
    ASSERT_EQ(c.lastConfigTable.size(), size_t(kConfigTableSize));
    EXPECT_EQ(0, std::memcmp(c.lastConfigTable.data(), expected, kConfigTableSize));
    ASSERT_TRUE(c.volumes[0]);
    EXPECT_EQ(c.volumes[0]->level, emu::LevelSafe);
    EXPECT_EQ(c.volumes[0]->members.size(), 2u);
    EXPECT_EQ(c.volumes[0]->password, (std::array<uint8_t, 8>{'a', 'b', 'c'}));
    EXPECT_FALSE(c.lastVolumeData);  // no volume data, no (2,4)
    // The commit notes the controller's ID, 10, as a preset for the scan that follows. A refused
    // configuration leaves the flag at 0, as ConfigureRefusesBadArguments checks.
    EXPECT_EQ(DeviceState().presetFlag, 1);
    EXPECT_EQ(DeviceState().presetId, 10);
    // An empty list means the record was read at the first try; each failed try would have added a
    // wait of 100.
    EXPECT_TRUE(sleeps.empty());
}

// Right after the commit the controller may not answer through the drive it
// now presents: the scan that misses that drive has left the controller out,
// and the next change check asks again.
TEST_F(Commands, AControllerSilentRightAfterItsCommitIsLookedForAgain)
{
    ASSERT_EQ(start("free-pair"), 1);
    CONTROLLER_INFO info;
    ASSERT_TRUE(GetControllerInfo(0, &info));
    const VOLUME_DESC v = safeVolume(info);
    ASSERT_TRUE(ConfigureRaid(0, 1, &v, 0, nullptr, 1));
    ASSERT_EQ(rig->drives().size(), 1u);
    emu::Faults silent;
    silent.neverReply = true;
    // The fault is set only after the commit and on the one drive left, so the commit itself
    // succeeds and just the following scan meets the silence.
    ASSERT_TRUE(rig->setFaults(rig->drives()[0].number, silent));

    CONTROLLER_INFO table[kMaxControllers];
    ASSERT_TRUE(CheckControllerChange());
    EXPECT_EQ(ScanControllers(table), 0);
    EXPECT_TRUE(ScanLeftControllersOut());
    ASSERT_TRUE(rig->clearFaults());
    // No drive has come or gone since the last scan, so this check can be true only because that
    // scan left a controller out. Clearing the fault alone changes nothing in the drive list.
    ASSERT_TRUE(CheckControllerChange());
    ASSERT_EQ(ScanControllers(table), 1);
    EXPECT_EQ(table[0].raids[0].level, RAID_LEVEL_SAFE);
    EXPECT_FALSE(ScanLeftControllersOut());
}

TEST_F(Commands, ConfigureSendsVolumeDataFirst)
{
    ASSERT_EQ(start("free-pair"), 1);
    CONTROLLER_INFO info;
    ASSERT_TRUE(GetControllerInfo(0, &info));
    VOLUME_DESC v = safeVolume(info);
    // Setting the first and the last of the 32 bytes shows that the whole block arrives, not just
    // its start. Nonzero data is also what makes ConfigureRaid send the block at all.
    v.volumeData[0] = 0x42;
    v.volumeData[31] = 0x24;
    ASSERT_TRUE(ConfigureRaid(0, 1, &v, 0, nullptr, 1));
    const emu::Controller c = rig->controller(0);
    ASSERT_TRUE(c.lastVolumeData);
    EXPECT_EQ(c.lastVolumeData->port, 0);
    EXPECT_EQ(c.lastVolumeData->data[0], 0x42);
    EXPECT_EQ(c.lastVolumeData->data[31], 0x24);
}

TEST_F(Commands, ConfigureRetriesTheRecordThreeTimes)
{
    ASSERT_EQ(start("free-pair"), 1);
    CONTROLLER_INFO info;
    ASSERT_TRUE(GetControllerInfo(0, &info));
    const VOLUME_DESC v = safeVolume(info);
    // The fault must hit the very drive through which slot 0 is reached, so its number is taken
    // from the path the scan stored.
    const int slotDrive = osdrive::DriveNumberOfPath(DeviceState().paths[0].devicePath);
    emu::Faults mute;
    mute.neverReply = true;
    rig->setFaults(slotDrive, mute);
    CONTROLLER_INFO untouched{};
    untouched.controllerId = 0x5A5A;
    EXPECT_FALSE(ConfigureRaid(0, 1, &v, 0, nullptr, 1, &untouched));
    EXPECT_EQ(untouched.controllerId, 0x5A5A);  // nothing read, nothing handed back
    // Only the waits of 100 are counted, so a wait of another length would not disturb the result.
    // Three of them pass before ConfigureRaid gives up, and as the record is read before the table
    // goes out, the controller has received no table.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 100), 3);
    EXPECT_TRUE(rig->controller(0).lastConfigTable.empty());

    // The controller answers again after the second failed try.
    sleeps.clear();
    // This hook takes the place of the one that fills sleeps, so it has to record each wait
    // itself. The new wait is added before counting: at the second 100 the count is 2, the fault
    // goes, and the next try succeeds without a third wait.
    SetDeviceSleepHook([&](int ms) {
        sleeps.push_back(ms);
        if (std::count(sleeps.begin(), sleeps.end(), 100) == 2)
            rig->clearFaults();
    });
    EXPECT_TRUE(ConfigureRaid(0, 1, &v, 0, nullptr, 1));
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 100), 2);
    EXPECT_TRUE(rig->controller(0).volumes[0]);
}

TEST_F(Commands, ConfigureRefusesBadArguments)
{
    ASSERT_EQ(start("free-pair"), 1);
    VOLUME_DESC v{};
    EXPECT_FALSE(ConfigureRaid(-1, 1, &v, 0, nullptr, 1));
    EXPECT_FALSE(ConfigureRaid(4, 1, &v, 0, nullptr, 1));
    EXPECT_FALSE(ConfigureRaid(1, 1, &v, 0, nullptr, 1));  // an empty slot
    VOLUME_DESC many[5];
    // Only the member count matters here: five volumes of five members need 25 entries, and the
    // table has room for 20.
    for (auto &m : many) {
        m = v;
        m.memberCount = 5;
    }
    EXPECT_FALSE(ConfigureRaid(0, 5, many, 0, nullptr, 1));  // 25 member entries do not fit
    // Each refusal comes before anything is sent or noted: the controller saw no table and no
    // preset ID was kept.
    EXPECT_TRUE(rig->controller(0).lastConfigTable.empty());
    EXPECT_EQ(DeviceState().presetFlag, 0);
}

TEST_F(Commands, PasswordIsStoredWithoutTheOldOne)
{
    ASSERT_EQ(start("safe-pair"), 1);
    const uint8_t pw[8] = {'n', 'e', 'w'};
    ASSERT_TRUE(SetPassword(0, 0, pw));
    const emu::Controller c = rig->controller(0);
    EXPECT_EQ(c.volumes[0]->password, (std::array<uint8_t, 8>{'n', 'e', 'w', 0, 0, 0, 0, 0}));
    // The new password fills the last eight of the 76 bytes, 68 to 75. Bytes 2 to 67 must all be
    // zero, so the record carries nothing of a password that was set before.
    ASSERT_EQ(c.lastPasswordRecord.size(), 76u);
    EXPECT_EQ(c.lastPasswordRecord[0], 0);
    EXPECT_EQ(c.lastPasswordRecord[1], 2);
    for (int k = 2; k < 68; ++k)
        EXPECT_EQ(c.lastPasswordRecord[k], 0) << k;
    EXPECT_EQ(c.lastPasswordRecord[68], 'n');

    const uint8_t empty[8] = {};
    ASSERT_TRUE(raidApi.setPassword(0, 0, empty));
    EXPECT_EQ(rig->controller(0).volumes[0]->password, (std::array<uint8_t, 8>{}));
    EXPECT_FALSE(SetPassword(4, 0, pw));
    EXPECT_FALSE(SetPassword(1, 0, pw));
    // No password given is no password set (not an empty one).
    ASSERT_TRUE(SetPassword(0, 0, pw));
    EXPECT_FALSE(SetPassword(0, 0, nullptr));
    EXPECT_FALSE(raidApi.setPassword(0, 0, nullptr));
    EXPECT_FALSE(VerifyPassword(0, 0, nullptr));
    // The password was set again before the null calls, so a null taken for an empty password
    // would show here as eight zero bytes.
    EXPECT_EQ(rig->controller(0).volumes[0]->password, (std::array<uint8_t, 8>{'n', 'e', 'w', 0, 0, 0, 0, 0}));
}

TEST_F(Commands, VendorBlockRoundTrip)
{
    ASSERT_EQ(start("safe-pair"), 1);
    VENDOR_RESULT out{};
    // The signature and checksum results stay zero in out, so the ones checked below can only come
    // from reading the block back.
    out.kind = 1;
    // The values run from 0 to 93, fit a byte and are all different, so a shifted or swapped byte
    // would make the comparison fail.
    for (int i = 0; i < 32; ++i)
        out.data[i] = static_cast<uint8_t>(i * 3);
    ASSERT_TRUE(WriteVendorBlock(0, &out));
    const auto blocks = rig->controller(0).vendorBlocks;
    ASSERT_EQ(blocks.size(), 2u);
    // The kind adds 0x10 to byte 4 of both blocks: 0x22 becomes 0x32 and 0x62 becomes 0x72. Byte 4
    // is the first one after the checksum field.
    EXPECT_EQ(blocks.at(0)[4], 0x32);   // 0x22 with the kind bit
    EXPECT_EQ(blocks.at(64)[4], 0x72);  // 0x62 with the kind bit
    VENDOR_RESULT in{};
    ASSERT_TRUE(ReadVendorBlock(0, &in));
    EXPECT_EQ(in.kind, 1);
    EXPECT_EQ(in.signatureMatches, 1);
    EXPECT_EQ(in.checksumValid, 1);  // the controller filled in the checksum
    EXPECT_EQ(0, std::memcmp(in.data, out.data, 32));
    // The list is not cleared in between, so the three waits are those of the write and the read
    // together.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 200), 3);
}

TEST_F(Commands, RebuildPercent)
{
    ASSERT_EQ(start("safe-pair"), 1);
    EXPECT_EQ(GetRebuildPercent(0, 0), -1);  // no rebuild
    // A rebuild needs a member that failed and came back; only then can its progress be set to 60
    // percent.
    ASSERT_TRUE(rig->fail(0, 0, 1));
    ASSERT_TRUE(rig->restore(0, 0, 1));
    ASSERT_TRUE(rig->rebuild(0, 0, 60));
    EXPECT_EQ(GetRebuildPercent(0, 0), 60);
    EXPECT_EQ(raidApi.getRebuildPercent(0, 0), 60);
    EXPECT_EQ(GetRebuildPercent(0, 5), -1);
    EXPECT_EQ(GetRebuildPercent(3, 0), -1);

    // A four-member mirror counts against half its capacity; a zero capacity gives no percentage.
    ASSERT_TRUE(rig->edit([](emu::RigState &s) {
        // With four members the progress of 300 is measured against 500, half of 1000, which gives
        // 60. Against the full capacity it would be 30.
        emu::Volume &v = *s.controller(0)->volumes[0];
        v.members.resize(4, v.members[0]);
        v.capacity = 1000;
        v.rebuildProgress = 300;
    }));
    EXPECT_EQ(GetRebuildPercent(0, 0), 60);
    // The progress of 300 stays in place, so the -1 comes from the zero capacity, by which nothing
    // can be divided.
    ASSERT_TRUE(rig->edit([](emu::RigState &s) { s.controller(0)->volumes[0]->capacity = 0; }));
    EXPECT_EQ(GetRebuildPercent(0, 0), -1);
}

TEST_F(Commands, DriveMapOfAVolumeAndOfFreeDisks)
{
    ASSERT_EQ(start("plain-beside"), 1);
    // Taken before the mapping and compared after it, to show that mapping only reads these
    // drives.
    const auto before = plainImages();
    DRIVE_MAP_ENTRY map[kMaxDriveMapEntries];
    ASSERT_EQ(MapControllerDisks(0, map), 3);
    // The Safe volume (drive 1) gives one entry per member, both with its sector 0.
    const auto volumeSector0 = rig->readSectors(1, 0);
    const auto freeSector0 = rig->readSectors(2, 0);
    EXPECT_EQ(map[0].port, 0);
    EXPECT_EQ(map[1].port, 1);
    EXPECT_EQ(map[2].port, 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(map[i].sectorFlags, DRIVE_MAP_FIRST_SECTOR);
    EXPECT_EQ(0, std::memcmp(map[0].firstSector, volumeSector0.data(), 512));
    EXPECT_EQ(0, std::memcmp(map[1].firstSector, volumeSector0.data(), 512));
    EXPECT_EQ(0, std::memcmp(map[2].firstSector, freeSector0.data(), 512));
    EXPECT_EQ(plainImages(), before);

    // A member whose status is 0 gives no entry.
    ASSERT_TRUE(rig->fail(0, 0, 1));
    // The remaining entries close up: the free disk on port 2 moves from index 2 to index 1, so an
    // index into the map is not a port.
    ASSERT_EQ(MapControllerDisks(0, map), 2);
    EXPECT_EQ(map[0].port, 0);
    EXPECT_EQ(map[1].port, 2);
    EXPECT_EQ(MapControllerDisks(3, map), 0);
}

TEST_F(Commands, SystemOnControllerFindsUnsignedSystemDisks)
{
    ASSERT_EQ(start("plain-beside"), 1);
    const uint8_t ports[2] = {0, 1};
    const uint8_t freePort[1] = {2};
    EXPECT_FALSE(raidApi.isSystemOnController(0, 2, ports));
    // The Safe volume's drive holds the running system (a GPT disk, say, with
    // no MBR signature to compare).
    osdrive::setBackend(std::make_shared<SystemMarkingBackend>(rig->backend(), 1));
    DRIVE_MAP_ENTRY map[kMaxDriveMapEntries];
    ASSERT_EQ(MapControllerDisks(0, map), 3);
    EXPECT_EQ(map[0].sectorFlags, DRIVE_MAP_FIRST_SECTOR | DRIVE_MAP_RUNNING_SYSTEM);
    EXPECT_EQ(map[2].sectorFlags, DRIVE_MAP_FIRST_SECTOR);
    EXPECT_TRUE(raidApi.isSystemOnController(0, 2, ports));
    // Passes port 1 alone: one member is enough, since each member's entry carries the flags of
    // the volume's drive.
    EXPECT_TRUE(raidApi.isSystemOnController(0, 1, ports + 1));
    EXPECT_FALSE(raidApi.isSystemOnController(0, 1, freePort));
}

}  // namespace
