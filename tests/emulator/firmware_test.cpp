// The emulated firmware as the device layer meets it: every exchange goes
// through the transport (WriteWakeupSector, SendCommand) to a rig installed
// as the OS drive layer's backend.
#include "rigtest.h"

#include "checksum.h"
#include "presets.h"

#include <cstring>

namespace {

using emu::Faults;
using emu::Layout;

// ---- the handshake --------------------------------------------------------

struct WakeCase {
    // Doubles as the test name suffix, so it must be unique and made of letters and digits only.
    const char *name;
    std::vector<int> steps;  // wake-up types; -1 a sector that is no wake-up; -2 a damaged type 0
    // Expected outcome, checked both by a query over the transport and by the rig's own record of
    // the drive.
    bool woken;
};

// GoogleTest finds this overload when it prints a parameter, so a failing case shows its name
// instead of a dump of the struct's bytes.
void PrintTo(const WakeCase &c, std::ostream *os)
{
    *os << c.name;
}

// The fixture serves the parameterized test and also the plain TEST_F cases after it. Those run
// once, outside the instantiation, and must not call GetParam(), which has no value there.
class HandshakeTest : public RigTest, public ::testing::WithParamInterface<WakeCase> {};

// Plays the steps one after the other into the command sector, then asks for the controller
// information. An unwoken drive ignores the request, so a missing reply shows that the sequence
// was not accepted.
TEST_P(HandshakeTest, OnlyTheFourWakeupSectorsInOrderWakeTheDrive)
{
    make("safe-pair");
    Link link(0);
    ASSERT_TRUE(link.drive);
    for (int step : GetParam().steps) {
        uint8_t sector[512];
        if (step >= 0) {
            link.wake({step});
            continue;
        }
        // Both negative steps start from a valid type 0 sector. Step -1 then overwrites it
        // completely, while step -2 flips one bit in byte 100, so that the sector is still nearly
        // right.
        BuildWakeupSector(sector, 0);
        if (step == -1)
            std::memset(sector, 0x5A, sizeof sector);
        else
            sector[100] ^= 1;
        // Written directly because link.wake() takes wake-up types, and these sectors are none.
        // They go to the same sector as the real ones, so they count as an interruption of the
        // sequence.
        ASSERT_TRUE(WriteSector(link.drive.get(), link.offset(), sector, sizeof sector));
    }
    EXPECT_EQ(link.info().has_value(), GetParam().woken);
    EXPECT_EQ(rig->woken(0), GetParam().woken);
}

// The accepted order is 2, 3, 0, 1. A type 2 starts the sequence again, which is why 2, 2, 3, 0, 1
// still works. Any foreign or damaged sector loses the progress: after 2, 3, -1 the remaining 0, 1
// are not enough, and the whole sequence has to be sent again.
INSTANTIATE_TEST_SUITE_P(
    Orders, HandshakeTest,
    ::testing::Values(WakeCase{"inOrder", {2, 3, 0, 1}, true}, WakeCase{"none", {}, false},
                      WakeCase{"swapped", {3, 2, 0, 1}, false}, WakeCase{"incomplete", {2, 3, 0}, false},
                      WakeCase{"ascending", {0, 1, 2, 3}, false},
                      WakeCase{"restartedByAType2", {2, 2, 3, 0, 1}, true},
                      WakeCase{"brokenByAnotherSector", {2, 3, -1, 0, 1}, false},
                      WakeCase{"damagedSector", {2, 3, -2, 1}, false},
                      WakeCase{"brokenThenRepeated", {2, 3, -1, 2, 3, 0, 1}, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HandshakeTest, AnUnwokenDriveLeavesTheRequestInTheSector)
{
    make("safe-pair");
    Link link(0);
    // Group 1, code 2 sets the controller ID, given low byte first: 0x34, 0x12 would make it
    // 0x1234. The ID that stays 0 below proves that the request was not carried out silently.
    EXPECT_FALSE(link.send({1, 2, 0x34, 0x12}));
    const Reply s = link.sector();
    EXPECT_EQ(GetLe32(s.data()), guard::kRequestSignature);
    // The marker is 0xFF in a request and 0 in a reply, so this value means that nobody has
    // answered.
    EXPECT_EQ(s[11], 0xFF);
    EXPECT_EQ(rig->controller(0).id, 0);
}

TEST_F(HandshakeTest, AWokenDriveStaysWokenUntilItsDiskIsUnplugged)
{
    make("free-pair");
    // The link is a temporary and its handle closes at the end of this statement. The next line
    // therefore opens the drive anew and shows that the woken state belongs to the drive, not to
    // the handle.
    WokenLink(1);
    EXPECT_TRUE(Link(1).info()) << "a new handle needs no new handshake";

    // Copied before the unplugging, which empties the port. Plugging the very same disk back in
    // shows that the unplugging ends the woken state, not a change of disk.
    const emu::Disk disk = rig->controller(0).ports[1].disk.value();
    ASSERT_TRUE(rig->unplug(0, 1));
    ASSERT_TRUE(rig->plug(0, 1, disk));
    EXPECT_FALSE(Link(1).info());
    EXPECT_TRUE(WokenLink(1).info());
}

// ---- which requests are answered --------------------------------------------

struct RequestCase {
    const char *name;
    uint32_t signature;
    uint8_t group, code;
    // Little-endian word at byte 506. The value a request needs depends on its command: 0 for
    // group 1, code 1 and 10 for group 2, code 1.
    uint16_t trailer;
    // Bytes 8 and 11 of the request. An acceptable request has 0 in the first and 0xFF in the
    // second.
    uint8_t reserved, marker;
    // Flips the lowest bit of an otherwise correct checksum.
    bool damageChecksum;
    bool answered;
};

void PrintTo(const RequestCase &c, std::ostream *os)
{
    *os << c.name;
}

class RequestTest : public RigTest, public ::testing::WithParamInterface<RequestCase> {};

// Lays out the request by hand instead of calling SendCommand, so that one field at a time can be
// wrong while the rest stays valid. The drive is woken first, so a refusal can only come from the
// request itself.
TEST_P(RequestTest, OnlyWellFormedRequestsAreAnswered)
{
    const RequestCase &c = GetParam();
    make("safe-pair");
    Link link = WokenLink(0);
    uint8_t req[512] = {};
    PutLe32(req, c.signature);
    // An arbitrary tag. The reply repeats it at the same offset, which is how a reply is matched
    // to its request.
    PutLe32(req + 4, 4242);
    req[8] = c.reserved;
    req[9] = c.group;
    req[10] = c.code;
    req[11] = c.marker;
    PutLe16(req + 506, c.trailer);
    // Must come last: the checksum covers the 127 words before it, 127 * 4 = 508 bytes, including
    // the trailer at 506. Damaged fields are thus covered by a correct checksum, and a refusal is
    // due to the field and not to the sum.
    PutLe32(req + 508, ComputeCrc32(req, 127) ^ (c.damageChecksum ? 1u : 0u));
    ASSERT_TRUE(WriteSector(link.drive.get(), link.offset(), req, sizeof req));

    const Reply s = link.sector();
    // The reply is written over the request in the same sector, so any difference from the bytes
    // just written means an answer.
    const bool answered = Bytes(s.data(), 512) != Bytes(req, 512);
    EXPECT_EQ(answered, c.answered) << "an ignored request stays as written";
    if (c.answered) {
        EXPECT_EQ(GetLe32(s.data() + 4), 4242u);
        EXPECT_EQ(s[11], 0);
    }
}

// Either signature is accepted. The trailer is tried both ways round: 10 on a command that wants
// 0, and 0 on a command that wants 10. The other refused cases each spoil one field of a request
// that would be answered.
INSTANTIATE_TEST_SUITE_P(
    Requests, RequestTest,
    ::testing::Values(
        RequestCase{"operationalSignature", guard::kRequestSignature, 1, 1, 0, 0, 0xFF, false, true},
        RequestCase{"wakeupSignature", guard::kWakeupSignature, 1, 1, 0, 0, 0xFF, false, true},
        RequestCase{"trailerTen", guard::kRequestSignature, 2, 1, 10, 0, 0xFF, false, true},
        RequestCase{"otherSignature", 0x12345678, 1, 1, 0, 0, 0xFF, false, false},
        RequestCase{"badChecksum", guard::kRequestSignature, 1, 1, 0, 0, 0xFF, true, false},
        RequestCase{"markerClear", guard::kRequestSignature, 1, 1, 0, 0, 0x00, false, false},
        RequestCase{"reservedSet", guard::kRequestSignature, 1, 1, 0, 1, 0xFF, false, false},
        RequestCase{"trailerOnQueryInfo", guard::kRequestSignature, 1, 1, 10, 0, 0xFF, false, false},
        RequestCase{"noTrailer", guard::kRequestSignature, 2, 1, 0, 0, 0xFF, false, false},
        RequestCase{"unknownCommand", guard::kRequestSignature, 9, 9, 10, 0, 0xFF, false, false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the command sector follows the partition table ----------------------------

struct LayoutCase {
    const char *name;
    Layout layout;
    // The command sector expected for this layout.
    uint32_t lba;
};

void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.name;
}

class CommandSectorTest : public RigTest, public ::testing::WithParamInterface<LayoutCase> {};

// The transport and the emulated firmware each have to arrive at the same sector. The first link
// checks the transport's choice against the table, and the answer to its query shows that the
// firmware watches that sector too.
TEST_P(CommandSectorTest, TheFirmwareWatchesTheSectorTheTransportChooses)
{
    makeEmpty();
    emu::Controller c = emu::MakeController();
    c.ports[0].disk = emu::CatalogDisk(0);
    ASSERT_EQ(rig->addController(c, GetParam().layout), 0);

    Link link = WokenLink(0);
    EXPECT_EQ(link.lba, GetParam().lba);
    EXPECT_TRUE(link.info());

    // The drive is already awake from the first link, so the silence here is due to the sector
    // alone.
    Link elsewhere(0);
    elsewhere.lba = GetParam().lba + 1;
    EXPECT_FALSE(elsewhere.info()) << "a request on another sector is not seen";
}

// With 63, 128 and 34 the sector lies directly before the given number: 62, 127 and 33. With 2048
// it is not 2047 but 62, for MBR and GPT alike, and a blank disk gives 62 as well.
INSTANTIATE_TEST_SUITE_P(Layouts, CommandSectorTest,
                         ::testing::Values(LayoutCase{"mbr63", Layout::mbr(63), 62},
                                           LayoutCase{"mbr2048", Layout::mbr(2048), 62},
                                           LayoutCase{"mbr128", Layout::mbr(128), 127},
                                           LayoutCase{"gpt34", Layout::gpt(34), 33},
                                           LayoutCase{"gpt2048", Layout::gpt(2048), 62},
                                           LayoutCase{"blank", Layout::blank(), 62}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the commands ----------------------------------------------------------------

class CommandTest : public RigTest {};

TEST_F(CommandTest, ControllerInformationCarriesIdEventsAndStatus)
{
    make("safe-pair");
    // A copy: the changes below reach the rig only through setController(). Nearly every field
    // gets a different value, so that a swapped offset shows up.
    emu::Controller c = rig->controller(0);
    c.id = 0x0A0B;
    c.events484 = 0x21;
    c.events488 = 0x04;
    c.events489 = 0x10;
    c.status.statusByte = 0x5C;
    c.status.modeBits = 0x03;
    c.status.statusWord = 0xBEEF;
    c.status.capabilities = 0x1870;
    c.status.byte164 = 32;
    c.status.block[0] = 0x77;
    c.status.block[63] = 0x88;
    c.status.replyStatus = 0x42;
    ASSERT_TRUE(rig->setController(0, c));

    const auto p = WokenLink(0).info();
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)[0], 0x5C);
    EXPECT_EQ((*p)[1], 0x03);
    EXPECT_EQ(GetLe16(p->data() + 2), 0xBEEF);
    EXPECT_EQ(GetLe32(p->data() + 4), 0x1870u);
    // The 64-byte block starts at byte 20, so its first and last bytes, 20 and 20 + 63 = 83, pin
    // down both its place and its length.
    EXPECT_EQ((*p)[20], 0x77);
    EXPECT_EQ((*p)[83], 0x88);
    EXPECT_EQ((*p)[164], 32);
    EXPECT_EQ((*p)[484], 0x21);
    EXPECT_EQ((*p)[488], 0x04);
    EXPECT_EQ((*p)[489], 0x10);
    EXPECT_EQ(GetLe16(p->data() + 494), 0x0A0B);
    // This status is not part of the payload. The transport keeps it from the last reply, so it
    // has to be read before another command is sent.
    EXPECT_EQ(LastReplyStatus(), 0x42u);
}

// The ID belongs to the controller and not to the drive that carried the command. It is set
// through drive 0 and read through drive 1, then cleared the other way round.
TEST_F(CommandTest, EveryDriveOfAControllerAnswersWithTheIdSetOnAnyOfThem)
{
    make("free-pair");
    ASSERT_TRUE(WokenLink(0).send({1, 2, 0x34, 0x12}));
    EXPECT_EQ(rig->controller(0).id, 0x1234);
    const auto other = WokenLink(1).info();
    ASSERT_TRUE(other);
    EXPECT_EQ(GetLe16(other->data() + 494), 0x1234);

    ASSERT_TRUE(WokenLink(1).send({1, 2, 0, 0}));
    EXPECT_EQ(GetLe16(WokenLink(0).info()->data() + 494), 0);
}

TEST_F(CommandTest, ClearingEventsAcknowledgesAllBits)
{
    make("safe-pair");
    // The bits in use: six in the first byte and five in each of the others.
    ASSERT_TRUE(rig->setEventBits(0, 0x3F, 0x1F, 0x1F));
    Link link = WokenLink(0);
    // The command is followed by ten bytes of 0xFF, one mask over everything, so no event bit may
    // survive.
    std::vector<uint8_t> clear = {1, 3};
    clear.insert(clear.end(), 10, 0xFF);
    ASSERT_TRUE(link.send(clear));
    const auto p = link.info();
    EXPECT_EQ((*p)[484], 0);
    EXPECT_EQ((*p)[488], 0);
    EXPECT_EQ((*p)[489], 0);
}

TEST_F(CommandTest, PortTableDescribesEveryPort)
{
    make("plain-beside");
    // Gives the free disk a recognizable value, so that the copying of this byte can be told from
    // a constant.
    ASSERT_TRUE(rig->edit([](emu::RigState &s) { s.controller(0)->ports[2].disk->byte74 = 0x99; }));
    Reply p{};
    // Sent to drive 1 because drive 0 of this preset is the plain disk, which does not answer.
    ASSERT_TRUE(WokenLink(1).send({2, 1}, &p));
    const emu::Controller c = rig->controller(0);

    for (int port : {0, 1, 2}) {
        SCOPED_TRACE(port);
        // One entry of 80 bytes per port: port 2 starts at byte 160.
        const uint8_t *e = p.data() + 80 * port;
        const emu::Disk &d = *c.ports[port].disk;
        EXPECT_EQ(Bytes(e, 40), AtaText(d.model, 40));
        EXPECT_EQ(Bytes(e + 40, 20), AtaText(d.serial, 20));
        EXPECT_EQ(GetLe32(e + 60), d.capacity);
        EXPECT_EQ(GetLe16(e + 78), d.remainder);
        // Only the lowest bit is checked, so the test says nothing about the others.
        EXPECT_EQ(e[76] & 1, 1);
    }
    // Ports 0 and 1 carry the Safe volume in their first areas.
    for (int port : {0, 1}) {
        const uint8_t *e = p.data() + 80 * port;
        EXPECT_EQ(e[72], 2);
        EXPECT_EQ(e[65], 1);
        EXPECT_EQ(e[66], 0);
        // The member index. It equals the port here because ports 0 and 1 are members 0 and 1 of
        // the volume.
        EXPECT_EQ(e[67], port);
        EXPECT_EQ(e[69], 0);
    }
    // Byte 72 tells the disks apart: 1 for the free disk, 2 for the volume's members above.
    EXPECT_EQ(p[80 * 2 + 72], 1);
    EXPECT_EQ(p[80 * 2 + 74], 0x99);
    EXPECT_EQ(Bytes(p.data() + 240, 160), std::string(160, '\0')) << "ports 3 and 4 are empty";
}

TEST_F(CommandTest, VolumeQueryReportsTheRecord)
{
    make("safe-pair");
    emu::Controller c = rig->controller(0);
    // Refers into the local copy, so the expectations below compare the reply with exactly what
    // was stored through setController().
    emu::Volume &v = *c.volumes[0];
    v.flags = 0x00A1;
    v.byte92 = 7;
    v.byte132 = 4;
    v.byte133 = 9;
    v.state = emu::StateRebuilding;
    v.rebuildTarget = 1;
    v.rebuildProgress = 1234;
    std::memcpy(v.password.data(), "secret", 6);
    v.members[1].byte8 = 0x3C;
    ASSERT_TRUE(rig->setController(0, c));

    Link link = WokenLink(0);
    Reply p{};
    // The third byte is the volume slot.
    ASSERT_TRUE(link.send({3, 2, 0}, &p));
    EXPECT_EQ(Bytes(p.data() + 4, 40), AtaText(v.name, 40));
    EXPECT_EQ(Bytes(p.data() + 44, 20), AtaText(v.text, 20));
    EXPECT_EQ(GetLe32(p.data() + 64), v.capacity);
    EXPECT_EQ(p[68], 1);
    EXPECT_EQ(p[70], emu::StateRebuilding);
    EXPECT_EQ(p[84], emu::LevelSafe);
    EXPECT_EQ(p[85], 2);
    EXPECT_EQ(GetLe16(p.data() + 90), 0x00A1);
    EXPECT_EQ(p[92], 7);
    EXPECT_EQ(p[93], 1);
    EXPECT_EQ(GetLe32(p.data() + 96), 1234u);
    // The length is given explicitly because the expected text contains the zero bytes that pad
    // the password to 8.
    EXPECT_EQ(Bytes(p.data() + 124, 8), std::string("secret\0\0", 8));
    EXPECT_EQ(p[132], 4);
    EXPECT_EQ(p[133], 9);
    for (int m = 0; m < 2; ++m) {
        // Member records are 32 bytes long and start at 160, so member 1 starts at 192.
        const uint8_t *q = p.data() + 160 + 32 * m;
        EXPECT_EQ(q[4], 1);
        EXPECT_EQ(q[10], 0);
        EXPECT_EQ(q[11], m);
        EXPECT_EQ(GetLe32(q + 12), 0u);
        EXPECT_EQ(GetLe32(q + 16), v.members[m].size);
    }
    EXPECT_EQ(p[160 + 32 + 8], 0x3C);

    // An existing but empty slot is still answered, with zeros. A slot number past the last one
    // gets no answer at all.
    ASSERT_TRUE(link.send({3, 2, 1}, &p));
    EXPECT_EQ(Bytes(p.data(), 420), std::string(420, '\0')) << "an empty slot reads as zero";
    EXPECT_FALSE(link.send({3, 2, 5})) << "there is no RAID 5";
}

std::vector<uint8_t> smartRequest(uint8_t port, uint8_t features)
{
    // Six bytes of command and parameters, the disk's port among them, come before the 480-byte
    // buffer that carries the ATA registers.
    std::vector<uint8_t> block = {2, 3, port, 2, 0, 200};
    std::vector<uint8_t> buffer(480, 0);
    // The SMART subcommand: the test below uses 0xD0 to read the attribute values and 0xD1 to read
    // the thresholds.
    buffer[2] = features;
    // ATA requires 0x4F and 0xC2 in the LBA mid and high registers for the SMART command 0xB0,
    // otherwise a device rejects it.
    buffer[8] = 0x4F;
    buffer[10] = 0xC2;
    buffer[12] = 0xA0;
    buffer[14] = 0xB0;
    block.insert(block.end(), buffer.begin(), buffer.end());
    return block;
}

TEST_F(CommandTest, SmartDataAndThresholdsComeThroughThePassThrough)
{
    make("safe-pair");
    const emu::Disk disk = rig->controller(0).ports[1].disk.value();
    // Without attributes the loop below would check nothing and still pass.
    ASSERT_GE(disk.smart.size(), 10u);
    Link link = WokenLink(0);

    Reply data{}, thresholds{};
    ASSERT_TRUE(link.send(smartRequest(1, 0xD0), &data));
    ASSERT_TRUE(link.send(smartRequest(1, 0xD1), &thresholds));
    for (size_t i = 0; i < disk.smart.size(); ++i) {
        SCOPED_TRACE(i);
        const emu::SmartAttribute &a = disk.smart[i];
        // The attribute data follows 16 bytes of pass-through result and a 2-byte revision, with
        // 12 bytes per attribute: attribute 1 starts at 16 + 2 + 12 = 30.
        const uint8_t *e = data.data() + 16 + 2 + 12 * i;
        EXPECT_EQ(e[0], a.id);
        EXPECT_EQ(GetLe16(e + 1), a.flags);
        EXPECT_EQ(e[3], a.current);
        EXPECT_EQ(e[4], a.worst);
        // The raw value has 48 bits, the low 32 at offset 5 and the high 16 at offset 9. The high
        // part is widened before the shift, which would otherwise exceed the width of its type.
        EXPECT_EQ(GetLe32(e + 5) | (uint64_t(GetLe16(e + 9)) << 32), a.raw);
        // A threshold entry has the ID in its first byte and the threshold in the next, hence 3
        // instead of 2.
        EXPECT_EQ(thresholds[16 + 3 + 12 * i], a.threshold);
    }
    EXPECT_EQ(data[14], 0x50) << "the device reports ready";

    Reply aborted{};
    // Two levels of success: the controller replies, so send() is true, and the failure is found
    // only in the ATA registers of the reply. Status 0x51 is 0x50 with the error bit set, and
    // error 0x04 means aborted.
    ASSERT_TRUE(link.send(smartRequest(3, 0xD0), &aborted)) << "the controller answers for an empty port";
    EXPECT_EQ(aborted[14], 0x51);
    EXPECT_EQ(aborted[2], 0x04);
}

TEST_F(CommandTest, VolumeDataIsRecorded)
{
    make("free-pair");
    // Port 1 and area 0, followed by 32 bytes that count up from 0xA0. The check of the last byte,
    // 0xBF, shows that the whole run arrived.
    std::vector<uint8_t> block = {2, 4, 1, 0};
    for (int k = 0; k < 32; ++k)
        block.push_back(static_cast<uint8_t>(0xA0 + k));
    ASSERT_TRUE(WokenLink(0).send(block));
    const auto data = rig->controller(0).lastVolumeData;
    ASSERT_TRUE(data);
    EXPECT_EQ(data->port, 1);
    EXPECT_EQ(data->area, 0);
    EXPECT_EQ(data->data[31], 0xA0 + 31);
}

TEST_F(CommandTest, PasswordModeTwoSetsTheVolumePassword)
{
    make("safe-pair");
    Link link = WokenLink(0);
    // Two command bytes and a record of 76. The password takes the last 8 bytes, at 68 in the
    // record and so at 70 here.
    std::vector<uint8_t> record(78, 0);
    record[0] = 3;
    record[1] = 6;
    record[2] = 0;  // RAID 0
    record[3] = 2;  // set
    std::memcpy(record.data() + 2 + 68, "pass1234", 8);
    ASSERT_TRUE(link.send(record));
    EXPECT_EQ(Bytes(rig->controller(0).volumes[0]->password.data(), 8), "pass1234");
    // The rig keeps the record without the two command bytes: 78 - 2 = 76.
    EXPECT_EQ(rig->controller(0).lastPasswordRecord.size(), 76u);

    // A volume must exist in the named slot. Without one the request gets no answer.
    record[2] = 2;  // an empty slot
    EXPECT_FALSE(link.send(record));
    record[2] = 0;
    record[3] = 1;  // verify: accepted, changes nothing
    // With a different password in the record, an unwanted write in this mode would show up as a
    // changed volume password.
    std::memset(record.data() + 2 + 68, 0, 8);
    EXPECT_TRUE(link.send(record));
    EXPECT_EQ(Bytes(rig->controller(0).volumes[0]->password.data(), 8), "pass1234");
}

// The vendor block checksum, bit by bit: CRC-32/MSB-first with the seed,
// over the words at 60, 56, ..., 4.
uint32_t referenceVendorChecksum(const uint8_t *block)
{
    // Written independently of the product's checksum code, so that the two can check each other.
    uint32_t reg = guard::kChecksumSeed;
    // Runs from the last word down and stops before the word at 0, which holds the checksum
    // itself. The bytes are taken in the order 63, 62, 61, 60, 59 and so on down to 4.
    for (int at = 60; at >= 4; at -= 4)
        for (int b = 3; b >= 0; --b) {
            reg ^= uint32_t(block[at + b]) << 24;
            for (int i = 0; i < 8; ++i)
                reg = (reg & 0x80000000u) ? (reg << 1) ^ 0x04C11DB7u : reg << 1;
        }
    // Returned as it stands, without the final inversion of the common CRC-32.
    return reg;
}

TEST_F(CommandTest, VendorBlocksAreStoredWithTheirChecksumAndReadBack)
{
    make("safe-pair");
    Link link = WokenLink(0);
    // The third byte is 1 to write and 0 to read, and the last one is the block number. The 64
    // bytes of the block follow.
    std::vector<uint8_t> write = {4, 4, 1, 1, 0x7D, 64};
    std::vector<uint8_t> block(64, 0);
    block[4] = 0x62;
    // The first four bytes of the block stay zero in the request. The firmware puts the checksum
    // there, which is why the comparison below treats them apart from the other 60.
    PutLe32(block.data() + 28, guard::kRequestSignature);
    for (int k = 32; k < 64; ++k)
        block[k] = static_cast<uint8_t>(k * 3);
    write.insert(write.end(), block.begin(), block.end());
    Reply reply{};
    ASSERT_TRUE(link.send(write, &reply));

    std::vector<uint8_t> read = {4, 4, 0, 1, 0x7D, 64};
    // Brings the read request to the length of the write request, 6 + 64 = 70 bytes.
    read.resize(70, 0);
    ASSERT_TRUE(link.send(read, &reply));
    EXPECT_EQ(GetLe32(reply.data()), referenceVendorChecksum(block.data()));
    EXPECT_EQ(Bytes(reply.data() + 4, 60), Bytes(block.data() + 4, 60));
    EXPECT_EQ(rig->controller(0).vendorBlocks.count(64), 1u);

    read[5] = 0;
    ASSERT_TRUE(link.send(read, &reply));
    EXPECT_EQ(Bytes(reply.data(), 64), std::string(64, '\0')) << "block 0 was never written";
    // Block numbers are not one continuous range: 0 and 64 are answered, 32 is not.
    read[5] = 32;
    EXPECT_FALSE(link.send(read)) << "there is no block 32";
}

// ---- configurations -----------------------------------------------------------------

// A configuration table as the device layer lays it out.
struct Table {
    // Twenty member entries of 16 bytes fill the first 320 bytes, and five volume blocks of 32
    // bytes the remaining 160.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(480, 0);
    int entries = 0;

    // Appends an entry after those already present, in the order of the calls, and returns the
    // table so that calls can be chained. There is room for 20 entries; one more would land in the
    // volume blocks.
    Table &member(uint8_t type, uint8_t volume, uint8_t index, uint8_t port, uint32_t size, uint8_t area = 0,
                  uint32_t start = 0)
    {
        uint8_t *e = bytes.data() + 16 * entries++;
        e[0] = type;
        e[1] = volume;
        e[2] = index;
        e[4] = port;
        e[5] = area;
        PutLe16(e + 6, type == 0xB5 ? 1 : 0);
        PutLe32(e + 8, start);
        PutLe32(e + 12, size);
        return *this;
    }

    // The place depends on the volume number alone, 0 to 4, so it does not matter whether a block
    // is filled in before or after its members.
    Table &block(int volume, uint8_t level, uint8_t count, uint8_t firstPort, uint32_t capacity,
                 uint16_t flags = 0, const char *password = "")
    {
        uint8_t *b = bytes.data() + 320 + 32 * volume;
        b[0] = 1;
        b[1] = level;
        b[2] = count;
        b[4] = firstPort;
        PutLe16(b + 6, flags);
        PutLe32(b + 12, capacity);
        // Copied without its terminator into the last 8 bytes of the block, so a password may have
        // at most 8 characters. A shorter one is padded by the zeros already there.
        std::memcpy(b + 24, password, std::strlen(password));
        return *this;
    }

    std::vector<uint8_t> command() const
    {
        std::vector<uint8_t> block = {3, 4};
        block.insert(block.end(), bytes.begin(), bytes.end());
        return block;
    }
};

class ConfigurationTest : public RigTest {
protected:
    // Expects only that the controller replies. A rejected table is answered too, so the tests
    // have to look at the rig to learn what became of it. The drive must be one of the
    // controller's.
    void commit(const Table &table, int drive = 0)
    {
        ASSERT_TRUE(WokenLink(drive).send(table.command()));
    }
};

TEST_F(ConfigurationTest, ModeOneCreatesAVolumeThatTheOsSeesAsOneFreshDrive)
{
    make("free-pair");
    // One less than the capacity of the disk, used both as the size of each member and as the
    // capacity of the mirror, which stores the same data twice.
    const uint32_t size = rig->controller(0).ports[0].disk->capacity - 1;
    const Table table = Table()
                            .member(0xB5, 0, 0, 0, size)
                            .member(0xB5, 0, 1, 1, size)
                            .block(0, emu::LevelSafe, 2, 0, size, 0xA1, "pw");
    commit(table);

    const emu::Controller c = rig->controller(0);
    ASSERT_TRUE(c.volumes[0]);
    const emu::Volume &v = *c.volumes[0];
    EXPECT_EQ(v.level, emu::LevelSafe);
    EXPECT_EQ(v.valid, 1);
    EXPECT_EQ(v.state, emu::StateNormal);
    EXPECT_EQ(v.capacity, size);
    EXPECT_EQ(v.flags, 0xA1);
    EXPECT_EQ(Bytes(v.password.data(), 8), std::string("pw\0\0\0\0\0\0", 8));
    ASSERT_EQ(v.members.size(), 2u);
    EXPECT_EQ(v.members[1].port, 1);
    EXPECT_EQ(v.members[1].size, size);
    EXPECT_EQ(c.ports[1].state, emu::MemberDisk);
    EXPECT_EQ(c.ports[1].areas[0].inUse, 1);
    EXPECT_EQ(c.ports[1].areas[0].member, 1);
    EXPECT_EQ(c.events484 & emu::kEventConfigured, emu::kEventConfigured);
    // The rig records the table alone, without the two command bytes that command() puts in front.
    EXPECT_EQ(c.lastConfigTable, table.bytes);

    const auto drives = rig->drives();
    ASSERT_EQ(drives.size(), 1u);
    Link link(0);
    uint8_t identity[512];
    // In ATA identify data the serial number is the 20 bytes from byte 20. The OS thus recognizes
    // a volume by its text, which the other tests use as its identity.
    ASSERT_TRUE(link.drive->identify(identity));
    EXPECT_EQ(Bytes(identity + 20, 20), AtaText(v.text, 20));
    EXPECT_EQ(link.lba, 62u) << "a new volume's image starts blank";
    EXPECT_FALSE(link.info()) << "and its drive is not woken yet";
    EXPECT_TRUE(WokenLink(0).info());
}

TEST_F(ConfigurationTest, ModeOneLeavesExactlyTheNewVolumesAndDissolvesThoseOfTheSecondList)
{
    makeEmpty();
    emu::Controller c = emu::MakeController();
    for (int p = 0; p < 4; ++p)
        c.ports[p].disk = emu::CatalogDisk(p);
    c.volumes[0] = emu::MakeVolume(c, emu::LevelSafe, {0, 1});
    c.volumes[1] = emu::MakeVolume(c, emu::LevelPerformance, {2, 3});
    ASSERT_EQ(rig->addController(c), 0);
    // Kept from before the commit, because a new volume may take over a slot. Comparing texts
    // shows whether a volume is new, which the slot number alone cannot.
    const std::string safeText = rig->controller(0).volumes[0]->text;
    const std::string stripeText = rig->controller(0).volumes[1]->text;

    // A Big volume on ports 2 and 3 takes over the Safe volume (second list);
    // sent through the volume that goes. The stripe, named nowhere, goes too.
    const uint32_t s2 = c.ports[2].disk->capacity - 1, s3 = c.ports[3].disk->capacity - 1;
    // The second list's entries carry another type, 0x48, and volume number 1, and no block is
    // given for that number.
    const uint32_t safeSize = c.volumes[0]->members[0].size;
    commit(Table()
               .member(0xF4, 0, 0, 2, s2)
               .member(0xF4, 0, 1, 3, s3)
               .block(0, emu::LevelBig, 2, 2, s2 + s3)
               .member(0x48, 1, 0, 0, safeSize)
               .member(0x48, 1, 1, 1, safeSize),
           1);

    const emu::Controller after = rig->controller(0);
    // Looks through every slot, so the test does not depend on where the new volume is put.
    std::vector<std::string> texts;
    for (const auto &v : after.volumes)
        if (v) {
            EXPECT_EQ(v->level, emu::LevelBig);
            texts.push_back(v->text);
        }
    ASSERT_EQ(texts.size(), 1u) << "exactly the first list's volume";
    EXPECT_NE(texts[0], safeText);
    EXPECT_NE(texts[0], stripeText);
    EXPECT_EQ(after.ports[0].state, emu::FreeDisk);
    EXPECT_EQ(after.ports[1].state, emu::FreeDisk);
    EXPECT_EQ(after.events484 & emu::kEventConfigured, emu::kEventConfigured);
    EXPECT_EQ(rig->drives().size(), 3u) << "one volume and two free disks";
}

// Safe over an existing mirror keeps its data; a stripe over it starts blank.
class TakeOverDataTest : public ConfigurationTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TakeOverDataTest, ANewMirrorKeepsTheDataOfTheVolumeItTakesOver)
{
    const bool mirror = GetParam();
    make("safe-pair");
    // A copy, since the commit removes this volume from the rig while its text and sizes are still
    // needed.
    const emu::Volume old = *rig->controller(0).volumes[0];
    const std::vector<uint8_t> data(512, 0x5A);
    // A pattern that differs from the zeros of a blank image, written through the old volume's
    // drive.
    ASSERT_TRUE(rig->writeSectors(0, 4000, data));
    const uint32_t size = old.members[0].size;
    // The two variants differ in entry type, level, flags and capacity: a mirror offers the size
    // of one member, a stripe that of both.
    const uint8_t type = mirror ? 0xB5 : 0xF4;
    commit(Table()
               .member(type, 0, 0, 0, size)
               .member(type, 0, 1, 1, size)
               .block(0, mirror ? emu::LevelSafe : emu::LevelPerformance, 2, 0, mirror ? size : 2 * size,
                      mirror ? 0xA1 : 0)
               .member(0x48, 1, 0, 0, size)
               .member(0x48, 1, 1, 1, size));

    const emu::Controller after = rig->controller(0);
    ASSERT_TRUE(after.volumes[0]);
    EXPECT_NE(after.volumes[0]->text, old.text);
    ASSERT_EQ(rig->drives().size(), 1u);
    // The drive's image is stored under the new text, so data found below must have been carried
    // over from the old image, which has to be gone afterwards.
    EXPECT_EQ(rig->key(0), emu::VolumeKey(after.volumes[0]->text));
    EXPECT_EQ(rig->readSectors(0, 4000), mirror ? data : std::vector<uint8_t>(512, 0));
    EXPECT_EQ(rig->images().count(emu::VolumeKey(old.text)), 0u);
}

INSTANTIATE_TEST_SUITE_P(NewVolumes, TakeOverDataTest, ::testing::Bool(),
                         [](const auto &info) { return std::string(info.param ? "mirror" : "stripe"); });

TEST_F(ConfigurationTest, ModeTwoTurnsTheDisksOfDeletedVolumesIntoSingleDiskVolumes)
{
    make("plain-beside");
    const emu::Controller before = rig->controller(0);
    const emu::Volume &safe = *before.volumes[0];
    // This mode names members with type 0xD8 and gives no volume block. It goes to drive 1, as
    // drive 0 is the plain disk.
    commit(Table().member(0xD8, 0, 0, 0, safe.members[0].size).member(0xD8, 0, 1, 1, safe.members[1].size), 1);

    const emu::Controller c = rig->controller(0);
    std::vector<int> ports;
    for (const auto &v : c.volumes) {
        if (!v)
            continue;
        EXPECT_EQ(v->valid, emu::kValidSingleDisk);
        EXPECT_EQ(v->level, emu::LevelNormal);
        ASSERT_EQ(v->members.size(), 1u);
        // The single-disk volume offers the whole disk, not the member size that was sent in the
        // table.
        EXPECT_EQ(v->capacity, c.ports[v->members[0].port].disk->capacity);
        EXPECT_NE(v->text, safe.text);
        ports.push_back(v->members[0].port);
    }
    // Also fixes the order: the volume in the lower slot holds the disk on the lower port.
    EXPECT_EQ(ports, (std::vector<int>{0, 1}));
    EXPECT_EQ(c.ports[2].state, emu::FreeDisk) << "a disk that was free stays free";
    EXPECT_EQ(c.events484 & emu::kEventConfigured, emu::kEventConfigured);

    // Normal mode: the plain disk, the two single-disk volumes, the free disk.
    std::vector<emu::DriveKind> kinds;
    for (const auto &d : rig->drives())
        kinds.push_back(d.kind);
    EXPECT_EQ(kinds, (std::vector<emu::DriveKind>{emu::DriveKind::Plain, emu::DriveKind::Volume,
                                                   emu::DriveKind::Volume, emu::DriveKind::Disk}));
}

struct RejectCase {
    const char *name;
    Table table;
};

void PrintTo(const RejectCase &c, std::ostream *os)
{
    *os << c.name;
}

class RejectedConfigurationTest : public ConfigurationTest, public ::testing::WithParamInterface<RejectCase> {};

// The controller answers and records the table even though it refuses it. A refusal shows in the
// unchanged volumes and drives and in the missing configuration event.
TEST_P(RejectedConfigurationTest, ChangesNothingButIsRecorded)
{
    make("plain-beside");
    const emu::Controller before = rig->controller(0);
    commit(GetParam().table, 1);
    const emu::Controller after = rig->controller(0);
    for (int r = 0; r < emu::kVolumeSlots; ++r)
        EXPECT_EQ(after.volumes[r].has_value(), before.volumes[r].has_value());
    EXPECT_EQ(after.events484, before.events484);
    EXPECT_EQ(after.lastConfigTable, GetParam().table.bytes);
    EXPECT_EQ(rig->drives().size(), 3u);
}

// In this preset ports 0 and 1 carry the Safe volume, port 2 has a free disk and port 4 is empty.
// The tables break one rule each: for instance, blockCountWrong has one member but a block that
// says two, unknownVolume names the free disk where a volume's member is wanted, and
// areaGivenTwice lets two new volumes claim the same area of ports 0 and 2.
INSTANTIATE_TEST_SUITE_P(
    Tables, RejectedConfigurationTest,
    ::testing::Values(RejectCase{"empty", Table()},
                      RejectCase{"modesMixed", Table().member(0xF4, 0, 0, 2, 100).block(0, 0, 1, 2, 100).member(0xD8, 1, 0, 0, 100)},
                      RejectCase{"emptyPort", Table().member(0xF4, 0, 0, 2, 100).member(0xF4, 0, 1, 4, 100).block(0, 0, 2, 2, 200)},
                      RejectCase{"blockCountWrong", Table().member(0xF4, 0, 0, 2, 100).block(0, 0, 2, 2, 200)},
                      RejectCase{"noBlock", Table().member(0xF4, 0, 0, 2, 100)},
                      RejectCase{"unknownVolume", Table().member(0xD8, 0, 0, 2, 100)},
                      RejectCase{"unknownType", Table().member(0x77, 0, 0, 2, 100)},
                      RejectCase{"areaGivenTwice",
                                 Table().member(0xF4, 0, 0, 0, 100).member(0xF4, 0, 1, 2, 100).block(0, 0, 2, 0, 200)
                                     .member(0xF4, 1, 0, 0, 100).member(0xF4, 1, 1, 2, 100).block(1, 0, 2, 0, 200)},
                      RejectCase{"secondListNamesAFreeDisk",
                                 Table().member(0xF4, 0, 0, 0, 100).member(0xF4, 0, 1, 1, 100).block(0, 0, 2, 0, 200)
                                     .member(0x48, 1, 0, 2, 100)},
                      RejectCase{"secondListNamesHalfAVolumeAndAFreeDisk",
                                 Table().member(0xF4, 0, 0, 0, 100).member(0xF4, 0, 1, 1, 100).block(0, 0, 2, 0, 200)
                                     .member(0x09, 1, 0, 0, 100).member(0x09, 1, 1, 2, 100)},
                      RejectCase{"secondListWithoutANewVolume", Table().member(0x48, 1, 0, 0, 100).member(0x48, 1, 1, 1, 100)}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- faults --------------------------------------------------------------------------

struct FaultCase {
    const char *name;
    Faults faults;
    bool replied;
    // Kept apart from the reply, because a command can take effect although the transport reports
    // a failure.
    bool carriedOut;
    uint64_t reads;  // sector reads of one command
};

void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

// Lets a case in a list of values set single fields of Faults within one expression. The callbacks
// capture nothing, so they convert to a plain function pointer.
Faults makeFaults(void (*set)(Faults &))
{
    Faults f;
    set(f);
    return f;
}

class ReplyFaultTest : public RigTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ReplyFaultTest, ShapesTheReplyTheTransportSees)
{
    make("safe-pair");
    Link link = WokenLink(0);
    ASSERT_TRUE(rig->setFaults(0, GetParam().faults));
    // Comes after the handshake, so the counts below belong to the one command only.
    rig->resetCounters();
    // Setting the ID to 77 leaves a trace in the controller, which tells a lost reply from a
    // command that was never carried out.
    EXPECT_EQ(link.send({1, 2, 77, 0}), GetParam().replied);
    EXPECT_EQ(rig->controller(0).id, GetParam().carriedOut ? 77 : 0);
    EXPECT_EQ(rig->counters(0).reads, GetParam().reads);
    // The request is written once and not repeated when the reply is missing.
    EXPECT_EQ(rig->counters(0).writes, 1u);
}

// The transport reads up to three times. A reply held back for two reads is caught by the third;
// held back for three it comes too late, yet the ID has been set. A wrong tag or marker also uses
// up the three reads, as the transport does not accept such a sector as its reply.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReplyFaultTest,
    ::testing::Values(FaultCase{"none", Faults{}, true, true, 1},
                      FaultCase{"afterOneRead", makeFaults([](Faults &f) { f.replyAfterReads = 1; }), true, true, 2},
                      FaultCase{"afterTwoReads", makeFaults([](Faults &f) { f.replyAfterReads = 2; }), true, true, 3},
                      FaultCase{"afterThreeReads", makeFaults([](Faults &f) { f.replyAfterReads = 3; }), false, true, 3},
                      FaultCase{"neverReply", makeFaults([](Faults &f) { f.neverReply = true; }), false, false, 3},
                      FaultCase{"wrongTag", makeFaults([](Faults &f) { f.wrongTag = true; }), false, true, 3},
                      FaultCase{"markerUnset", makeFaults([](Faults &f) { f.markerUnset = true; }), false, true, 3}),
    [](const auto &info) { return std::string(info.param.name); });

class IoFaultTest : public RigTest {};

TEST_F(IoFaultTest, FailedReadsAndWritesFailThroughTheTransport)
{
    make("free-pair");
    // Puts the command sector at 33, away from the default 62, so that falling back to the default
    // is visible.
    ASSERT_TRUE(rig->setLayout(0, Layout::gpt(34)));
    Link link(0);
    const uint32_t lba = link.lba;
    ASSERT_EQ(lba, 33u);
    uint8_t sector[512] = {};

    ASSERT_TRUE(rig->setFaults(0, makeFaults([](Faults &f) { f.failReads = true; })));
    EXPECT_FALSE(ReadSector(link.drive.get(), link.offset(), sector, 512));
    EXPECT_EQ(FindCommandSector(link.drive.get()), 62u) << "sector 0 cannot be read";

    const auto image = rig->images().at(rig->key(0));
    ASSERT_TRUE(rig->setFaults(0, makeFaults([](Faults &f) { f.failWrites = true; })));
    EXPECT_FALSE(WriteSector(link.drive.get(), link.offset(), sector, 512));
    EXPECT_EQ(rig->images().at(rig->key(0)), image);

    // Sector 2 is where the GPT entries begin. The header can still be read, but without the
    // entries the transport falls back to 62 just as with an unreadable sector 0.
    ASSERT_TRUE(rig->setFaults(0, makeFaults([](Faults &f) { f.failReadLbas = {2}; })));
    EXPECT_EQ(FindCommandSector(link.drive.get()), 62u) << "the GPT entries cannot be read";
    EXPECT_TRUE(ReadSector(link.drive.get(), 0, sector, 512));
}

TEST_F(IoFaultTest, WritesFailOnceTheAllowedNumberIsUsedUp)
{
    make("safe-pair");
    Link link(0);
    ASSERT_TRUE(rig->setFaults(0, makeFaults([](Faults &f) { f.writesBeforeFailure = 2; })));
    const Reply saved = link.sector();
    // Uses up both allowed writes, so the next one, the restore, is refused and the last wake-up
    // sector stays on the drive.
    link.wake({2, 3});
    EXPECT_FALSE(WriteSector(link.drive.get(), link.offset(), saved.data(), 512)) << "the restore fails";
    EXPECT_NE(Bytes(link.sector().data(), 512), Bytes(saved.data(), 512));
}

TEST_F(IoFaultTest, AVanishedDriveNeitherOpensNorServesItsOpenHandles)
{
    make("plain-beside");
    // Opened before the drive vanishes, to cover handles that are already in use as well as new
    // attempts to open it.
    Link link(1);
    ASSERT_TRUE(rig->setFaults(1, makeFaults([](Faults &f) { f.vanish = true; })));
    EXPECT_EQ(osdrive::OpenPhysicalDrive(1), nullptr);
    uint8_t sector[512];
    EXPECT_FALSE(link.drive->read(0, sector, 512));
    EXPECT_FALSE(link.drive->write(62 * 512, sector, 512));
    EXPECT_FALSE(link.drive->identify(sector));
    EXPECT_NE(osdrive::OpenPhysicalDrive(2), nullptr) << "the others keep their numbers";
}

TEST_F(IoFaultTest, AnUnreadableDiskStillTakesWrites)
{
    makeEmpty();
    ASSERT_TRUE(rig->addPlainDisk(emu::CatalogDisk(4), Layout::unreadable()));
    Link link(0);
    ASSERT_TRUE(link.drive);
    // Sector 0 cannot be read, so the default place is used, and that sector does work in both
    // directions.
    EXPECT_EQ(link.lba, 62u);
    uint8_t sector[512];
    EXPECT_FALSE(ReadSector(link.drive.get(), 0, sector, 512));
    EXPECT_TRUE(ReadSector(link.drive.get(), 62 * 512, sector, 512));
    EXPECT_TRUE(WriteSector(link.drive.get(), 62 * 512, sector, 512));
}

// ---- drives without a controller, and the bounds of a drive ---------------------------

class PlainDiskTest : public RigTest {};

// What the scan does on every drive number: save the command sector, wake,
// ask, write the saved bytes back.
bool scanDrive(int number)
{
    Link link(number);
    if (!link.drive)
        return false;
    Reply saved{};
    // Must give up before the wake-up: without the saved bytes there would be nothing to write
    // back over the sector.
    if (!ReadSector(link.drive.get(), link.offset(), saved.data(), 512))
        return false;
    link.wake();
    const bool answered = link.info().has_value();
    // Written back whether or not the drive answered, since the wake-ups and the request have
    // overwritten the sector on a plain disk too.
    WriteSector(link.drive.get(), link.offset(), saved.data(), 512);
    return answered;
}

TEST_F(PlainDiskTest, AScanLeavesEveryImageByteIdenticalAndOnlyControllersAnswer)
{
    make("plain-beside");
    const auto before = rig->imageDigests();
    rig->resetCounters();
    std::vector<bool> answered;
    // Goes on past the existing drives. Number 3 does not open, which gives the last false in the
    // list below.
    for (int n = 0; n < osdrive::kMaxDrives; ++n)
        answered.push_back(scanDrive(n));

    EXPECT_EQ(std::vector<bool>(answered.begin(), answered.begin() + 4),
              (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(rig->imageDigests(), before);
    // The plain disk: partition table, save, three tries; four wake-ups and the restore.
    EXPECT_EQ(rig->counters(0).reads, 5u);
    // The request itself is the sixth write, beside the four wake-ups and the restore.
    EXPECT_EQ(rig->counters(0).writes, 6u);
    // A controller's drive answers at the first read.
    EXPECT_EQ(rig->counters(1).reads, 3u);
    // As many writes as on the plain disk, but three reads instead of five: partition table, save
    // and the one that brings the reply.
    EXPECT_EQ(rig->counters(1).writes, 6u);
}

TEST_F(PlainDiskTest, NeverAnswersEvenARequestAfterTheWakeups)
{
    make("empty");
    Link link = WokenLink(0);
    EXPECT_FALSE(link.info());
    EXPECT_FALSE(rig->woken(0));
    EXPECT_EQ(link.sector()[11], 0xFF) << "the request stays as written";
}

TEST_F(PlainDiskTest, TransfersPastTheEndFail)
{
    make("empty");
    Link link(0);
    // The first byte past the end, so the last whole sector starts at end - 512.
    const uint64_t end = rig->drives()[0].sectors * 512;
    uint8_t sector[512] = {};
    EXPECT_TRUE(link.drive->read(end - 512, sector, 512));
    EXPECT_TRUE(link.drive->write(end - 512, sector, 512));
    // Half of this transfer would still lie on the drive. It fails as a whole and is not
    // shortened.
    EXPECT_FALSE(link.drive->read(end - 256, sector, 512));
    EXPECT_FALSE(link.drive->write(end, sector, 512));
}

}  // namespace
