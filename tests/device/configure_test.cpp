/*
 * Builds configuration tables from made-up volumes and checks their bytes, without a rig or a
 * scan. RecordBuilder supplies the controller record, volume() the descriptions, and entry() and
 * block() find the two parts of a finished table: member entries first, volume blocks after them.
 * The remaining tests check the volume capacities, the lists of disks, RAIDs and free space taken
 * from a record, and the vendor block checksum.
 */
#include "configure.h"

#include "bytes.h"
#include "checksum.h"
#include "password.h"
#include "recordbuilder.h"

#include <gtest/gtest.h>

namespace {

// Takes the members as pairs of port and size, in member order. Every member starts at 7, a value
// that is easy to find again in the table entries.
VOLUME_DESC volume(uint8_t level, std::initializer_list<std::pair<int, uint32_t>> members, uint8_t backup = 0)
{
    VOLUME_DESC v{};
    v.level = level;
    v.backup = backup;
    int m = 0;
    for (const auto &[port, size] : members) {
        v.memberPort[m] = static_cast<uint8_t>(port);
        v.memberSize[m] = size;
        v.memberStart[m] = 7;
        ++m;
    }
    v.memberCount = static_cast<uint8_t>(m);
    // Has to follow the loop and the member count, because the capacity is worked out from the
    // level, the count and the sizes.
    v.capacity = ComputeVolumeCapacity(&v);
    std::memcpy(v.password, "secret\0\0", 8);
    return v;
}

// Entries are 16 bytes long and end where the blocks begin, at 320, which leaves room for 320 / 16
// = 20 members over all volumes.
const uint8_t *entry(const uint8_t *table, int i) { return table + 16 * i; }
// Blocks are 32 bytes long, one per volume: block 0 starts at 320, block 1 at 352.
const uint8_t *block(const uint8_t *table, int i) { return table + 320 + 32 * i; }

TEST(ConfigTable, SafeVolumeWithAndWithoutBackup)
{
    // The record flag and the backup setting are tried in all four combinations, since each adds
    // its own bits to the same flags word.
    for (uint8_t flag : {0, 1}) {
        for (uint8_t backup : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "record flag " << int(flag) << " backup " << int(backup));
            RecordBuilder rec;
            rec.record().recordFlag = flag;
            VOLUME_DESC v = volume(RAID_LEVEL_SAFE, {{0, 500}, {1, 500}}, backup);
            v.backupParameter = 0x1234;
            uint8_t table[kConfigTableSize];
            ASSERT_TRUE(BuildConfigTable(rec, 1, &v, 0, nullptr, 1, table));
            for (int m = 0; m < 2; ++m) {
                const uint8_t *e = entry(table, m);
                EXPECT_EQ(e[0], backup ? 0xB5 : 0xF4);
                EXPECT_EQ(e[1], 0);
                // Byte 2 is the member's place in its volume, not its port. Here the two are
                // equal; Mode2ListsMembersOnly tells them apart with ports 2 and 3.
                EXPECT_EQ(e[2], m);
                EXPECT_EQ(e[4], m);
                EXPECT_EQ(GetLe16(e + 6), backup ? 1 : 0);
                EXPECT_EQ(GetLe32(e + 8), 7u);
                EXPECT_EQ(GetLe32(e + 12), 500u);
            }
            EXPECT_EQ(entry(table, 2)[0], 0);
            const uint8_t *b = block(table, 0);
            EXPECT_EQ(b[0], 1);
            EXPECT_EQ(b[1], RAID_LEVEL_SAFE);
            EXPECT_EQ(b[2], 2);
            EXPECT_EQ(b[3], backup);
            // With both set, the word is 0xA1 | 4 = 0xA5. The record flag alone gives 4, and
            // neither gives 0.
            const uint16_t flags = (backup ? 0xA1 : 0) | (flag ? 4 : 0);
            EXPECT_EQ(GetLe16(b + 6), flags);
            // The description holds 0x1234 in every round, but it reaches the block only when
            // backup is set.
            EXPECT_EQ(GetLe16(b + 10), backup ? 0x1234 : 0);
            EXPECT_EQ(GetLe32(b + 12), 500u);
            EXPECT_EQ(0, std::memcmp(b + 24, "secret\0\0", 8));
            EXPECT_EQ(block(table, 1)[0], 0);
        }
    }
}

