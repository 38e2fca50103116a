/*
 * Tests, with GoogleTest, how the global raidApi object turns controller records into texts, disk
 * and volume lists, free space, a normalized selection, health codes, volume descriptions and
 * password answers. Most tests build records with RecordBuilder; some hand a record straight to a
 * query, others store it in raidApi.blocks through setControllers and query by controller index.
 * Tables of named cases drive most of the checks, with SCOPED_TRACE naming the failing row. Output
 * buffers are often filled with a marker value first, so that a field left alone can be told from
 * one that was written. Since raidApi outlives a test, the fixture resets its controllers and
 * selection around each one.
 */
#include "crkraidapi.h"

#include "recordbuilder.h"
#include "servicecontrollers.h"
#include "systemdisk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Stands in the key tables for a byte that names nothing, kept short so that a six-byte key stays
// readable on one line.
constexpr char N = kSelectNone;
// CapacityText shows 32 units to the GB, so this is 29808 / 32 = 931.50 GB.
constexpr uint32_t kOneTB = 29808;  // capacity units

// The service with no controllers and the start selection, before and after each test.
class ServiceViews : public testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // Static, and also called inside SelectedRaidRebuilding, where each row of the table needs a
    // clean start of its own.
    static void reset()
    {
        // Clears the whole array and not just the counted controllers: AvailableLevels writes into
        // block 2 while only two controllers are counted.
        std::memset(raidApi.blocks, 0, sizeof raidApi.blocks);
        raidApi.controllerCount = 0;
        raidApi.selectedController = 0;
        raidApi.selectedRaid = kNoRaidSelected;
    }

    // Record i of the list becomes controller i. A RecordBuilder can stand in the list too, as it
    // converts to CONTROLLER_INFO.
    static void setControllers(std::initializer_list<CONTROLLER_INFO> records)
    {
        putServiceControllers(records);
    }

    // The same object that the static helpers above change by its global name, so a change through
    // either name is seen through the other.
    CRKRaidAPI &api = raidApi;
};

// Makes a selection key from byte values. The length is kept as given, so tests can pass keys
// shorter than six bytes; the cast lets 255 stand for the byte FF.
QByteArray key(std::initializer_list<int> bytes)
{
    QByteArray k;
    for (int b : bytes)
        k.append(static_cast<char>(b));
    return k;
}

// A text in ATA byte order: the two bytes of each 16-bit word exchanged.
std::string ataOrder(std::string text)
{
    // Without the padding, the swap below would touch the position after an odd text's last
    // character. "ABC" becomes "ABC " and then "BA C".
    if (text.size() % 2)
        text.push_back(' ');
    for (size_t i = 0; i < text.size(); i += 2)
        std::swap(text[i], text[i + 1]);
    return text;
}

// ---- texts ----------------------------------------------------------------------

TEST_F(ServiceViews, AtaAndByteTexts)
{
    // The rows fix the order of the steps: bytes are exchanged first, then the text ends at the
    // first zero byte, then outer spaces go. The bytes "BAC\0" become "AB\0C" and give "AB";
    // looking for the zero before the exchange would have kept the C.
    struct Case {
        const char *name;
        // Rows with zero bytes inside give std::string an explicit length, since building it from
        // the literal alone would stop at the first zero.
        std::string bytes;  // as they stand in the record (padded with zeros to 40)
        // An odd length is rounded down in both functions: 7 gives six characters, and 5 gives
        // "0123".
        unsigned char length;
        bool swap;
        QString expected;
    } cases[] = {
        {"model with padding", ataOrder("  WDC WD10EZEX-00BN5A0              "), 40, true, "WDC WD10EZEX-00BN5A0"},
        {"serial", ataOrder("     WD-WCC3F1234567"), 20, true, "WD-WCC3F1234567"},
        {"zero byte ends the text", ataOrder("ABCD") + std::string("\0\0EF", 4), 40, true, "ABCD"},
        {"zero byte after the exchange", std::string("BAC\0", 4), 40, true, "AB"},
        {"length cuts the text", ataOrder("0123456789"), 6, true, "012345"},
        {"odd length rounds down", ataOrder("0123456789"), 7, true, "012345"},
        {"length 0", ataOrder("ABCD"), 0, true, ""},
        {"bytes unswapped", "  Volume 1  ", 40, false, "Volume 1"},
        {"bytes up to the length", "0123456789", 5, false, "0123"},
        {"high bytes as Latin-1", "caf\xe9", 40, false, QString::fromUtf8("caf\xc3\xa9")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The record field is modelled as 40 zeroed bytes, and the copy below is capped at that
        // size, so a short row ends in zeros and a long one cannot overrun it.
        char text[40] = {};
        std::memcpy(text, c.bytes.data(), std::min<size_t>(c.bytes.size(), sizeof text));
        // A non-empty start value proves that the output is replaced even where the result is
        // empty, as with length 0.
        QString out = "stale";
        if (c.swap)
            api.ataStringToQString(text, &out, c.length);
        else
            api.bytesToQString(text, &out, c.length);
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(ServiceViews, TextsNeverReadPastFortyBytes)
{
    // Two char arrays in one struct lie directly behind each other, so a read past the 40 text
    // bytes would bring a 'Z' into the result.
    struct {
        char text[40];
        char beyond[8];
    } buffer;
    std::memset(buffer.text, 'a', sizeof buffer.text);
    std::memset(buffer.beyond, 'Z', sizeof buffer.beyond);
    // Length 41 would come down to 40 by rounding alone; 42 is the first that needs the cap, and
    // 255 is the largest an unsigned char can carry.
    for (unsigned char length : {40, 41, 42, 200, 255}) {
        SCOPED_TRACE(int(length));
        QString swapped, plain;
        api.ataStringToQString(buffer.text, &swapped, length);
        api.bytesToQString(buffer.text, &plain, length);
        EXPECT_EQ(swapped, QString(40, 'a'));
        EXPECT_EQ(plain, QString(40, 'a'));
    }
}

// A missing source empties the output instead of leaving the old text. For a missing output the
// test asks only that the call returns.
TEST_F(ServiceViews, TextsOfNothing)
{
    QString out = "stale";
    api.ataStringToQString(nullptr, &out, 40);
    EXPECT_TRUE(out.isEmpty());
    out = "stale";
    api.bytesToQString(nullptr, &out, 40);
    EXPECT_TRUE(out.isEmpty());
    api.ataStringToQString("ABCD", nullptr, 4);  // nowhere to write: nothing happens
}

TEST_F(ServiceViews, CapacityText)
{
    // The flag chooses the unit of the value: 2097152 sectors make 1.00 GB, and so do 32 capacity
    // units, which puts 65536 sectors in one unit. The largest values check range and rounding:
    // 4294967295 / 32 = 134217727.96875, shown as 134217727.97, while the same number of sectors
    // is just under 2048 GB and rounds up to it.
    struct Case {
        bool sectors;
        uint32_t value;
        const char *expected;
    } cases[] = {
        {true, 2097152, "1.00 GB"},     {false, 128, "4.00 GB"},
        {true, 0, "0.00 GB"},           {false, 0, "0.00 GB"},
        {true, 3145728, "1.50 GB"},     {false, 48, "1.50 GB"},
        {false, 29808, "931.50 GB"},    {false, 0xFFFFFFFFu, "134217727.97 GB"},
        {true, 0xFFFFFFFFu, "2048.00 GB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sectors << " " << c.value);
        QString out;
        // The return value is the length of the text, and it must be the same in the call below,
        // which passes no output string.
        EXPECT_EQ(api.capacityText(c.sectors, c.value, &out), int(std::strlen(c.expected)));
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(api.capacityText(c.sectors, c.value, nullptr), int(std::strlen(c.expected)));
    }
}

// ---- lists and free space -------------------------------------------------------

TEST_F(ServiceViews, ListDisksCopiesThePresentDisksInPortOrder)
{
    RecordBuilder rec;
    rec.disk(1, "S1").disk(3, "S3", 500).disk(4, "S4", 700, DISK_STATE_MEMBER);
    // Port 2 lies between listed ports, so leaving it out also shows that the list is packed:
    // entry 1 is port 3, not port 2.
    rec.record().ports[2].diskState = 3;  // neither free nor a member
    DISK_LIST list;
    // The marker makes entries that listDisks did not write recognizable; the check on
    // portIndex[3] depends on it.
    std::memset(&list, 0xAB, sizeof list);
    ASSERT_EQ(api.listDisks(&rec.record(), &list), 3);
    const uint8_t ports[] = {1, 3, 4};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list.portIndex[i], ports[i]);
        // Compares whole DISK_INFO records, so a field that is not copied shows up as well.
        EXPECT_EQ(0, std::memcmp(&list.disks[i], &rec.record().ports[ports[i]], sizeof(DISK_INFO)));
    }
    EXPECT_EQ(list.portIndex[3], 0xAB) << "entries beyond the count are left as they were";
    // Without a list the call just counts, and without a record it finds nothing.
    EXPECT_EQ(api.listDisks(&rec.record(), nullptr), 3);
    EXPECT_EQ(api.listDisks(nullptr, &list), 0);
}

TEST_F(ServiceViews, ListRaidsLeavesOutSingleDiskAndInvalidVolumes)
{
    // Two volumes are to be listed, RAID 0 and RAID 3. RAID 1 carries the single-disk mark; RAID 2
    // has no such mark but only one member; RAID 4 has two members and is left out for the 2
    // passed as its last argument.
    RecordBuilder rec;
    rec.raid(0, "R0", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}})
        .raid(1, "SINGLE", RAID_LEVEL_NORMAL, RAID_STATE_NORMAL, {{2, 0}}, kSingleDiskVolume)
        .raid(2, "ONE", RAID_LEVEL_BIG, RAID_STATE_NORMAL, {{3, 0}})
        .raid(3, "R3", RAID_LEVEL_PERFORMANCE, RAID_STATE_NORMAL, {{3, 1}, {4, 0}})
        .raid(4, "OLD", RAID_LEVEL_PERFORMANCE, RAID_STATE_NORMAL, {{4, 1}, {2, 1}}, 2);
    RAID_LIST list;
    std::memset(&list, 0xAB, sizeof list);
    ASSERT_EQ(api.listRaids(&rec.record(), &list), 2);
    // raidIndex keeps the volume's place in the record while the list itself is packed, so list
    // entry 1 stands for RAID 3.
    EXPECT_EQ(list.raidIndex[0], 0);
    EXPECT_EQ(list.raidIndex[1], 3);
    EXPECT_EQ(0, std::memcmp(&list.raids[1], &rec.record().raids[3], sizeof(RAID_PORT)));
    EXPECT_EQ(list.raidIndex[2], 0xAB);
    EXPECT_EQ(api.listRaids(&rec.record(), nullptr), 2);
}

