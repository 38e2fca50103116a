/*
 * Checks how command sectors are located, built, sent and answered, using drives held in memory. A
 * request goes through send() to SendCommand, which writes it to the command sector;
 * AnsweringDrive's write hook then saves the request and overwrites it with a reply, which
 * SendCommand reads back. The tag counter, the request signature and the sleep hook are shared by
 * the whole process, so tests read the current tag instead of assuming one, and put back the
 * signature or hook they set. Sector finding, GPT areas and the write floor are tested on plain
 * MemDrives.
 */
#include "transport.h"

#include "bytes.h"
#include "checksum.h"
#include "devicelock.h"
#include "gpt.h"
#include "guards.h"
#include "memdrive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kLba = 62;
constexpr uint64_t kOffset = kLba * 512;

// Bit-at-a-time reference of the sector checksum, to check the table version.
uint32_t referenceCrc(const uint8_t *bytes, size_t words)
{
    // With no words the loop does not run and the seed comes back unchanged. There is no final
    // inversion either.
    uint32_t reg = guard::kChecksumSeed;
    for (size_t w = 0; w < words; ++w)
        for (int b = 3; b >= 0; --b) {
            // Each group of four bytes is fed from its highest address down, as a little-endian
            // dword taken most significant byte first. Swapping the byte order would give another
            // checksum for the same sector.
            reg ^= static_cast<uint32_t>(bytes[w * 4 + b]) << 24;
            for (int i = 0; i < 8; ++i)
                reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
        }
    return reg;
}

// Records sleeps instead of sleeping.
struct SleepRecorder {
    // The hook captures this object, so the destructor has to remove it; otherwise the next sleep
    // would write to a dead vector.
    SleepRecorder() { SetDeviceSleepHook([this](int ms) { sleeps.push_back(ms); }); }
    ~SleepRecorder() { SetDeviceSleepHook({}); }
    std::vector<int> sleeps;
};

// A drive with a firmware stand-in: every request written to the command
// sector is answered in place according to `answer`.
struct AnsweringDrive : MemDrive {
    enum class Answer { Accept, WrongTag, MarkerSet, Nothing };
    Answer answer = Answer::Accept;
    std::vector<uint8_t> lastRequest;

    AnsweringDrive()
    {
        // The hook runs after the request is stored, so the answer is in place before
        // SendCommand's first read. It captures this drive, so a copy would still answer into the
        // original.
        afterWrite = [this](uint64_t offset) {
            if (offset != kOffset)
                return;
            uint8_t *s = sector(kLba);
            // Saved before anything is overwritten, also when no answer follows: this copy is the
            // tests' only view of the request as it was sent.
            lastRequest.assign(s, s + 512);
            if (answer == Answer::Nothing)
                return;
            s[0] = 0x5A;  // status
            // The request itself carries 0xFF here, and a reply counts as finished once the byte
            // is something else. With Answer::Nothing the untouched request therefore looks like
            // an unfinished reply.
            s[11] = answer == Answer::MarkerSet ? 0xFF : 0x00;
            if (answer == Answer::WrongTag)
                PutLe32(s + 4, GetLe32(s + 4) + 1);
            // Byte k holds k modulo 256, so a copied payload shows which offset it came from. The
            // pattern also runs over the checksum at 508, so acceptance cannot depend on a valid
            // one in the reply.
            for (int k = 12; k < 512; ++k)
                s[k] = static_cast<uint8_t>(k);  // recognisable payload
        };
    }
};

// Sends with the current tag, as SendCommand's callers must. Without a reply buffer the payload
// lands in a static scratch array that later calls overwrite.
bool send(AnsweringDrive &d, const std::vector<uint8_t> &block, uint8_t *reply = nullptr)
{
    static uint8_t scratch[512];
    return SendCommand(&d, kOffset, CurrentTag(), block.data(), block.size(),
                       reply ? reply : scratch, 512);
}

TEST(Checksum, MatchesBitwiseReference)
{
    uint8_t data[508];
    for (size_t i = 0; i < sizeof data; ++i)
        data[i] = static_cast<uint8_t>(i * 37 + 11);
    // 127 dwords are the 508 bytes in front of a sector's own checksum.
    EXPECT_EQ(ComputeCrc32(data, 127), referenceCrc(data, 127));
    EXPECT_EQ(ComputeCrc32(data, 0), guard::kChecksumSeed);
}