TEST(ConfigTable, Raid10IsWrittenAsLevel1)
{
    VOLUME_DESC v = volume(RAID_LEVEL_10, {{0, 100}, {1, 100}, {2, 100}, {3, 100}});
    EXPECT_EQ(uint32_t{v.capacity}, 200u);  // a packed field, copied out
    uint8_t table[kConfigTableSize];
    ASSERT_TRUE(BuildConfigTable(RecordBuilder(), 1, &v, 0, nullptr, 1, table));
    // The level byte changes, yet the block still counts all four members.
    EXPECT_EQ(block(table, 0)[1], 1);
    EXPECT_EQ(block(table, 0)[2], 4);
}

TEST(ConfigTable, Mode2ListsMembersOnly)
{
    const VOLUME_DESC list[2] = {volume(RAID_LEVEL_SAFE, {{0, 9}, {1, 9}}),
                                 volume(RAID_LEVEL_PERFORMANCE, {{2, 9}, {3, 9}}, 1)};
    uint8_t table[kConfigTableSize];
    // The same list is passed a second time as the kept volumes, so that any use of it in mode 2
    // would show in entry 4.
    ASSERT_TRUE(BuildConfigTable(RecordBuilder(), 2, list, 2, list, 2, table));
    const int volumeNumbers[] = {0, 0, 1, 1};
    const int types[] = {0xD8, 0xD8, 0x99, 0x99};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(entry(table, i)[0], types[i]);
        EXPECT_EQ(entry(table, i)[1], volumeNumbers[i]);
        EXPECT_EQ(entry(table, i)[2], i % 2);
        // Zero for the second volume too, although it has backup set; in mode 1 its entries would
        // hold 1 here.
        EXPECT_EQ(GetLe16(entry(table, i) + 6), 0);
    }
    EXPECT_EQ(entry(table, 4)[0], 0);  // the second list is not used in mode 2
    for (int k = 320; k < kConfigTableSize; ++k)
        ASSERT_EQ(table[k], 0) << k;
}

TEST(ConfigTable, SecondListFollowsTheFirst)
{
    const VOLUME_DESC created = volume(RAID_LEVEL_SAFE, {{0, 9}, {1, 9}}, 1);
    const VOLUME_DESC kept[1] = {volume(RAID_LEVEL_SAFE, {{2, 9}, {3, 9}})};
    VOLUME_DESC keptBackup = kept[0];
    keptBackup.backup = 1;
    uint8_t table[kConfigTableSize];
    ASSERT_TRUE(BuildConfigTable(RecordBuilder(), 1, &created, 1, kept, 1, table));
    // The created volume takes entries 0 and 1, so the kept one starts at entry 2 and its volume
    // number goes on with 1. Its type byte follows its own backup setting: the created volume has
    // backup in both calls, yet the byte changes from 0x48 to 0x09 only when the kept one has it.
    EXPECT_EQ(entry(table, 2)[0], 0x48);
    EXPECT_EQ(entry(table, 2)[1], 1);
    EXPECT_EQ(entry(table, 3)[1], 1);
    EXPECT_EQ(block(table, 1)[0], 0);  // no block for the second list
    ASSERT_TRUE(BuildConfigTable(RecordBuilder(), 1, &created, 1, &keptBackup, 1, table));
    EXPECT_EQ(entry(table, 2)[0], 0x09);
}

TEST(ConfigTable, RefusesListsThatDoNotFit)
{
    VOLUME_DESC five[5];
    for (auto &v : five)
        v = volume(RAID_LEVEL_5, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}});
    uint8_t table[kConfigTableSize];
    ASSERT_TRUE(BuildConfigTable(RecordBuilder(), 4, five, 0, nullptr, 1, table));   // 20 entries fit
    EXPECT_FALSE(BuildConfigTable(RecordBuilder(), 5, five, 0, nullptr, 1, table));  // 25 do not
    // Both lists share the 20 entries: four created volumes fill them, and one kept volume is too
    // many.
    EXPECT_FALSE(BuildConfigTable(RecordBuilder(), 4, five, 1, five, 1, table));
    EXPECT_FALSE(BuildConfigTable(RecordBuilder(), 6, five, 0, nullptr, 2, table));
    EXPECT_FALSE(BuildConfigTable(RecordBuilder(), 1, five, 0, nullptr, 3, table));  // no such mode
    EXPECT_FALSE(BuildConfigTable(RecordBuilder(), 1, five, 0, nullptr, 0, table));
    // Taken literally, 200 members would be refused as too many. The count is cut to five instead,
    // so entries 0 to 4 are used and entry 5 stays empty.
    VOLUME_DESC oversized = five[0];
    oversized.memberCount = 200;  // counts past the arrays are taken as five
    ASSERT_TRUE(BuildConfigTable(RecordBuilder(), 1, &oversized, 0, nullptr, 2, table));
    EXPECT_EQ(entry(table, 5)[0], 0);
}