// Port 0: area 1 in RAID 0 (member 0), area 2 in RAID 1 (member 0).
// Port 1: area 1 in RAID 0 (member 1). Port 2: area 2 in RAID 1 (member 1).
// Port 3: a free disk. Port 4: a disk in a single-disk volume (RAID 2).
CONTROLLER_INFO areasRecord()
{
    RecordBuilder rec;
    rec.disk(0, "P0", 5000).disk(1, "P1", 4000).disk(2, "P2", 3000).disk(3, "P3", 2000).disk(4, "P4", 1500);
    // The pairs are port and area index, and the index counts from 0: {0, 1} is what the comment
    // above calls area 2 of port 0.
    rec.raid(0, "A", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}})
        .raid(1, "B", RAID_LEVEL_PERFORMANCE, RAID_STATE_NORMAL, {{0, 1}, {2, 1}})
        .raid(2, "SINGLE", RAID_LEVEL_NORMAL, RAID_STATE_NORMAL, {{4, 0}}, kSingleDiskVolume);
    CONTROLLER_INFO &r = rec.record();
    r.raids[0].members[0].size = 1200;
    r.raids[0].members[1].size = 1300;
    // The last three values are port, start and size. RAID 1's part of port 0 starts at 1200,
    // right behind the 1200 units of RAID 0; its part of port 2 starts at 100.
    r.raids[1].members[0] = {1, 0, 1, 0, 1200, 800};
    r.raids[1].members[1] = {1, 0, 1, 2, 100, 700};
    // r refers into the local builder, so the record is returned by value; each caller gets a copy
    // it may change.
    return r;
}