struct LbaCase {
    const char *name;
    bool gpt;
    uint8_t status, type;
    uint32_t start;      // MBR entry 1 start
    uint32_t gptStart;   // first GPT entry start
    bool failSector2;
    uint32_t expected;
};

TEST(FindCommandSector, FollowsThePartitionTable)
{
    // The expected sector is the one just below the first partition (34 gives 33, 128 gives 127),
    // while starts of 0, 1, 319 and 2048 fall back to 62. The last two cases also carry a GPT
    // start of 34, so treating their 0xEE entry as a GPT one would give 33 and fail.
    const LbaCase cases[] = {
        {"mbr 63", false, 0x80, 0x07, 63, 0, false, 62},
        {"mbr 2048", false, 0x00, 0x83, 2048, 0, false, 62},
        {"mbr 0x13F", false, 0x00, 0x83, 0x13F, 0, false, 62},
        {"mbr 128", false, 0x00, 0x83, 128, 0, false, 127},
        {"empty entry", false, 0x00, 0x00, 0, 0, false, 62},
        {"gpt 34", true, 0x00, 0xEE, 1, 34, false, 33},
        {"gpt 2048", true, 0x00, 0xEE, 1, 2048, false, 62},
        {"gpt, sector 2 unreadable", true, 0x00, 0xEE, 1, 34, true, 62},
        {"0xEE starting at 3 is a plain entry", true, 0x00, 0xEE, 3, 34, false, 2},
        {"0xEE with boot status is a plain entry", true, 0x80, 0xEE, 1, 34, false, 62},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemDrive d;
        uint8_t *s0 = d.sector(0);
        s0[446] = c.status;
        s0[450] = c.type;
        PutLe32(s0 + 454, c.start);
        s0[510] = 0x55;
        s0[511] = 0xAA;
        if (c.gpt)
            PutLe32(d.sector(2) + 32, c.gptStart);
        // Byte 1024 is the start of sector 2, where the first GPT entry lies. Sector 0 stays
        // readable, so the MBR is still recognised.
        if (c.failSector2)
            d.beforeRead = [](uint64_t off) { return off != 1024; };
        EXPECT_EQ(FindCommandSector(&d), c.expected);
    }

    MemDrive unreadable;
    unreadable.failReads = true;
    EXPECT_EQ(FindCommandSector(&unreadable), 62u);
}