TEST(VolumeCapacity, EveryLevel)
{
    // Member sizes are 100, 101, 102 and so on, so the results show that only BIG adds them up;
    // the others multiply the smallest. RAID 5 with four members gives 3 x 100, and RAID 10 with
    // five gives 2 x 100, the odd disk not counting. Too few members or an unknown level such as 9
    // gives 0.
    const struct {
        uint8_t level;
        int members;
        uint32_t expected;
    } cases[] = {
        {RAID_LEVEL_PERFORMANCE, 2, 200}, {RAID_LEVEL_PERFORMANCE, 3, 300}, {RAID_LEVEL_SAFE, 2, 100},
        {RAID_LEVEL_CLONE, 2, 100},       {RAID_LEVEL_BIG, 3, 100 + 101 + 102},
        {RAID_LEVEL_3, 3, 200},           {RAID_LEVEL_5, 2, 0},             {RAID_LEVEL_5, 4, 300},
        {RAID_LEVEL_10, 3, 0},            {RAID_LEVEL_10, 5, 200},          {RAID_LEVEL_NORMAL, 2, 0},
        {9, 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.level) << " x" << c.members);
        VOLUME_DESC v{};
        v.level = c.level;
        v.memberCount = static_cast<uint8_t>(c.members);
        for (int m = 0; m < c.members; ++m)
            v.memberSize[m] = 100u + static_cast<uint32_t>(m);
        EXPECT_EQ(ComputeVolumeCapacity(&v), c.expected);
    }
    for (uint8_t level = 0; level < 8; ++level) {
        VOLUME_DESC one{};
        one.level = level;
        one.memberCount = 1;
        one.memberSize[0] = 100;
        EXPECT_EQ(ComputeVolumeCapacity(&one), 0u) << int(level);
    }
}

TEST(ListFunctions, DisksRaidsAndFreeSpace)
{
    RecordBuilder rec;
    rec.disk(0, "A", 1000).disk(1, "B", 1000).disk(3, "C", 32).disk(4, "D", 2000)
        .raid(0, "V", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}})
        .raid(2, "S", RAID_LEVEL_NORMAL, RAID_STATE_NORMAL, {{4, 0}}, kSingleDiskVolume);
    uint8_t idx[5] = {};
    EXPECT_EQ(CountDisks(&rec.record(), idx), 4);
    // The index list holds the ports of the disks found, 0, 1, 3 and 4. Port 2 is empty, so place
    // 2 holds port 3.
    EXPECT_EQ(idx[2], 3);
    EXPECT_EQ(CountRaids(&rec.record(), idx), 1);
    EXPECT_EQ(idx[0], 0);
    FREE_SPACE_LIST list;
    // Port 3 is too small (32 units is not more than 1 GiB); port 4's single-disk volume is no RAID.
    EXPECT_EQ(ListFreeSpace(&rec.record(), &list), 1);
    EXPECT_EQ(list.port[0], 4);
    EXPECT_EQ(uint32_t{list.freeUnits[0]}, 2000u);  // packed fields, copied out
    // The list was not initialised here, so this zero shows that ListFreeSpace clears the places
    // it does not use.
    EXPECT_EQ(uint32_t{list.freeUnits[1]}, 0u);
}

TEST(VendorBlock, ChecksumTakesTheWordsLastFirst)
{
    uint8_t block[64] = {};
    for (int i = 4; i < 64; ++i)
        block[i] = static_cast<uint8_t>(i);
    uint8_t reversed[60];
    // Word 0 comes from bytes 60 to 63 and word 14 from bytes 4 to 7. Only the order of the words
    // is turned round; the four bytes within each keep theirs.
    for (int w = 0; w < 15; ++w)
        for (int b = 0; b < 4; ++b)
            reversed[4 * w + b] = block[60 - 4 * w + b];
    EXPECT_EQ(VendorBlockChecksum(block), ComputeCrc32(reversed, 15));
    block[0] = 0xFF;  // the checksum field itself is not covered
    EXPECT_EQ(VendorBlockChecksum(block), ComputeCrc32(reversed, 15));
    block[63] ^= 1;
    EXPECT_NE(VendorBlockChecksum(block), ComputeCrc32(reversed, 15));
}

}  // namespace