TEST_F(ServiceViews, FreeSpaceOfDisk)
{
    // Free space is the capacity less the sizes of the areas that belong to a RAID: port 0 has
    // 5000 - 1200 - 800 = 3000. An area counts only if both sides agree, the disk naming the RAID
    // and member, and that member naming the same port and area. If they disagree the area is
    // treated as unused, so port 1 goes from 2700 to its full 4000. Areas that exceed the disk
    // give 0 instead of wrapping around.
    struct Case {
        const char *name;
        // Spoils one detail of a fresh areasRecord(); nullptr leaves the record as built. The
        // lambdas capture nothing, which is what lets them convert to this plain function pointer.
        void (*change)(CONTROLLER_INFO &);
        unsigned char port;
        uint32_t free;
        // Bit 0 stands for area 1 and bit 1 for area 2, so 3 means that both belong to a RAID.
        unsigned char bits;
        // An empty {} in a row means two zeros: outputs for an area without a RAID must be set to
        // 0, not left alone.
        uint32_t sizes[2], starts[2];
        unsigned char raids[2], members[2];
    } cases[] = {
        {"both areas", nullptr, 0, 5000 - 1200 - 800, 3, {1200, 800}, {0, 1200}, {0, 1}, {0, 0}},
        {"area 1 only", nullptr, 1, 4000 - 1300, 1, {1300, 0}, {0, 0}, {0, 0}, {1, 0}},
        {"area 2 only", nullptr, 2, 3000 - 700, 2, {0, 700}, {0, 100}, {0, 1}, {0, 1}},
        {"free disk", nullptr, 3, 2000, 0, {}, {}, {}, {}},
        {"single-disk volume is no RAID", nullptr, 4, 1500, 0, {}, {}, {}, {}},
        {"no disk", [](CONTROLLER_INFO &r) { r.ports[3].diskState = 0; }, 3, 0, 0, {}, {}, {}, {}},
        {"unknown disk state", [](CONTROLLER_INFO &r) { r.ports[3].diskState = 7; }, 3, 0, 0, {}, {}, {}, {}},
        {"member status is not looked at", [](CONTROLLER_INFO &r) { r.raids[0].members[1].status = 0; }, 1,
         4000 - 1300, 1, {1300, 0}, {0, 0}, {0, 0}, {1, 0}},
        {"member entry names another port", [](CONTROLLER_INFO &r) { r.raids[0].members[1].port = 3; }, 1, 4000, 0,
         {}, {}, {}, {}},
        {"member entry names the other area", [](CONTROLLER_INFO &r) { r.raids[0].members[1].area = 1; }, 1, 4000,
         0, {}, {}, {}, {}},
        {"RAID index beyond the record", [](CONTROLLER_INFO &r) { r.ports[1].area1RaidIndex = 9; }, 1, 4000, 0, {},
         {}, {}, {}},
        {"member index beyond the record", [](CONTROLLER_INFO &r) { r.ports[1].area1MemberIndex = 5; }, 1, 4000, 0,
         {}, {}, {}, {}},
        {"areas larger than the disk", [](CONTROLLER_INFO &r) { r.ports[0].capacity = 1500; }, 0, 0, 3, {1200, 800},
         {0, 1200}, {0, 1}, {0, 0}},
        {"port beyond the record", nullptr, 5, 0, 0, {}, {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so that one row's change cannot reach the next.
        CONTROLLER_INFO r = areasRecord();
        if (c.change)
            c.change(r);
        // None of the start values 0xEE and 99 is an expected result, so an output that was not
        // written fails the comparison.
        unsigned char bits = 0xEE;
        uint32_t sizes[2] = {99, 99}, starts[2] = {99, 99};
        unsigned char raids[2] = {99, 99}, members[2] = {99, 99};
        EXPECT_EQ(api.freeSpaceOfDisk(&r, c.port, &bits, sizes, starts, raids, members), c.free);
        EXPECT_EQ(bits, c.bits);
        for (int a = 0; a < 2; ++a) {
            EXPECT_EQ(sizes[a], c.sizes[a]) << "area " << a;
            EXPECT_EQ(starts[a], c.starts[a]) << "area " << a;
            EXPECT_EQ(raids[a], c.raids[a]) << "area " << a;
            EXPECT_EQ(members[a], c.members[a]) << "area " << a;
        }
        // Every output is optional, and leaving them out must not change the returned free space.
        EXPECT_EQ(api.freeSpaceOfDisk(&r, c.port, nullptr, nullptr, nullptr, nullptr, nullptr), c.free);
        // diskSlotMembership has to agree with freeSpaceOfDisk on the bits for each row, the
        // damaged records and the port beyond the record included.
        unsigned char slotBits = 0xEE;
        api.diskSlotMembership(&r, c.port, &slotBits);
        EXPECT_EQ(slotBits, c.bits);
    }
}

// ---- selection ------------------------------------------------------------------

// Controller 0: RAID 0 (Safe, ports 0 and 1), RAID 1 (RAID 0 over port 2,
// port 3 and the second area of port 4).
// Controller 1: a free disk on port 0, a single-disk volume (RAID 3) on port 1.
// Controller 2: nothing.
class ServiceSelection : public ServiceViews {
protected:
    void SetUp() override
    {
        // The base class empties the service first; filling it before that call would lose the
        // controllers set below.
        ServiceViews::SetUp();
        RecordBuilder c0;
        c0.disk(0, "A").disk(1, "B").disk(2, "C").disk(3, "D").disk(4, "E");
        c0.raid(0, "R0", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}})
            .raid(1, "R1", RAID_LEVEL_PERFORMANCE, RAID_STATE_NORMAL, {{2, 0}, {3, 0}, {4, 1}});
        RecordBuilder c1;
        c1.disk(0, "F").disk(1, "G");
        // Uses place 3 with places 0 to 2 empty, so that a key must give the volume's place in the
        // record and not its rank among the volumes present.
        c1.raid(3, "SINGLE", RAID_LEVEL_NORMAL, RAID_STATE_NORMAL, {{1, 0}}, kSingleDiskVolume);
        setControllers({c0, c1, RecordBuilder()});
    }

    // Takes the key by value because normalizeSelection rewrites it in place. The tables pass 127
    // as raid where the resulting key names no volume.
    void expectSelection(QByteArray in, const QByteArray &out, int controller, int raid)
    {
        // 99 is no result that a test expects, so both fields must be set by the call, including
        // when the key itself does not change.
        api.selectedController = 99;
        api.selectedRaid = 99;
        api.normalizeSelection(in);
        // Compared as hex text so that a failure prints readable bytes instead of control
        // characters.
        EXPECT_EQ(in.toHex(' '), out.toHex(' '));
        EXPECT_EQ(api.selectedController, controller);
        EXPECT_EQ(api.selectedRaid, raid);
    }
};

TEST_F(ServiceSelection, KeysThatStillNameAnItemStay)
{
    // The bytes of a key are kind, controller, RAID, member, area and port. Kinds are 1
    // controller, 2 RAID volume, 3 member, 4 single-disk volume and 5 free disk. So {3, 0, 1, 2,
    // 1, 4} is member 2 of RAID 1 on controller 0, found on area 1 of port 4. Bytes that a kind
    // does not use come back as N, whatever they held before.
    struct Case {
        const char *name;
        QByteArray in, out;
        int controller, raid;
    } cases[] = {
        {"controller", key({1, 1, 4, 4, 4, 4}), key({1, 1, N, N, N, N}), 1, 127},
        {"RAID volume", key({2, 0, 1, 9, 9, 9}), key({2, 0, 1, N, N, N}), 0, 1},
        {"member on a second area", key({3, 0, 1, 2, 1, 4}), key({3, 0, 1, 2, 1, 4}), 0, 1},
        {"member on a first area", key({3, 0, 0, 1, 0, 1}), key({3, 0, 0, 1, 0, 1}), 0, 0},
        {"single-disk volume", key({4, 1, 3, 0, 0, 1}), key({4, 1, 3, 0, 0, 1}), 1, 3},
        {"free disk", key({5, 1, 2, 3, 4, 0}), key({5, 1, N, N, N, 0}), 1, 127},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectSelection(c.in, c.out, c.controller, c.raid);
    }
}