// Where a GPT keeps itself, from its header: the areas that hold a command
// sector (sector 33 below a partition at 34, 62 below one at 2048) and those
// that do not. Whatever the header says, every area lies on the disk; a
// header, or a part of it, that makes no sense (areas that wrap or lie past
// the disk's end among others) has the standard table's sectors 1 to 33
// stand for it, beside what else of the table does make sense.
TEST(GptAreas, ComeFromTheHeader)
{
    constexpr uint64_t kAll = ~uint64_t{0};
    // The defaults describe a standard table on a 4096-sector disk: 128 entries of 128 bytes fill
    // 32 sectors, 2 to 33, and the backup takes 4063 to 4095, from just after the last usable
    // sector to the backup header. The cases fill these fields by position, so their order
    // matters.
    struct Header {
        bool signature = true;
        uint64_t entriesAt = 2, count = 128, size = 128;
        uint64_t lastUsable = 4096 - 34, backup = 4096 - 1;
    };
    const struct {
        const char *name;
        uint8_t typeOfEntry1, typeOfEntry2;  // 0xEE: a GPT entry
        Header header;
        // Sectors that at least one area must cover, and sectors that none may. They are picked at
        // the edges: 256 entries take 64 sectors, so 65 is inside and 66 outside.
        std::vector<uint64_t> inside, outside;
        // The drive's real size, kept apart from the size GptAreas is told. With 0 told, nothing
        // can be cut off at the disk's end, but a range that wraps past 2^64 must still be
        // rejected.
        size_t diskSectors = 4096;
        uint64_t toldSectors = 4096;  // what the system says of the disk's size; 0: nothing
    } cases[] = {
        {"a plain MBR", 0x83, 0x00, {false}, {}, {1, 33, 62, 4095}},
        {"standard", 0xEE, 0x00, {}, {1, 2, 33, 4063, 4095}, {0, 34, 62, 4062}},
        {"hybrid: the GPT entry second", 0x07, 0xEE, {}, {1, 33}, {34, 62}},
        {"a GPT header without a GPT entry", 0x83, 0x00, {}, {1, 33}, {34, 62}},
        {"entries at 64", 0xEE, 0x00, {true, 64}, {1, 64, 95}, {2, 33, 62, 96}},
        {"256 entries", 0xEE, 0x00, {true, 2, 256}, {1, 33, 62, 65}, {66}},
        {"a damaged header", 0xEE, 0x00, {false}, {1, 2, 33}, {34, 62}},
        {"entries of no size", 0xEE, 0x00, {true, 2, 128, 0}, {1, 33}, {34, 62}},
        {"entries of an odd size", 0xEE, 0x00, {true, 2, 0xFFFFFFFF, 0xFFFFFFFF}, {1, 33}, {34, 62}},
        {"no entries", 0xEE, 0x00, {true, 2, 0}, {1, 33}, {34, 62}},
        {"entries over the header", 0xEE, 0x00, {true, 1}, {1, 33}, {34, 62}},
        // 25.6 MB of entries, as the standard allows: sectors 2 to 50001.
        {"200 000 entries of 128 bytes", 0xEE, 0x00, {true, 2, 200000, 128, 65536 - 34, 65535},
         {1, 2, 33, 62, 100, 50001, 65503, 65535}, {0, 50002, 65502}, 65536, 65536},
        {"200 000 entries on a disk of unknown size", 0xEE, 0x00, {true, 2, 200000, 128, 65536 - 34, 65535},
         {1, 100, 50001}, {0, 50002}, 65536, 0},
        {"200 000 entries on a smaller disk: up to its end", 0xEE, 0x00, {true, 2, 200000, 128},
         {1, 33, 100, 4095}, {0}},
        {"the most entries a header can count", 0xEE, 0x00, {true, 2, 0xFFFFFFFF, 128}, {1, 2, 100, 4095}, {0}},
        {"entries running off the end: up to it", 0xEE, 0x00, {true, 4000, 1000}, {1, 4000, 4095}, {2, 33, 62}},
        {"entries wrapping past 2^64", 0xEE, 0x00, {true, kAll - 7}, {1, 2, 33}, {34, 62}},
        {"entries wrapping on a disk of unknown size", 0xEE, 0x00, {true, kAll - 7}, {1, 2, 33}, {34, 62}, 4096, 0},
        {"entries at the last sector there could be", 0xEE, 0x00, {true, kAll, 1}, {1, 2, 33}, {34, 62}},
        {"entries past the end of the disk", 0xEE, 0x00, {true, 5000}, {1, 2, 33}, {34, 62}},
        {"entries just past the end", 0xEE, 0x00, {true, 4096}, {1, 2, 33}, {34, 62}},
        {"a backup past the end of the disk", 0xEE, 0x00, {true, 2, 128, 128, 9966, 9999}, {1, 2, 33},
         {34, 62, 4095}},
        {"256 entries and a backup past the end: the entries and 1 to 33", 0xEE, 0x00,
         {true, 2, 256, 128, 9966, 9999}, {1, 2, 33, 62, 65}, {66, 4095}},
        {"entries at 64 and a backup past the end: the entries and 1 to 33", 0xEE, 0x00,
         {true, 64, 128, 128, 9966, 9999}, {1, 2, 33, 64, 95}, {34, 62, 96, 4095}},
        {"a backup at the last sector there could be", 0xEE, 0x00, {true, 2, 128, 128, kAll - 33, kAll},
         {1, 2, 33}, {34, 62, 4095}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MemDrive d(c.diskSectors);
        // The type is byte 4 of a 16-byte partition entry, and the entries start at byte 446.
        d.sector(0)[446 + 4] = c.typeOfEntry1;
        d.sector(0)[446 + 16 + 4] = c.typeOfEntry2;
        uint8_t *h = d.sector(1);
        if (c.header.signature)
            std::memcpy(h, "EFI PART", 8);
        // Fields sit at their standard GPT offsets. The header's checksum at byte 16 is not filled
        // in, so these cases rely on GptAreas not requiring it.
        PutLe32(h + 12, 92);
        PutLe64(h + 32, c.header.backup);
        PutLe64(h + 48, c.header.lastUsable);
        PutLe64(h + 72, c.header.entriesAt);
        // Count and size are 32-bit fields, but their product need not fit in 32 bits: 0xFFFFFFFF
        // entries of 128 bytes come to nearly 2^39 bytes.
        PutLe32(h + 80, static_cast<uint32_t>(c.header.count));
        PutLe32(h + 84, static_cast<uint32_t>(c.header.size));
        std::vector<GptArea> areas;
        ASSERT_TRUE(GptAreas(&d, c.toldSectors, &areas));
        // Areas may overlap or be split differently without failing a case; only their union
        // counts.
        auto covered = [&](uint64_t lba) {
            return std::any_of(areas.begin(), areas.end(), [&](const GptArea &a) { return a.contains(lba); });
        };
        for (uint64_t lba : c.inside)
            EXPECT_TRUE(covered(lba)) << lba;
        for (uint64_t lba : c.outside)
            EXPECT_FALSE(covered(lba)) << lba;
        for (const GptArea &a : areas) {
            EXPECT_LE(a.first, a.last) << a.what;
            if (c.toldSectors > 0) {
                EXPECT_LT(a.last, c.toldSectors) << a.what;
            }
        }
    }
    // An unreadable header sector (byte 512) is a failure, unlike a damaged one, for which the
    // standard areas stand in and the call succeeds.
    MemDrive unreadable;
    unreadable.beforeRead = [](uint64_t off) { return off != 512; };
    std::vector<GptArea> areas;
    EXPECT_FALSE(GptAreas(&unreadable, 4096, &areas));
}

TEST(WriteSector, RefusesTheFirstTenSectors)
{
    MemDrive d;
    uint8_t data[512];
    std::memset(data, 0xAB, sizeof data);
    // The floor is byte 5120, ten sectors of 512. 5119 is the last offset below it, and the write
    // count shows that the refusal comes before the drive is touched.
    EXPECT_FALSE(WriteSector(&d, 5119, data, 512));
    EXPECT_EQ(d.writes, 0);
    EXPECT_FALSE(WriteSector(&d, 0, data, 512));
    EXPECT_EQ(d.writes, 0);
    EXPECT_TRUE(WriteSector(&d, 5120, data, 512));
    EXPECT_EQ(d.sector(10)[0], 0xAB);
    EXPECT_FALSE(WriteSector(nullptr, 5120, data, 512));
}

TEST(WakeupSector, HasThePatternSumAndChecksum)
{
    for (int type = 0; type < 4; ++type) {
        SCOPED_TRACE(type);
        MemDrive d;
        WriteWakeupSector(&d, kOffset, type);
        const uint8_t *s = d.sector(kLba);
        EXPECT_EQ(GetLe32(s), guard::kWakeupSignature);
        EXPECT_EQ(GetLe32(s + 4), guard::kWakeupWords[type]);
        for (int k = 8; k < 16; ++k)
            EXPECT_EQ(s[k], 0);
        // From 16 to 503 each sampled byte is the low byte of its own offset, so it starts again
        // at 0 at offset 256, and 503 gives 0xF7.
        EXPECT_EQ(s[16], 0x10);
        EXPECT_EQ(s[19], 0x13);
        EXPECT_EQ(s[255], 0xFF);
        EXPECT_EQ(s[256], 0x00);
        EXPECT_EQ(s[257], 0x01);
        EXPECT_EQ(s[503], static_cast<uint8_t>(503));
        // Adds every second dword, 64 of them from 0 to 504, modulo 2^32. The type's word at 4 and
        // the checksum at 508 fall between these steps and are not part of the sum.
        uint32_t sum = 0;
        for (int at = 0; at <= 504; at += 8)
            sum += GetLe32(s + at);
        EXPECT_EQ(sum, 0u);  // dword 504 cancels the others
        // The checksum covers the balancing dword at 504, so that one must be final before the
        // checksum is computed.
        EXPECT_EQ(GetLe32(s + 508), ComputeCrc32(s, 127));
    }
}

TEST(SendCommand, BuildsTheRequestSector)
{
    SetRequestSignature(guard::kRequestSignature);
    AnsweringDrive d;
    // Taken before sending, because a send moves the counter on.
    const uint32_t tag = CurrentTag();
    uint8_t reply[512];
    ASSERT_TRUE(send(d, {1, 2, 0x34, 0x12}, reply));
    const auto &r = d.lastRequest;
    EXPECT_EQ(GetLe32(r.data()), guard::kRequestSignature);
    EXPECT_EQ(GetLe32(r.data() + 4), tag);
    EXPECT_EQ(r[8], 0);
    EXPECT_EQ(r[9], 1);
    EXPECT_EQ(r[10], 2);
    EXPECT_EQ(r[11], 0xFF);
    // Parameters 0x34, 0x12 land at bytes 12 and 13 in block order, which reads as 0x1234 in
    // little-endian.
    EXPECT_EQ(GetLe16(r.data() + 12), 0x1234);
    EXPECT_EQ(GetLe32(r.data() + 508), ComputeCrc32(r.data(), 127));
    EXPECT_EQ(CurrentTag(), tag + 1);
    SetRequestSignature(guard::kWakeupSignature);
}

TEST(SendCommand, PlacesParametersByCommand)
{
    std::vector<uint8_t> params(486);
    for (size_t i = 0; i < params.size(); ++i)
        params[i] = static_cast<uint8_t>(i + 1);

    // Parameters are numbered from 0, after the group and code bytes, which n includes. For {2, 3}
    // with n = 486 there are 484: numbers 0 to 3 go to bytes 12 to 15 and 4 to 483 to bytes 16 to
    // 495. For {3, 2} the single parameter appears twice, at 12 and at 16.
    struct Placement {
        uint8_t group, code;
        size_t n;           // block length
        int shortAt;        // where parameter 0 lands, -1: nowhere in 12-15
        int shortCount;     // how many parameters land from 12
        int dataFrom;       // index of the parameter that lands at 16 (-1: none)
    };
    const Placement cases[] = {
        {1, 2, 4, 12, 2, -1},
        {1, 3, 12, -1, 0, 0},
        {2, 3, 486, 12, 4, 4},
        {2, 4, 36, 12, 2, 2},
        {3, 2, 3, 12, 1, 0},
        {3, 4, 482, -1, 0, 0},
        {3, 6, 78, 12, 76, -1},
        {4, 4, 70, 12, 4, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.group) << "," << int(c.code));
        AnsweringDrive d;
        std::vector<uint8_t> block = {c.group, c.code};
        block.insert(block.end(), params.begin(), params.begin() + (c.n - 2));
        // The result is ignored, since only the saved request is examined.
        send(d, block);
        const auto &r = d.lastRequest;
        ASSERT_EQ(r.size(), 512u);
        if (c.shortAt < 0) {
            for (int k = 12; k < 16; ++k)
                EXPECT_EQ(r[k], 0) << k;
        } else {
            for (int k = 0; k < c.shortCount; ++k)
                EXPECT_EQ(r[12 + k], params[k]) << k;
        }
        if (c.dataFrom >= 0) {
            const size_t count = c.n - 2 - c.dataFrom;
            // The bound keeps the comparison clear of the trailer word at 506. The longest data
            // here ends at byte 495.
            for (size_t k = 0; k < count && 16 + k < 506; ++k)
                ASSERT_EQ(r[16 + k], params[c.dataFrom + k]) << k;
        }
        EXPECT_EQ(GetLe16(r.data() + 506), 10);
    }
}

