/*
 * Takes a drive from asleep to answering requests, then turns each 512-byte request sector into a
 * reply sector plus a note of what changed. NextHandshakeStage counts the wake-up sectors that
 * arrive in order, and IsValidRequest checks a request's frame. RunCommand does not repeat that
 * check, so it has to come first. It picks a command by request bytes 9 and 10, lets a helper fill
 * the payload of a zeroed reply, then writes the header and finally the checksum. Commands read
 * and update the Controller records inside RigState.
 */
#include "firmware.h"

#include "checksum.h"
#include "guards.h"
#include "wire.h"

#include <algorithm>
#include <cstring>

namespace emu {

namespace {

// The order in which the wake-up types must arrive.
constexpr int kWakeupOrder[kWoken] = {2, 3, 0, 1};

constexpr uint16_t kQueryControllerInfo = 0x0101;
constexpr uint16_t kSetControllerId = 0x0102;
constexpr uint16_t kClearEvents = 0x0103;
constexpr uint16_t kQueryPortTable = 0x0201;
constexpr uint16_t kAtaPassThrough = 0x0203;
constexpr uint16_t kWriteVolumeData = 0x0204;
constexpr uint16_t kQueryRaidVolume = 0x0302;
constexpr uint16_t kCommitRaidConfig = 0x0304;
constexpr uint16_t kPassword = 0x0306;
constexpr uint16_t kVendorBlock = 0x0404;

// Five entries from reply byte 16 end at byte 416, well short of the checksum at 508.
constexpr size_t kPortEntrySize = 80;
constexpr size_t kMemberEntrySize = 32;
constexpr size_t kVendorBlockSize = 64;

// The checksum covers 127 four-byte words, bytes 0-507, and sits in the last word of the sector.
bool sealed(const uint8_t *sector)
{
    return Get32(sector + 508) == ComputeCrc32(sector, 127);
}

// Has to be the last write to a sector: changing any earlier byte afterwards makes the stored
// checksum stale.
void seal(uint8_t *sector)
{
    Put32(sector + 508, ComputeCrc32(sector, 127));
}

// ---- payloads -------------------------------------------------------------

void putControllerInfo(const Controller &c, uint8_t *p)
{
    // Offsets here count from the payload start, which RunCommand places at sector byte 12. Fields
    // that are not written stay zero from the earlier fill.
    const ControllerStatus &s = c.status;
    p[0] = s.statusByte;
    p[1] = s.modeBits;
    Put16(p + 2, s.statusWord);
    Put32(p + 4, s.capabilities);
    std::copy(s.block.begin(), s.block.end(), p + 20);
    p[164] = s.byte164;
    p[484] = c.events484;
    p[488] = c.events488;
    p[489] = c.events489;
    // Payload byte 494 is sector byte 506, so the id takes the last two bytes before the checksum.
    Put16(p + 494, c.id);
}

// A disk that dropped out of its volume also reads as an empty port, because holdsDisk needs both
// a disk and `present`.
void putPortEntry(const Port &port, uint8_t *e)
{
    if (!port.holdsDisk())
        return;  // an empty port reads as all zero
    const Disk &d = *port.disk;
    PutAtaString(e, d.model, kModelWidth);
    PutAtaString(e + 40, d.serial, kSerialWidth);
    Put32(e + 60, d.capacity);
    // Each area takes four bytes of which three are set: area 0 uses bytes 65-67, area 1 bytes
    // 69-71.
    for (int a = 0; a < 2; ++a) {
        e[65 + 4 * a] = port.areas[a].inUse;
        e[66 + 4 * a] = port.areas[a].raid;
        e[67 + 4 * a] = port.areas[a].member;
    }
    e[72] = port.state;
    e[74] = d.byte74;
    e[76] = d.backup ? 1 : 0;
    Put16(e + 78, d.remainder);
}

// Copies the stored values without deriving any, so state and rebuild fields must already be up to
// date. A volume whose `valid` is 0 is still written out; byte 68 tells the reader.
void putVolume(const Volume &v, uint8_t *p)
{
    PutAtaString(p + 4, v.name, kNameWidth);
    PutAtaString(p + 44, v.text, kTextWidth);
    Put32(p + 64, v.capacity);
    p[68] = v.valid;
    p[70] = v.state;
    p[84] = v.level;
    p[85] = static_cast<uint8_t>(v.members.size());
    Put16(p + 90, v.flags);
    p[92] = v.byte92;
    p[93] = v.rebuildTarget;
    Put32(p + 96, v.rebuildProgress);
    std::copy(v.password.begin(), v.password.end(), p + 124);
    p[132] = v.byte132;
    p[133] = v.byte133;
    // Member 4 starts at payload byte 288 and ends at 320. The cap keeps an overlong member list
    // from running on through the sector, though byte 85 still carries the full count.
    for (size_t m = 0; m < v.members.size() && m < kMaxMembers; ++m) {
        const Member &member = v.members[m];
        uint8_t *q = p + 160 + kMemberEntrySize * m;
        q[4] = member.status;
        q[8] = member.byte8;
        q[10] = member.area;
        q[11] = member.port;
        Put32(q + 12, member.start);
        Put32(q + 16, member.size);
    }
}

// ---- commands -------------------------------------------------------------

// ATA pass-through to the disk on a port: the reply carries the task file
// (with the device's status) at sector byte 12 and the data from byte 28.
void ataPassThrough(const Controller &c, const uint8_t *req, uint8_t *reply)
{
    constexpr uint8_t kStatusReady = 0x50;
    constexpr uint8_t kStatusError = 0x51;
    constexpr uint8_t kErrorAbort = 0x04;
    const uint8_t port = req[12];
    const uint8_t *taskFile = req + 16;
    const uint8_t features = taskFile[2];
    const uint8_t cylinderLow = taskFile[8];
    const uint8_t cylinderHigh = taskFile[10];
    const uint8_t command = taskFile[14];
    uint8_t *outFile = reply + 12;
    // Echoes the whole task file first, so that only the status and, on failure, the error
    // register need changing afterwards.
    std::memcpy(outFile, taskFile, 16);

    // The range test must come before the index, since the port is a raw request byte. A bad port,
    // an empty one and a dropped-out disk all end as null.
    const Disk *disk = port < kPorts && c.ports[port].holdsDisk() ? &*c.ports[port].disk : nullptr;
    // SMART commands count only with the 4F/C2 signature in the cylinder registers; the features
    // register then selects data or thresholds.
    const bool smart = command == 0xB0 && cylinderLow == 0x4F && cylinderHigh == 0xC2;
    std::optional<Sector> data;
    if (disk && smart && features == 0xD0)
        data = SmartDataSector(*disk);
    else if (disk && smart && features == 0xD1)
        data = SmartThresholdSector(*disk);
    else if (disk && command == 0xEC)
        data = BuildIdentify(disk->model, disk->serial, disk->sectors());

    // No disk and an unsupported command end alike, as an aborted ATA command. The request itself
    // is still answered: RunCommand seals and returns this reply.
    if (!data) {
        outFile[2] = kErrorAbort;
        outFile[14] = kStatusError;
        return;
    }
    // Only 480 bytes fit between the task file and the sector checksum, so the last 32 bytes of
    // the device's 512-byte sector are not passed on.
    outFile[14] = kStatusReady;
    std::memcpy(reply + 28, data->data(), 508 - 28);
}

// The vendor block's checksum: the sector checksum over bytes 4-63 taken as
// 15 words from the last to the first.
uint32_t vendorChecksum(const uint8_t *block)
{
    // Word 0 comes from bytes 60-63 and word 14 from bytes 4-7. Bytes 0-3 stay out because they
    // hold the result.
    uint8_t words[60];
    for (int i = 0; i < 15; ++i)
        std::memcpy(words + 4 * i, block + 60 - 4 * i, 4);
    return ComputeCrc32(words, 15);
}

// Direction 0 reads and 1 writes; both answer with the block now stored. False means the request
// gets no reply, and it is returned before any record is touched.
bool vendorBlock(Controller &c, const uint8_t *req, uint8_t *reply, bool *changed)
{
    const uint8_t direction = req[12];
    const uint8_t index = req[15];
    if (direction > 1 || req[13] != 1 || req[14] != 0x7D || (index != 0 && index != 64))
        return false;
    // A read leaves the records as they are: a block never written reads as zeros.
    auto stored = c.vendorBlocks.find(index);
    if (direction == 1) {
        std::array<uint8_t, kVendorBlockSize> block;
        std::memcpy(block.data(), req + 16, kVendorBlockSize);
        if (block[4] & 0x20)  // the writer asks for a checksum and leaves it to us
            Put32(block.data(), vendorChecksum(block.data()));
        *changed = stored == c.vendorBlocks.end() || block != stored->second;
        // Pointing `stored` at the new record makes the copy below return the block as kept,
        // including a checksum filled in here. That checksum also went into the comparison above,
        // so writing the same block twice reports no change.
        stored = c.vendorBlocks.insert_or_assign(index, block).first;
    }
    if (stored != c.vendorBlocks.end())
        std::memcpy(reply + 16, stored->second.data(), kVendorBlockSize);
    return true;
}

// Mode 1 is only recorded; mode 2 also sets the password of an existing, valid volume. Refusals
// return before the record is replaced, so they leave the controller as it was.
bool password(Controller &c, const uint8_t *req, bool *changed)
{
    const uint8_t raid = req[12];
    const uint8_t mode = req[13];
    if (mode != 1 && mode != 2)
        return false;
    if (mode == 2) {
        if (raid >= kVolumeSlots || !c.volumes[raid] || c.volumes[raid]->valid == 0)
            return false;
        std::copy(req + 80, req + 88, c.volumes[raid]->password.begin());
    }
    c.lastPasswordRecord.assign(req + 12, req + 88);
    *changed = true;
    return true;
}

bool clearEvents(Controller &c)
{
    // Read before the bytes are zeroed, so clearing an already clear controller does not count as
    // a change.
    const bool any = c.events484 || c.events488 || c.events489;
    c.events484 = c.events488 = c.events489 = 0;
    return any;
}

}  // namespace

int WakeupType(const uint8_t *s)
{
    if (Get32(s) != guard::kWakeupSignature)
        return -1;
    int type = -1;
    for (int t = 0; t < 4; ++t)
        if (Get32(s + 4) == guard::kWakeupWords[t])
            type = t;
    if (type < 0)
        return -1;
    for (size_t k = 8; k < 16; ++k)
        if (s[k] != 0)
            return -1;
    // Each byte must equal the low byte of its own offset: byte 255 is 0xFF, byte 256 is 0 and
    // byte 300 is 0x2C.
    for (size_t k = 16; k < 504; ++k)
        if (s[k] != static_cast<uint8_t>(k))
            return -1;
    // Adds the first word of every eight bytes, 63 words in all. The word at 504 must bring the
    // total to zero modulo 2^32. The type word at byte 4 is not in this sum, only under the
    // checksum.
    uint32_t sum = 0;
    for (size_t at = 0; at < 504; at += 8)
        sum += Get32(s + at);
    if (Get32(s + 504) != 0u - sum || !sealed(s))
        return -1;
    return type;
}

int NextHandshakeStage(int stage, const uint8_t *sector)
{
    // Also keeps the index into kWakeupOrder within its four entries.
    if (stage >= kWoken)
        return kWoken;
    const int type = WakeupType(sector);
    if (type == kWakeupOrder[stage])
        return stage + 1;
    // A type 2 sector out of turn starts a new sequence rather than being lost. At stage 2 type 0
    // is due: type 2 gives stage 1, while type 1 or a malformed sector gives 0.
    return type == kWakeupOrder[0] ? 1 : 0;
}

bool IsRecordQuery(const uint8_t *request)
{
    const uint16_t word = static_cast<uint16_t>((request[9] << 8) | request[10]);
    return word == kQueryPortTable || word == kQueryRaidVolume;
}

bool IsValidRequest(const uint8_t *s)
{
    const uint32_t signature = Get32(s);
    if (signature != guard::kRequestSignature && signature != guard::kWakeupSignature)
        return false;
    const uint16_t word = static_cast<uint16_t>((s[9] << 8) | s[10]);
    // The controller information query must end in 0, every other command word in 10. Unknown
    // words pass here and are turned down by RunCommand.
    const uint16_t trailer = word == kQueryControllerInfo ? 0 : 10;
    return s[8] == 0 && s[11] == 0xFF && Get16(s + 506) == trailer && sealed(s);
}

// Returning early leaves `replied` false, and `reply` is then not a finished sector: it is
// unsealed, or untouched if the controller does not exist.
CommandOutcome RunCommand(RigState &rig, int controller, const uint8_t *req, Sector &reply, bool refuseConfiguration)
{
    CommandOutcome out;
    Controller *c = rig.controller(controller);
    if (!c)
        return out;
    reply.fill(0);
    uint8_t *r = reply.data();
    const uint16_t word = static_cast<uint16_t>((req[9] << 8) | req[10]);
    switch (word) {
    case kQueryControllerInfo:
        putControllerInfo(*c, r + 12);
        break;
    case kSetControllerId: {
        const uint16_t id = Get16(req + 12);
        out.changed = id != c->id;
        c->id = id;
        break;
    }
    case kClearEvents:
        out.changed = clearEvents(*c);
        break;
    case kQueryPortTable:
        for (int p = 0; p < kPorts; ++p)
            putPortEntry(c->ports[p], r + 16 + kPortEntrySize * p);
        break;
    case kAtaPassThrough:
        ataPassThrough(*c, req, r);
        break;
    // Only records the data; no volume or disk changes, yet it counts as a change even when the
    // bytes are the same.
    case kWriteVolumeData: {
        VolumeData data;
        data.port = req[12];
        data.area = req[13];
        std::copy(req + 16, req + 48, data.data.begin());
        c->lastVolumeData = data;
        out.changed = true;
        break;
    }
    case kQueryRaidVolume: {
        // A slot number of 5 or more gets no reply, whereas an empty slot gets a valid reply with
        // a zero payload.
        const uint8_t raid = req[12];
        if (raid >= kVolumeSlots)
            return out;
        if (c->volumes[raid])
            putVolume(*c->volumes[raid], r + 12);
        break;
    }
    case kCommitRaidConfig:
        // The table is recorded before it is judged, so a refused or unacceptable one still sets
        // `changed` and is answered. Only `reconfigured` tells whether the volumes were replaced.
        c->lastConfigTable.assign(req + 16, req + 496);
        out.changed = true;
        out.reconfigured = !refuseConfiguration && ApplyConfiguration(rig, *c, req + 16, nullptr, &out.kept);
        break;
    case kPassword:
        if (!password(*c, req, &out.changed))
            return out;
        break;
    case kVendorBlock:
        if (!vendorBlock(*c, req, r, &out.changed))
            return out;
        break;
    default:
        return out;
    }
    // The payloads start at byte 12 or later, so the header can be filled in after them.
    r[0] = c->status.replyStatus;
    std::memcpy(r + 4, req + 4, 4);  // the tag
    r[9] = req[9];
    r[10] = req[10];
    r[11] = 0;  // answered
    seal(r);
    out.replied = true;
    return out;
}

}  // namespace emu