TEST_F(ServiceSelection, KeysThatNameNothingFallBackToTheirController)
{
    // The fallback is the controller the key names, as long as that controller exists, and
    // otherwise controller 0.
    const QByteArray controller0 = key({1, 0, N, N, N, N});
    const QByteArray controller1 = key({1, 1, N, N, N, N});
    // Each row breaks one link between key and record. {3, 0, 0, 2, 0, 2} asks for member 2 of a
    // volume that has two, and {4, 1, 3, 0, 0, 0} names port 0 although the volume's disk is on
    // port 1. Controller index 255 is -1 where char is signed, and still must count as beyond the
    // three controllers.
    struct Case {
        const char *name;
        QByteArray in, out;
        int controller;
    } cases[] = {
        {"deleted RAID", key({2, 0, 2, N, N, N}), controller0, 0},
        {"RAID index beyond the record", key({2, 0, 7, N, N, N}), controller0, 0},
        {"RAID key of a single-disk volume", key({2, 1, 3, N, N, N}), controller1, 1},
        {"member index beyond the record", key({3, 0, 1, 7, 1, 4}), controller0, 0},
        {"member on another area", key({3, 0, 1, 2, 0, 4}), controller0, 0},
        {"member beyond the member count", key({3, 0, 0, 2, 0, 2}), controller0, 0},
        {"member key of a single-disk volume", key({3, 1, 3, 0, 0, 1}), controller1, 1},
        {"single-disk key of a RAID", key({4, 0, 0, 0, 0, 0}), controller0, 0},
        {"single-disk volume on a free disk's port", key({4, 1, 3, 0, 0, 0}), controller1, 1},
        {"single-disk volume, port beyond the record", key({4, 1, 3, 0, 0, 9}), controller1, 1},
        {"single-disk volume, member index beyond", key({4, 1, 3, 5, 0, 1}), controller1, 1},
        {"free disk that is a member", key({5, 1, N, N, N, 1}), controller1, 1},
        {"free disk on an empty port", key({5, 1, N, N, N, 4}), controller1, 1},
        {"free disk, port beyond the record", key({5, 1, N, N, N, N}), controller1, 1},
        {"unknown kind", key({9, 0, 0, N, N, N}), controller0, 0},
        {"controller gone", key({2, 3, 0, N, N, N}), controller0, 0},
        {"controller index 255", key({1, 255, N, N, N, N}), controller0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectSelection(c.in, c.out, c.controller, 127);
    }
}

TEST_F(ServiceSelection, MemberKeyFallsBackWhenItsDiskIsGone)
{
    // Shows first that the key is accepted, so that the fallback below can come only from the
    // changed status.
    expectSelection(key({3, 0, 1, 2, 1, 4}), key({3, 0, 1, 2, 1, 4}), 0, 1);
    // Member count, port and area still match; a status of 0 alone makes the key invalid.
    // freeSpaceOfDisk, in contrast, does not look at the member status.
    raidApi.blocks[0].info.raids[1].members[2].status = 0;
    expectSelection(key({3, 0, 1, 2, 1, 4}), key({1, 0, N, N, N, N}), 0, 127);
}

TEST_F(ServiceSelection, KeyOfAControllerThatIsGoneGivesControllerZeroNotItsRaid)
{
    // Lowers only the count. Controller 0 does have a RAID 0, but the key meant RAID 0 of
    // controller 2, so the selection must not move to that other volume.
    raidApi.controllerCount = 1;
    expectSelection(key({2, 2, 0, N, N, N}), key({1, 0, N, N, N, N}), 0, 127);
}

TEST_F(ServiceSelection, NothingChosenPicksTheFirstRaidOfControllerZero)
{
    // Kind 0 means that nothing was chosen yet, and an empty key counts as the same. The other
    // bytes are then ignored: in {0, 2, 4, 4, 4, 4} the controller byte 2 has no effect.
    expectSelection(QByteArray(6, '\0'), key({2, 0, 0, N, N, N}), 0, 0);
    expectSelection(QByteArray(), key({2, 0, 0, N, N, N}), 0, 0);
    expectSelection(key({0, 2, 4, 4, 4, 4}), key({2, 0, 0, N, N, N}), 0, 0);

    // The steps from here on build on each other. With RAID 0 invalid, RAID 1 becomes the first
    // volume.
    raidApi.blocks[0].info.raids[0].valid = 0;
    expectSelection(QByteArray(6, '\0'), key({2, 0, 1, N, N, N}), 0, 1);

    // With one member RAID 1 no longer counts as a RAID volume, the same rule as in listRaids, so
    // no volume is left and the controller itself is selected.
    raidApi.blocks[0].info.raids[1].memberCount = 1;
    expectSelection(QByteArray(6, '\0'), key({1, 0, N, N, N, N}), 0, 127);

    // Even with no controllers the result is a whole key for controller 0, so a caller always gets
    // six bytes with a defined kind.
    raidApi.controllerCount = 0;
    expectSelection(QByteArray(), key({1, 0, N, N, N, N}), 0, 127);
    expectSelection(key({2, 0, 0, N, N, N}), key({1, 0, N, N, N, N}), 0, 127);
}

TEST_F(ServiceSelection, ShortKeysReadAsPaddedWithZerosAndComeBackWhole)
{
    // Read as {2, 0, 0, 0, 0, 0}, which names RAID 0 on controller 0.
    expectSelection(key({2, 0}), key({2, 0, 0, N, N, N}), 0, 0);
    expectSelection(key({1}), key({1, 0, N, N, N, N}), 0, 127);
    // The missing port byte reads as 0, and port 0 of controller 0 is a member of RAID 0, not a
    // free disk.
    expectSelection(key({5, 0, N}), key({1, 0, N, N, N, N}), 0, 127);
    expectSelection(key({5, 1, N}), key({5, 1, N, N, N, 0}), 1, 127);  // port byte 0: the free disk
}

TEST_F(ServiceViews, SelectedRaidRebuilding)
{
    // The answer is true only for the states rebuilding and backup, and only with a rebuild target
    // set. Target 0 is a real target, as the backup row shows, so it must not be taken for "none".
    struct Case {
        const char *name;
        uint8_t controller, raid, state, target;
        bool expected;
    } cases[] = {
        {"rebuilding", 1, 2, RAID_STATE_REBUILDING, 1, true},
        {"backup", 1, 2, RAID_STATE_BACKUP, 0, true},
        {"rebuilding without target", 1, 2, RAID_STATE_REBUILDING, kNoRebuildTarget, false},
        {"normal with a target", 1, 2, RAID_STATE_NORMAL, 1, false},
        {"degrade", 1, 2, RAID_STATE_DEGRADE, 1, false},
        {"nothing selected", 1, kNoRaidSelected, RAID_STATE_REBUILDING, 1, false},
        {"RAID beyond the record", 1, 9, RAID_STATE_REBUILDING, 1, false},
        {"controller beyond the blocks", 9, 2, RAID_STATE_REBUILDING, 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        RecordBuilder rec;
        rec.raid(2, "R", RAID_LEVEL_SAFE, c.state, {{0, 0}, {1, 0}});
        rec.record().raids[2].rebuildTarget = c.target;
        // The volume sits on controller 1 as RAID 2, with controller 0 empty, so mixing up the two
        // indexes or falling back to the first controller would give a wrong answer.
        setControllers({RecordBuilder(), rec});
        // Set directly and not through normalizeSelection, which would replace the out-of-range
        // values these rows need.
        api.selectedController = c.controller;
        api.selectedRaid = c.raid;
        EXPECT_EQ(api.isSelectedRaidRebuilding(), c.expected);
    }
}

// ---- health state ---------------------------------------------------------------

RecordBuilder safePair(uint8_t state)
{
    // The common start for the health cases: a two-member Safe volume over ports 0 and 1. It is
    // returned by value, so each case can alter its own copy.
    RecordBuilder rec;
    rec.disk(0, "A").disk(1, "B");
    rec.raid(0, "SAFE", RAID_LEVEL_SAFE, state, {{0, 0}, {1, 0}});
    return rec;
}

TEST_F(ServiceViews, RaidHealthState)
{
    struct Case {
        const char *name;
        RecordBuilder rec;
        int expected;
    };
    // Single-disk volumes do not decide the health; the result is good because disks are there.
    RecordBuilder normalMode;
    normalMode.disk(0, "A").disk(1, "B");
    normalMode.raid(0, "S0", RAID_LEVEL_NORMAL, RAID_STATE_NORMAL, {{0, 0}}, kSingleDiskVolume)
        .raid(1, "S1", RAID_LEVEL_NORMAL, RAID_STATE_NORMAL, {{1, 0}}, kSingleDiskVolume);
    RecordBuilder freeDisk;
    freeDisk.disk(3, "F");
    // Volumes are taken in index order, and one that decides nothing hands over to the next: the
    // expanding RAID 0 is passed over and the broken RAID 2 gives the result.
    RecordBuilder expansionThenBroken = safePair(RAID_STATE_EXPANSION);
    expansionThenBroken.raid(2, "P", RAID_LEVEL_PERFORMANCE, RAID_STATE_BROKEN, {{2, 0}, {3, 0}});
    // Keeps the degraded state and changes only the level, to show that degraded counts for Safe
    // volumes alone.
    RecordBuilder degradeRaid0 = safePair(RAID_STATE_DEGRADE);
    degradeRaid0.record().raids[0].level = RAID_LEVEL_PERFORMANCE;
    // The arguments of memberStatus are RAID, member and status. With both sides missing there is
    // no port to report, so the search goes on and finds the normal RAID 3.
    RecordBuilder bothMissingThenNormal = safePair(RAID_STATE_DEGRADE).memberStatus(0, 0, 0).memberStatus(0, 1, 0);
    bothMissingThenNormal.raid(3, "N", RAID_LEVEL_BIG, RAID_STATE_NORMAL, {{2, 0}, {3, 0}});
    // One member is missing and two are present, but the question of which side is missing is
    // answered only for a pair.
    RecordBuilder threeMemberSafe;
    threeMemberSafe.raid(0, "SAFE", RAID_LEVEL_SAFE, RAID_STATE_DEGRADE, {{0, 0}, {1, 0}, {2, 0}});
    threeMemberSafe.memberStatus(0, 0, 0);
    // The missing side is worked out from the port of the member still present: port 0 present
    // means port 1 is missing, and the reverse. Port 3 fits neither.
    RecordBuilder presentSideOnPort3 = safePair(RAID_STATE_DEGRADE).memberStatus(0, 0, 0);
    presentSideOnPort3.record().raids[0].members[1].port = 3;
    // Both members are present here. Member 1 on port 1 would give an answer, but member 0 comes
    // first and its port 3 ends the search for a side.
    RecordBuilder presentSideThenOther = safePair(RAID_STATE_DEGRADE);
    presentSideThenOther.record().raids[0].members[0].port = 3;

    const Case cases[] = {
        {"Safe degraded, port 1 missing", safePair(RAID_STATE_DEGRADE).memberStatus(0, 1, 0), HEALTH_DEGRADE_PORT1_MISSING},
        {"Safe degraded, port 0 missing", safePair(RAID_STATE_DEGRADE).memberStatus(0, 0, 0), HEALTH_DEGRADE_PORT0_MISSING},
        {"Normal mode with disks", normalMode, HEALTH_GOOD},
        {"a free disk only", freeDisk, HEALTH_GOOD},
        {"no disk", RecordBuilder(), HEALTH_NOTHING},
        {"normal", safePair(RAID_STATE_NORMAL), HEALTH_GOOD},
        {"rebuilding", safePair(RAID_STATE_REBUILDING), HEALTH_REBUILDING},
        {"backup", safePair(RAID_STATE_BACKUP), HEALTH_REBUILDING},
        {"broken", safePair(RAID_STATE_BROKEN), HEALTH_BROKEN},
        {"expansion decides nothing", safePair(RAID_STATE_EXPANSION), HEALTH_NOTHING},
        {"expansion passed over for the next volume", expansionThenBroken, HEALTH_BROKEN},
        {"degraded RAID 0 decides nothing", degradeRaid0, HEALTH_NOTHING},
        {"Safe with no side present passed over", bothMissingThenNormal, HEALTH_GOOD},
        {"three-member Safe decides nothing", threeMemberSafe, HEALTH_NOTHING},
        {"present side on another port", presentSideOnPort3, HEALTH_NOTHING},
        {"the first present side decides", presentSideThenOther, HEALTH_NOTHING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(api.raidHealthState(&static_cast<const CONTROLLER_INFO &>(c.rec)), c.expected);
    }
    EXPECT_EQ(api.raidHealthState(nullptr), HEALTH_NOTHING);
}

// ---- Backup support and volume builders -----------------------------------------

TEST_F(ServiceViews, BackupSupport)
{
    // capacity and remainder together give the size: the remainder decides only between disks of
    // equal capacity.
    struct Disk {
        int port;
        uint32_t capacity;
        bool flagged;
        uint16_t remainder;
    };
    // Backup needs flagged disks on ports 0 and 1, with the first no larger than the second. Equal
    // capacities with remainders 5 and 9 pass, 9 and 5 fail. Only the first two disks are looked
    // at, so an unflagged third does no harm. A single flagged disk may be on port 0 or 1, and
    // having no disk counts as supported.
    struct Case {
        const char *name;
        std::vector<Disk> disks;
        bool expected;
    } cases[] = {
        {"no disk", {}, true},
        {"1 TB and 2 TB", {{0, kOneTB, true, 0}, {1, 2 * kOneTB, true, 0}}, true},
        {"2 TB and 1 TB", {{0, 2 * kOneTB, true, 0}, {1, kOneTB, true, 0}}, false},
        {"equal, remainders 5 and 9", {{0, kOneTB, true, 5}, {1, kOneTB, true, 9}}, true},
        {"equal, remainders 9 and 5", {{0, kOneTB, true, 9}, {1, kOneTB, true, 5}}, false},
        {"equal, equal remainders", {{0, kOneTB, true, 7}, {1, kOneTB, true, 7}}, true},
        {"second disk not flagged", {{0, kOneTB, true, 0}, {1, 2 * kOneTB, false, 0}}, false},
        {"first disk not flagged", {{0, kOneTB, false, 0}, {1, 2 * kOneTB, true, 0}}, false},
        {"ports 0 and 2", {{0, kOneTB, true, 0}, {2, 2 * kOneTB, true, 0}}, false},
        {"three disks, first two fit", {{0, kOneTB, true, 0}, {1, kOneTB, true, 0}, {2, 1, false, 0}}, true},
        {"one flagged disk on port 0", {{0, kOneTB, true, 0}}, true},
        {"one flagged disk on port 1", {{1, kOneTB, true, 0}}, true},
        {"one flagged disk on port 2", {{2, kOneTB, true, 0}}, false},
        {"one disk on port 0 not flagged", {{0, kOneTB, false, 0}}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordBuilder rec;
        for (const Disk &d : c.disks) {
            rec.disk(d.port, "S" + std::to_string(d.port), d.capacity);
            // The remainder is written in both branches, so a row with an unflagged disk differs
            // from a flagged one in the flag and not in the size.
            if (d.flagged)
                rec.backupDisk(d.port, d.remainder);
            else
                rec.record().ports[d.port].capacityRemainder = d.remainder;
        }
        EXPECT_EQ(api.isBackupSupported(&rec.record()), c.expected);
    }
}

TEST_F(ServiceViews, VolumeFromDisks)
{
    // The smaller disk is on the later port, so taking the first disk's size in place of the
    // minimum would be noticed.
    const uint32_t a = 1000, b = 3000;
    // A disk gives its capacity less one unit, except for Safe with Backup support, which uses it
    // whole. Safe and Performance give each member the smaller size, 999 here, and Performance
    // doubles it to 1998. Big keeps each disk's own size: 2999 + 999 = 3998.
    struct Case {
        const char *name;
        unsigned level;
        unsigned char backupSupported;
        uint32_t sizes[2];  // of the disks on ports 2 (b units) and 4 (a units)
        uint32_t capacity;
    } cases[] = {
        {"Safe", RAID_LEVEL_SAFE, 0, {a - 1, a - 1}, a - 1},
        {"Safe with Backup support", RAID_LEVEL_SAFE, 1, {a, a}, a},
        {"Big", RAID_LEVEL_BIG, 0, {b - 1, a - 1}, a + b - 2},
        {"Big with Backup support", RAID_LEVEL_BIG, 1, {b - 1, a - 1}, a + b - 2},
        {"Performance", RAID_LEVEL_PERFORMANCE, 1, {a - 1, a - 1}, 2 * (a - 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordBuilder rec;
        rec.disk(2, "B", b).disk(4, "A", a);
        // A remainder must not affect the sizes, which count whole units only.
        rec.record().ports[4].capacityRemainder = 77;
        VOLUME_DESC v;
        // Filling with ones and comparing all bytes below proves that the function clears the
        // description itself instead of relying on the caller.
        std::memset(&v, 0xFF, sizeof v);
        ASSERT_TRUE(api.buildVolumeFromDisks(&rec.record(), c.level, &v, c.backupSupported));
        VOLUME_DESC expected{};
        expected.level = static_cast<uint8_t>(c.level);
        expected.memberCount = 2;
        expected.memberPort[0] = 2;
        expected.memberPort[1] = 4;
        expected.memberSize[0] = c.sizes[0];
        expected.memberSize[1] = c.sizes[1];
        expected.capacity = c.capacity;
        EXPECT_EQ(0, std::memcmp(&v, &expected, sizeof v)) << "every other field is zero";
    }
}

TEST_F(ServiceViews, VolumeFromDisksEdges)
{
    VOLUME_DESC v;
    // The marker shows that a refused level returns before anything is written.
    std::memset(&v, 0x5A, sizeof v);
    RecordBuilder two;
    two.disk(0, "A", 500).disk(1, "B", 600);
    EXPECT_FALSE(api.buildVolumeFromDisks(&two.record(), RAID_LEVEL_3, &v, 0));
    EXPECT_EQ(v.memberCount, 0x5A) << "left untouched";
    EXPECT_FALSE(api.buildVolumeFromDisks(&two.record(), RAID_LEVEL_SAFE, nullptr, 0));

    RecordBuilder three;
    // The third disk is the smallest. If it were counted, the member size would be 99 and not 500
    // - 1 = 499.
    three.disk(0, "A", 500).disk(1, "B", 600).disk(3, "C", 100);
    ASSERT_TRUE(api.buildVolumeFromDisks(&three.record(), RAID_LEVEL_PERFORMANCE, &v, 0));
    EXPECT_EQ(v.memberCount, 2) << "only the first two disks";
    EXPECT_EQ(uint32_t(v.memberSize[0]), 499u);
    EXPECT_EQ(v.memberPort[2], 0);

    RecordBuilder one;
    one.disk(3, "A", 500);
    // One disk is accepted, unlike in buildVolumeFromFreeSpace, but the volume has capacity 0. A
    // caller cannot take a true result to mean a usable volume.
    ASSERT_TRUE(api.buildVolumeFromDisks(&one.record(), RAID_LEVEL_SAFE, &v, 0));
    EXPECT_EQ(v.memberCount, 1);
    EXPECT_EQ(v.memberPort[0], 3);
    EXPECT_EQ(uint32_t(v.capacity), 0u);

    // v still holds the one-member result from above, so the zeros must come from this call. The
    // temporary builder lives until the statement ends, long enough for the pointer.
    ASSERT_TRUE(api.buildVolumeFromDisks(&RecordBuilder().record(), RAID_LEVEL_BIG, &v, 1));
    EXPECT_EQ(v.memberCount, 0);
    EXPECT_EQ(uint32_t(v.capacity), 0u);

    RecordBuilder empty;
    // Taking one unit off a capacity of 0 in unsigned arithmetic would give 4294967295.
    empty.disk(0, "A", 0).disk(1, "B", 0);
    ASSERT_TRUE(api.buildVolumeFromDisks(&empty.record(), RAID_LEVEL_BIG, &v, 0));
    EXPECT_EQ(uint32_t(v.memberSize[0]), 0u) << "a disk of no capacity gives nothing, not a wrapped-around size";
    EXPECT_EQ(uint32_t(v.memberSize[1]), 0u);
    EXPECT_EQ(uint32_t(v.capacity), 0u);
}

// The expected ports and sizes are given for refused rows too, as some refusals come after the
// members have been filled in; capacity is compared only where ok is true.
struct FreeSpaceCase {
    const char *name;
    unsigned level;
    std::vector<uint32_t> capacities;  // free disks on ports 0, 1, ...
    bool ok;
    std::vector<uint8_t> ports;
    std::vector<uint32_t> sizes;
    uint32_t capacity;
};

TEST_F(ServiceViews, VolumeFromFreeSpace)
{
    // Safe and RAID 10 need an even count and drop the disk with the least space: {500, 300, 400}
    // loses port 1 and leaves two members of 400. RAID 10 then needs four members and yields half
    // their sum, 4 * 500 / 2 = 1000, while Safe needs exactly two. RAID 5 gives up one member's
    // worth, 2 * 300 = 600. No unit is taken off here, unlike in buildVolumeFromDisks.
    const FreeSpaceCase cases[] = {
        {"Safe drops the odd disk with least space", RAID_LEVEL_SAFE, {500, 300, 400}, true, {0, 2}, {400, 400}, 400},
        {"the first of equal least spaces is dropped", RAID_LEVEL_SAFE, {300, 300, 500}, true, {1, 2}, {300, 300}, 300},
        {"RAID 10 over five disks keeps four", RAID_LEVEL_10, {600, 500, 400, 700, 800}, true, {0, 1, 3, 4},
         {500, 500, 500, 500}, 1000},
        {"RAID 10 over three disks keeps too few", RAID_LEVEL_10, {600, 500, 400}, false, {0, 1}, {500, 500}, 0},
        {"RAID 10 over four disks", RAID_LEVEL_10, {600, 500, 400, 700}, true, {0, 1, 2, 3}, {400, 400, 400, 400},
         800},
        {"Safe over four disks is refused", RAID_LEVEL_SAFE, {600, 500, 400, 700}, false, {0, 1, 2, 3},
         {400, 400, 400, 400}, 0},
        {"Safe over two disks", RAID_LEVEL_SAFE, {600, 500}, true, {0, 1}, {500, 500}, 500},
        {"Performance keeps an odd count", RAID_LEVEL_PERFORMANCE, {500, 300, 400}, true, {0, 1, 2}, {300, 300, 300},
         900},
        {"Big keeps each disk's space", RAID_LEVEL_BIG, {500, 300, 400}, true, {0, 1, 2}, {500, 300, 400}, 1200},
        {"RAID 5 over three disks", RAID_LEVEL_5, {500, 300, 400}, true, {0, 1, 2}, {300, 300, 300}, 600},
        {"one disk is not enough", RAID_LEVEL_PERFORMANCE, {500}, false, {}, {}, 0},
        {"a disk of one GiB is not listed", RAID_LEVEL_PERFORMANCE, {500, 32}, false, {}, {}, 0},
        {"level 7 is refused", RAID_LEVEL_NORMAL, {500, 300}, false, {}, {}, 0},
    };
    for (const FreeSpaceCase &c : cases) {
        SCOPED_TRACE(c.name);
        RecordBuilder rec;
        for (size_t p = 0; p < c.capacities.size(); ++p)
            rec.disk(int(p), "S" + std::to_string(p), c.capacities[p]);
        VOLUME_DESC v;
        // Some refusals write no members, and the check for a member count of 0 then reads what
        // was set here.
        std::memset(&v, 0, sizeof v);
        ASSERT_EQ(api.buildVolumeFromFreeSpace(&rec.record(), c.level, &v), c.ok);
        ASSERT_EQ(v.memberCount, c.ports.size());
        for (size_t m = 0; m < c.ports.size(); ++m) {
            EXPECT_EQ(v.memberPort[m], c.ports[m]) << "member " << m;
            EXPECT_EQ(uint32_t(v.memberSize[m]), c.sizes[m]) << "member " << m;
            EXPECT_EQ(v.memberArea[m], 0) << "member " << m;
            EXPECT_EQ(uint32_t(v.memberStart[m]), 0u) << "member " << m;
        }
        // A disk that was listed and then dropped must not leave its size behind the last member.
        for (size_t m = c.ports.size(); m < kMembers; ++m)
            EXPECT_EQ(uint32_t(v.memberSize[m]), 0u) << "member " << m << " beyond the count";
        if (c.ok) {
            EXPECT_EQ(v.level, c.level);
            EXPECT_EQ(uint32_t(v.capacity), c.capacity);
        }
    }
}

TEST_F(ServiceViews, VolumeFromFreeSpaceLeavesRaidDisksOut)
{
    // Ports 0 and 1 have the larger disks but belong to a RAID. Only 2 and 3 remain, and the
    // smaller one sets the size: 2 * 700 = 1400.
    RecordBuilder rec;
    rec.disk(0, "A", 900).disk(1, "B", 900).disk(2, "C", 700).disk(3, "D", 800);
    rec.raid(0, "R", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    VOLUME_DESC v;
    ASSERT_TRUE(api.buildVolumeFromFreeSpace(&rec.record(), RAID_LEVEL_PERFORMANCE, &v));
    ASSERT_EQ(v.memberCount, 2);
    EXPECT_EQ(v.memberPort[0], 2);
    EXPECT_EQ(v.memberPort[1], 3);
    EXPECT_EQ(uint32_t(v.capacity), 1400u);
    EXPECT_FALSE(api.buildVolumeFromFreeSpace(nullptr, RAID_LEVEL_SAFE, &v));
    EXPECT_FALSE(api.buildVolumeFromFreeSpace(&rec.record(), RAID_LEVEL_SAFE, nullptr));
}

// ---- passwords ------------------------------------------------------------------

// RAIDs 0, 1 and 3 are RAID volumes with the given passwords; RAID 2 is a
// single-disk volume with password "single".
CONTROLLER_INFO passwordRecord(const std::string &p0, const std::string &p1, const std::string &p3)
{
    RecordBuilder rec;
    rec.raid(0, "R0", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}}).password(0, p0);
    rec.raid(1, "R1", RAID_LEVEL_PERFORMANCE, RAID_STATE_NORMAL, {{0, 1}, {1, 1}}).password(1, p1);
    // This password differs from the ones the tests pass in, so counting the single-disk volume by
    // mistake would change a result.
    rec.raid(2, "S", RAID_LEVEL_NORMAL, RAID_STATE_NORMAL, {{2, 0}}, kSingleDiskVolume).password(2, "single");
    rec.raid(3, "R3", RAID_LEVEL_BIG, RAID_STATE_NORMAL, {{3, 0}, {4, 0}}).password(3, p3);
    return rec.record();
}

// Brings an expected text to the form of the eight-byte field: shorter texts are filled with zero
// bytes, longer ones are cut.
std::string pw(const std::string &text)
{
    std::string bytes = text;
    bytes.resize(8, '\0');
    return bytes;
}

// Takes exactly eight bytes, because a full-length password has no closing zero and a short one
// has zeros that must be compared too.
std::string bytes8(const unsigned char *p)
{
    return std::string(reinterpret_cast<const char *>(p), 8);
}

TEST_F(ServiceViews, CommonPassword)
{
    // An empty index list means every RAID volume. Entries that name no RAID volume are skipped,
    // and if none is left the answer is "common, but no password", as in the row {2, 4}. No
    // password at all and a set one count as different.
    struct Case {
        const char *name;
        CONTROLLER_INFO record;
        std::vector<int> indexes;
        bool common;
        // 0xEE means not written: the flag is set only when the passwords agree.
        unsigned char has;
        // Written only if there is a common password that is not empty; in the other rows the
        // question marks must survive.
        std::string password;  // what the output holds afterwards
    };
    const std::string untouched = "????????";
    const Case cases[] = {
        {"all the same", passwordRecord("abc", "abc", "abc"), {}, true, 1, pw("abc")},
        {"one differs", passwordRecord("abc", "abd", "abc"), {}, false, 0xEE, untouched},
        {"differs only in the last byte", passwordRecord("abcdefgh", "abcdefgh", "abcdefgX"), {}, false, 0xEE,
         untouched},
        {"the differing one not listed", passwordRecord("abc", "xyz", "abc"), {0, 3}, true, 1, pw("abc")},
        {"single-disk volume not counted", passwordRecord("abc", "abc", "abc"), {2, 0}, true, 1, pw("abc")},
        {"indexes beyond the record ignored", passwordRecord("abc", "xyz", "abc"), {7, -1, 3, 0}, true, 1,
         pw("abc")},
        {"no password", passwordRecord("", "", ""), {}, true, 0, untouched},
        {"no volume counted", passwordRecord("abc", "xyz", "abc"), {2, 4}, true, 0, untouched},
        {"empty and set differ", passwordRecord("", "abc", ""), {}, false, 0xEE, untouched},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char has = 0xEE;
        unsigned char password[8];
        std::memset(password, '?', 8);
        // Chosen explicitly because data() of an empty vector need not be null.
        const int *list = c.indexes.empty() ? nullptr : c.indexes.data();
        EXPECT_EQ(api.getCommonPassword(&c.record, list, int(c.indexes.size()), &has, password), c.common);
        EXPECT_EQ(has, c.has);
        EXPECT_EQ(bytes8(password), c.password);
        EXPECT_EQ(api.getCommonPassword(&c.record, list, int(c.indexes.size()), nullptr, nullptr), c.common);
    }
}

TEST_F(ServiceViews, DistinctPasswords)
{
    // Passwords are gathered in RAID order without empty ones and repeats, and the count stops at
    // 2. In the row "two", RAID 2 lies between the volumes with "aaa" and "bbb", so counting its
    // "single" would put it in second place. With no password the first output is zeroed, while
    // the second is written only when two are found.
    struct Case {
        const char *name;
        CONTROLLER_INFO record;
        int count;
        std::string first, second;
    };
    const std::string untouched = "????????";
    const Case cases[] = {
        {"none", passwordRecord("", "", ""), 0, pw(""), untouched},
        {"one, twice", passwordRecord("aaa", "aaa", ""), 1, pw("aaa"), untouched},
        {"two", passwordRecord("aaa", "", "bbb"), 2, pw("aaa"), pw("bbb")},
        {"at most two", passwordRecord("aaa", "bbb", "ccc"), 2, pw("aaa"), pw("bbb")},
        {"repeat before a new one", passwordRecord("aaa", "aaa", "bbb"), 2, pw("aaa"), pw("bbb")},
        {"full eight bytes", passwordRecord("abcdefgh", "abcdefgX", ""), 2, pw("abcdefgh"), pw("abcdefgX")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char first[8], second[8];
        std::memset(first, '?', 8);
        std::memset(second, '?', 8);
        EXPECT_EQ(api.getDistinctPasswords(&c.record, first, second), c.count);
        EXPECT_EQ(bytes8(first), c.first);
        EXPECT_EQ(bytes8(second), c.second);
    }
    EXPECT_EQ(api.getDistinctPasswords(nullptr, nullptr, nullptr), 0);
}

TEST_F(ServiceViews, PasswordFieldsRoundTrip)
{
    // Bytes not listed are zero. The new password holds values that are not text and the last one
    // fills the field, so a copy that stops at a zero or treats the bytes as a string would be
    // caught.
    const unsigned char oldPw[8] = {'o', 'l', 'd'}, newPw[8] = {'n', 'e', 'w', 1, 2, 3, 4, 5},
                        confirmPw[8] = {'c', 'o', 'n', 'f', 'i', 'r', 'm', '!'};
    api.setPasswordFields(3, oldPw, newPw, confirmPw);
    int result = 0;
    unsigned char o[8], n[8], c[8];
    api.getPasswordFields(&result, o, n, c);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(bytes8(o), bytes8(oldPw));
    EXPECT_EQ(bytes8(n), bytes8(newPw));
    EXPECT_EQ(bytes8(c), bytes8(confirmPw));

    // Null pointers store zeros. o and n still hold the earlier values, so the zeros checked below
    // can come only from the read.
    api.setPasswordFields(0, nullptr, nullptr, nullptr);  // clearing
    api.getPasswordFields(&result, o, n, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(bytes8(o), pw(""));
    EXPECT_EQ(bytes8(n), pw(""));
    // c was left out of the read above and still holds the old confirmation, which makes this a
    // real check of the third field and of skipping the first three outputs.
    api.getPasswordFields(nullptr, nullptr, nullptr, c);
    EXPECT_EQ(bytes8(c), pw(""));
}

// ---- levels and the system disk -------------------------------------------------

TEST_F(ServiceViews, AvailableLevels)
{
    // Any of the lowest three flag bits makes all seven levels, 0 to 6, available; the other bits
    // tested add none. So 0x78, with bits 3 to 6 set, gives 0.
    struct Case {
        uint8_t flags;
        int expected;
    } cases[] = {{0x01, 7}, {0x02, 7}, {0x04, 7}, {0x07, 7}, {0x08, 0}, {0x78, 0}, {0x00, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.flags));
        setControllers({RecordBuilder(), RecordBuilder()});
        raidApi.blocks[1].status.capabilityFlags = c.flags;
        // One entry more than the seven that may be written, to catch a write past the end.
        unsigned char levels[8];
        std::memset(levels, 0xEE, sizeof levels);
        ASSERT_EQ(api.availableLevels(1, levels), c.expected);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(levels[i], c.expected ? i : 0xEE) << "level " << i;
        EXPECT_EQ(levels[7], 0xEE);
        EXPECT_EQ(api.availableLevels(1, nullptr), c.expected);
    }
    // The block has a flag that would allow all levels, but only two controllers are counted, so
    // the index check must refuse it before the flag is read.
    raidApi.blocks[2].status.capabilityFlags = 0x01;  // beyond the controller count
    unsigned char levels[7];
    EXPECT_EQ(api.availableLevels(2, levels), 0);
    EXPECT_EQ(api.availableLevels(-1, levels), 0);
    EXPECT_EQ(api.availableLevels(4, levels), 0);
}

// A sector 0 whose bytes 440-443 hold `signature`.
std::vector<unsigned char> sectorWithSignature(const DiskSignature &signature, size_t at = 440)
{
    // The filler is not zero, so reading the wrong four bytes cannot pass for a disk without a
    // signature.
    std::vector<unsigned char> sector(512, 0x33);
    std::copy(signature.begin(), signature.end(), sector.begin() + at);
    return sector;
}

TEST_F(ServiceViews, SystemDisk)
{
    // Read from the machine that runs the test, so the list differs between machines and may be
    // empty.
    const std::vector<DiskSignature> system = SystemDiskSignatures();
    // Changes the first byte until the signature matches none of this machine's, so the refusal
    // below holds wherever the test runs.
    DiskSignature other{1, 2, 3, 4};
    while (std::find(system.begin(), system.end(), other) != system.end())
        ++other[0];

    EXPECT_FALSE(api.isSystemDisk(sectorWithSignature(other).data()));
    EXPECT_FALSE(api.isSystemDisk(sectorWithSignature(DiskSignature{}).data()))
        << "a disk without a signature is never the system disk";
    EXPECT_FALSE(api.isSystemDisk(nullptr));
    for (const DiskSignature &s : system) {
        EXPECT_TRUE(api.isSystemDisk(sectorWithSignature(s).data()));
        // Places the real signature four bytes too early, in 436-439, which leaves filler in the
        // bytes that count.
        EXPECT_FALSE(api.isSystemDisk(sectorWithSignature(s, 436).data())) << "only bytes 440-443 count";
    }
    // With an empty list the loop above does not run, and a pass would otherwise hide that no
    // match was tried.
    if (system.empty())
        std::cout << "[ NOTE     ] this machine's system disk has no MBR signature: only the refusals ran\n";
}

TEST_F(ServiceViews, SystemOnControllerRefusesBadArguments)
{
    // A filled list, so that the last call is refused for its count of 0 and not for want of
    // ports. Only refusals are tested here, as a true answer would depend on the machine's own
    // disks.
    const unsigned char ports[] = {0, 1};
    EXPECT_FALSE(api.isSystemOnController(-1, 2, ports));
    EXPECT_FALSE(api.isSystemOnController(4, 2, ports));
    EXPECT_FALSE(api.isSystemOnController(0, 2, nullptr));
    EXPECT_FALSE(api.isSystemOnController(0, 0, ports));
}

}  // namespace