TEST(SendCommand, TrailerWordIsZeroOnlyForControllerInfo)
{
    AnsweringDrive d;
    // {1, 1} is the exception; {2, 1} below stands for the commands that carry the word 10, low
    // byte first.
    send(d, {1, 1});
    EXPECT_EQ(d.lastRequest[506], 0x00);
    EXPECT_EQ(d.lastRequest[507], 0x00);
    send(d, {2, 1});
    EXPECT_EQ(d.lastRequest[506], 0x0A);
    EXPECT_EQ(d.lastRequest[507], 0x00);
}

TEST(SendCommand, CopiesThePayloadOfAnAcceptedReply)
{
    AnsweringDrive d;
    uint8_t reply[512];
    ASSERT_TRUE(send(d, {1, 1}, reply));
    EXPECT_EQ(reply[0], 12);  // sector byte 12 onward
    // Bytes 12 to 511 make 500 payload bytes, so index 499 is the sector's last.
    EXPECT_EQ(reply[499], static_cast<uint8_t>(511));
    EXPECT_EQ(LastReplyStatus(), 0x5Au);
    ASSERT_TRUE(send(d, {2, 1}, reply));
    EXPECT_EQ(reply[0], 16);  // the port table starts at byte 16
    EXPECT_EQ(reply[495], static_cast<uint8_t>(511));
    // Only 496 bytes follow byte 16. The previous reply left 0xFC at this index, so a zero shows
    // the buffer is cleared before the shorter payload is copied.
    EXPECT_EQ(reply[496], 0);
}

TEST(SendCommand, RetriesRejectedRepliesThreeTimes)
{
    const AnsweringDrive::Answer rejected[] = {AnsweringDrive::Answer::WrongTag,
                                               AnsweringDrive::Answer::MarkerSet,
                                               AnsweringDrive::Answer::Nothing};
    for (auto answer : rejected) {
        SleepRecorder sleeps;
        AnsweringDrive d;
        d.answer = answer;
        uint8_t reply[512];
        // The fill tells a cleared buffer from an untouched one.
        // FailedReadsLeaveTheReplyBufferAlone uses the same fill for the opposite result.
        std::memset(reply, 0xEE, sizeof reply);
        EXPECT_FALSE(send(d, {1, 1}, reply));
        EXPECT_EQ(d.reads, 3);
        // A sleep follows each rejected read, the last included, so giving up costs 30 ms.
        EXPECT_EQ(sleeps.sleeps, (std::vector<int>{10, 10, 10}));
        EXPECT_EQ(reply[0], 0);  // a read succeeded, so the buffer was cleared
    }
}

TEST(SendCommand, AcceptsAReplyThatComesLate)
{
    SleepRecorder sleeps;
    AnsweringDrive d;
    d.answer = AnsweringDrive::Answer::MarkerSet;
    int reads = 0;
    d.beforeRead = [&](uint64_t) {
        // The tag and payload are already right, so clearing the marker just before the second
        // read is enough to have it accepted.
        if (++reads == 2)
            d.sector(kLba)[11] = 0;  // the firmware finishes its answer
        return true;
    };
    EXPECT_TRUE(send(d, {1, 1}));
    EXPECT_EQ(d.reads, 2);
    EXPECT_EQ(sleeps.sleeps.size(), 1u);
}

TEST(SendCommand, FailedReadsLeaveTheReplyBufferAlone)
{
    // Keeps the retries from really waiting.
    SleepRecorder sleeps;
    AnsweringDrive d;
    d.failReads = true;
    uint8_t reply[512];
    std::memset(reply, 0xEE, sizeof reply);
    EXPECT_FALSE(send(d, {1, 1}, reply));
    EXPECT_EQ(reply[0], 0xEE);
}

TEST(SendCommand, CommitReadsNoReply)
{
    AnsweringDrive d;
    d.answer = AnsweringDrive::Answer::Nothing;
    EXPECT_TRUE(send(d, {3, 4, 0}));
    // Success rests on the write alone: no answer is given here, and waiting for one would end in
    // failure.
    EXPECT_EQ(d.reads, 0);
    d.failWrites = true;
    EXPECT_FALSE(send(d, {3, 4, 0}));
}

TEST(SendCommand, RefusesMissingArgumentsWithoutUsingATag)
{
    const uint32_t tag = CurrentTag();
    uint8_t block[2] = {1, 1};
    uint8_t reply[512];
    EXPECT_FALSE(SendCommand(nullptr, kOffset, tag, block, 2, reply, 512));
    AnsweringDrive d;
    // Both missing arguments must be caught before the tag is taken; otherwise the comparison
    // below would fail.
    EXPECT_FALSE(SendCommand(&d, kOffset, tag, nullptr, 2, reply, 512));
    EXPECT_EQ(CurrentTag(), tag);
    // A command sector below the floor: the write is refused, the tag is used.
    EXPECT_FALSE(SendCommand(&d, 9 * 512, tag, block, 2, reply, 512));
    EXPECT_EQ(d.writes, 0);
}

TEST(SendCommand, TagWrapsAfter65535)
{
    AnsweringDrive d;
    // Without the hook the request stays in the sector, so its tag can be read back from there.
    d.afterWrite = nullptr;
    // The starting tag depends on the tests run before, so the loop walks up to the limit. It
    // sends {3, 4}, which reads no reply and so never sleeps, as this can take tens of thousands
    // of sends.
    while (CurrentTag() != 65535)
        ASSERT_TRUE(send(d, {3, 4, 0}));
    ASSERT_TRUE(send(d, {3, 4, 0}));
    EXPECT_EQ(GetLe32(d.sector(kLba) + 4), 65535u);
    // The counter goes from 65535 to 1, skipping 0.
    EXPECT_EQ(CurrentTag(), 1u);
    ASSERT_TRUE(send(d, {3, 4, 0}));
    EXPECT_EQ(GetLe32(d.sector(kLba) + 4), 1u);
}

}  // namespace
