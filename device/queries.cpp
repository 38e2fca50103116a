/*
 * Builds the controller's command blocks, sends them through a drive's command sector and decodes
 * the replies into the records callers see. The Get functions go through onSlot, which takes the
 * lock, opens the slot and runs a query on it. The functions that are handed a drive take no lock
 * here and rely on their caller for it. Replies land in a 512-byte local buffer and are copied or
 * decoded only after the exchange succeeded, so a failed query leaves the caller's output alone.
 */
#include "queries.h"

#include "bytes.h"
#include "devicelock.h"
#include "devicestate.h"

#include <cstring>

namespace {

// The LBA is widened before it is multiplied: with 512-byte sectors, LBA 8388608 is byte offset
// 4294967296, which no longer fits in 32 bits.
bool sendBlock(DriveHandle drive, uint32_t lba, uint32_t tag, const uint8_t *block, size_t n,
               uint8_t reply[512])
{
    return SendCommand(drive, static_cast<uint64_t>(lba) * kSectorSize, tag, block, n, reply, 512);
}

// Runs `query` on the drive of controller slot `controller` under the
// device-layer lock; false when the slot cannot be opened or has no LBA.
template <typename Query>
bool onSlot(int controller, Query query)
{
    // Checked before the query runs, because GetControllerInfo's query indexes the controller
    // table with this number.
    if (controller < 0 || controller >= kMaxControllers)
        return false;
    DeviceLayerLock hold;
    uint32_t lba = 0;
    auto drive = OpenControllerSlot(controller, &lba);
    // Without an LBA there is nowhere to send a command. The slot is not dropped on this path,
    // only after a query that failed.
    if (!drive || lba == 0)
        return false;
    if (query(drive.get(), lba))
        return true;
    DropSlotDrive(controller);  // opened again, and checked, at the next use
    return false;
}

}  // namespace

uint16_t PayloadControllerId(const uint8_t *info)
{
    return GetLe16(info + kControllerIdAt);
}

bool PayloadHasChangeEvents(const uint8_t *info)
{
    // Only the low six bits of the first byte and the low five of the second count: 0x40 in the
    // first alone gives false.
    return (info[kChangeEventsA] & 0x3F) || (info[kChangeEventsB] & 0x1F);
}

bool PayloadHasProgressEvents(const uint8_t *info)
{
    // Any of the low five bits makes this true: 0x10 does, 0xE0 does not.
    return info[kProgressEvents] & 0x1F;
}

// This query and the two after it share one form: group, code and any argument go out, and the
// start of the reply is kept. `out` is written only on success.
bool QueryControllerInfo(DriveHandle drive, uint32_t lba, uint32_t tag, uint8_t out[kControllerInfoPayload])
{
    const uint8_t block[2] = {CommandGroup(CMD_QUERY_CONTROLLER_INFO), CommandCode(CMD_QUERY_CONTROLLER_INFO)};
    uint8_t reply[512];
    if (!sendBlock(drive, lba, tag, block, sizeof block, reply))
        return false;
    std::memcpy(out, reply, kControllerInfoPayload);
    return true;
}

bool QueryPortTable(DriveHandle drive, uint32_t lba, uint32_t tag, uint8_t out[kPortTablePayload])
{
    const uint8_t block[2] = {CommandGroup(CMD_QUERY_PORT_TABLE), CommandCode(CMD_QUERY_PORT_TABLE)};
    uint8_t reply[512];
    if (!sendBlock(drive, lba, tag, block, sizeof block, reply))
        return false;
    std::memcpy(out, reply, kPortTablePayload);
    return true;
}

bool QueryRaidVolume(DriveHandle drive, uint32_t lba, uint32_t tag, uint8_t raidIndex, uint8_t out[kVolumePayload])
{
    const uint8_t block[3] = {CommandGroup(CMD_QUERY_RAID_VOLUME), CommandCode(CMD_QUERY_RAID_VOLUME), raidIndex};
    uint8_t reply[512];
    if (!sendBlock(drive, lba, tag, block, sizeof block, reply))
        return false;
    std::memcpy(out, reply, kVolumePayload);
    return true;
}

// `buffer` goes both ways: it carries the task file and data out, and on success the reply
// replaces all of it. A caller that sends a second command must fill it again.
bool AtaPassThrough(DriveHandle drive, uint32_t lba, uint32_t tag, uint8_t buffer[kAtaBufferSize], uint8_t port,
                    uint8_t control1, uint8_t control2, uint8_t control3)
{
    uint8_t block[6 + kAtaBufferSize];
    block[0] = CommandGroup(CMD_ATA_PASS_THROUGH);
    block[1] = CommandCode(CMD_ATA_PASS_THROUGH);
    block[2] = port;
    block[3] = control1;
    block[4] = control2;
    block[5] = control3;
    std::memcpy(block + 6, buffer, kAtaBufferSize);
    uint8_t reply[512];
    if (!sendBlock(drive, lba, tag, block, sizeof block, reply))
        return false;
    std::memcpy(buffer, reply, kAtaBufferSize);
    return true;
}

// The reply's contents are not looked at; the result is that of the exchange itself.
bool SendPasswordCommand(DriveHandle drive, uint32_t lba, uint32_t tag, const uint8_t record[kPasswordRecordSize])
{
    uint8_t block[2 + kPasswordRecordSize];
    block[0] = CommandGroup(CMD_PASSWORD);
    block[1] = CommandCode(CMD_PASSWORD);
    std::memcpy(block + 2, record, kPasswordRecordSize);
    uint8_t reply[512];
    return sendBlock(drive, lba, tag, block, sizeof block, reply);
}

// The callers pass mode 0 to read and 1 to write. In both modes a successful reply overwrites
// `block64`, and a failure leaves it untouched, which WriteVendorBlock's read-back depends on.
bool AccessVendorBlock(DriveHandle drive, uint32_t lba, uint32_t tag, uint8_t mode, uint8_t index,
                       uint8_t block64[kVendorBlockSize])
{
    uint8_t block[6 + kVendorBlockSize];
    block[0] = CommandGroup(CMD_VENDOR_BLOCK);
    block[1] = CommandCode(CMD_VENDOR_BLOCK);
    block[2] = mode;
    block[3] = 1;
    block[4] = 0x7D;
    block[5] = index;
    std::memcpy(block + 6, block64, kVendorBlockSize);
    uint8_t reply[512];
    if (!sendBlock(drive, lba, tag, block, sizeof block, reply))
        return false;
    std::memcpy(block64, reply, kVendorBlockSize);
    return true;
}

void DecodePortEntry(const uint8_t e[kPortEntrySize], DISK_INFO *out)
{
    // Built in a zeroed local, so a field not decoded here comes out as zero rather than as the
    // caller's old value.
    DISK_INFO d{};
    std::memcpy(d.model, e + 0, 40);
    std::memcpy(d.serial, e + 40, 20);
    d.backupFlag = e[76] & 1;
    d.capacity = GetLe32(e + 60);
    d.capacityRemainder = GetLe16(e + 78);
    d.diskState = e[72];
    d.portByte74 = e[74];
    // Two groups of the same form, one for each area of the disk: bytes 65-67 for the first, 69-71
    // for the second.
    d.area1InUse = e[65];
    d.area1RaidIndex = e[66];
    d.area1MemberIndex = e[67];
    d.area2InUse = e[69];
    d.area2RaidIndex = e[70];
    d.area2MemberIndex = e[71];
    *out = d;
}

void DecodeVolume(const uint8_t p[kVolumePayload], RAID_PORT *out)
{
    RAID_PORT r{};
    std::memcpy(r.name, p + 4, 40);
    std::memcpy(r.text, p + 44, 20);
    r.volumeFlag = p[90] & 1;
    r.capacity = GetLe32(p + 64);
    r.valid = p[68];
    r.state = p[70];
    // A rebuild counts as a backup only when both bits are set in byte 90: 0xA0 turns the state
    // into backup, 0x20 or 0x80 alone leaves it rebuilding.
    if (r.state == RAID_STATE_REBUILDING && (p[90] & 0x20) && (p[90] & 0x80))
        r.state = RAID_STATE_BACKUP;
    r.level = p[84];
    // These are the eight bytes SetPassword compares when the reply to its command was lost.
    std::memcpy(r.password, p + 124, 8);
    r.volumeByte92 = p[92];
    r.rebuildTarget = p[93];
    r.rebuildProgress = GetLe32(p + 96);
    r.memberCount = p[85];
    for (int m = 0; m < kMembers; ++m) {
        // Member entries are 32 bytes each from byte 160: member 2 starts at 224, so its port is
        // byte 235 and its size bytes 240-243.
        const uint8_t *q = p + 160 + 32 * m;
        RAID_MEMBER &member = r.members[m];
        member.status = q[4];
        member.entryByte8 = q[8];
        member.area = q[10];
        member.port = q[11];
        member.start = GetLe32(q + 12);
        member.size = GetLe32(q + 16);
    }
    r.volumeByte132Is4 = p[132] == 4 ? 1 : 0;
    r.volumeByte133 = p[133];
    *out = r;
}

// Unlike the two decoders above, this one writes straight into the caller's record, so a field it
// does not set keeps its old value.
void DecodeControllerStatus(const uint8_t P[kControllerInfoPayload], uint32_t lastReply, CONTROLLER_STATUS *s)
{
    s->capabilityFlags = 0;  // from this reply alone, whatever the record held
    s->statusWord = GetLe16(P + 2);
    // Bit 1 wins over bit 0: a byte of 3 gives mode 2.
    s->mode = (P[1] & 2) ? 2 : (P[1] & 1) ? 1 : 0;
    s->statusByte = P[0];
    const uint32_t caps = GetLe32(P + 4);
    // The first five bits move down by four places and the last two by six. For example, 0x890
    // holds 0x10, 0x80 and 0x800, which become 0x01, 0x08 and 0x20, so the flags are 0x29. Bits
    // not in the table are dropped.
    static const struct {
        uint32_t from;
        uint8_t to;
    } capabilityBits[] = {{0x10, 0x01},  {0x20, 0x02},  {0x40, 0x04},   {0x80, 0x08},
                          {0x100, 0x10}, {0x800, 0x20}, {0x1000, 0x40}};
    for (const auto &bit : capabilityBits)
        if (caps & bit.from)
            s->capabilityFlags |= bit.to;
    s->lastReplyStatus = lastReply;
    std::memcpy(s->statusBlock, P + 20, 64);
}

// Every reply is fetched before anything is decoded, so a query that fails midway leaves `record`
// unchanged. Only the ports, the volumes and recordFlag are set; the identity fields are the
// caller's to fill.
bool ReadControllerRecord(DriveHandle drive, uint32_t lba, CONTROLLER_INFO *record)
{
    uint8_t ports[kPortTablePayload];
    uint8_t volumes[kRaids][kVolumePayload];
    uint8_t info[kControllerInfoPayload];
    if (!QueryPortTable(drive, lba, CurrentTag(), ports))
        return false;
    for (int r = 0; r < kRaids; ++r)
        if (!QueryRaidVolume(drive, lba, CurrentTag(), static_cast<uint8_t>(r), volumes[r]))
            return false;
    if (!QueryControllerInfo(drive, lba, CurrentTag(), info))
        return false;
    for (int p = 0; p < kPorts; ++p)
        DecodePortEntry(ports + p * kPortEntrySize, &record->ports[p]);
    for (int r = 0; r < kRaids; ++r)
        DecodeVolume(volumes[r], &record->raids[r]);
    record->recordFlag = info[164] == 32 ? 1 : 0;
    return true;
}

bool GetControllerInfo(int controller, CONTROLLER_INFO *out)
{
    return onSlot(controller, [&](DriveHandle drive, uint32_t lba) {
        CONTROLLER_INFO record{};
        // The id and path come from the slot's stored state, not from the drive, and are read here
        // because the lock is held inside the query.
        const CONTROLLER_INFO &slot = DeviceState().controllers[controller];
        record.controllerId = slot.controllerId;
        record.marker = 0xFF;
        std::memcpy(record.devicePath, slot.devicePath, sizeof record.devicePath);
        if (!ReadControllerRecord(drive, lba, &record))
            return false;
        *out = record;
        return true;
    });
}

bool GetPortInfo(int controller, int port, DISK_INFO *out)
{
    if (port < 0 || port >= kPorts)
        return false;
    return onSlot(controller, [&](DriveHandle drive, uint32_t lba) {
        uint8_t ports[kPortTablePayload];
        // The table comes only as a whole, so one port costs the same exchange as all of them.
        if (!QueryPortTable(drive, lba, CurrentTag(), ports))
            return false;
        DecodePortEntry(ports + port * kPortEntrySize, out);
        return true;
    });
}

bool GetRaidInfo(int controller, int raid, RAID_PORT *out)
{
    if (raid < 0 || raid >= kRaids)
        return false;
    return onSlot(controller, [&](DriveHandle drive, uint32_t lba) {
        uint8_t volume[kVolumePayload];
        if (!QueryRaidVolume(drive, lba, CurrentTag(), static_cast<uint8_t>(raid), volume))
            return false;
        DecodeVolume(volume, out);
        return true;
    });
}

namespace {

// A SMART command's buffer: the ATA task file (eight 16-bit registers) and data space.
void smartTaskFile(uint8_t buffer[kAtaBufferSize], uint8_t feature)
{
    // Clearing the whole buffer keeps the reply to an earlier command from going out as data with
    // the next one.
    std::memset(buffer, 0, kAtaBufferSize);
    PutLe16(buffer + 2, feature);  // features
    // ATA requires 0x4F and 0xC2 in the cylinder registers for a SMART command; a drive aborts it
    // without them.
    PutLe16(buffer + 8, 0x4F);     // cylinder low
    PutLe16(buffer + 10, 0xC2);    // cylinder high
    PutLe16(buffer + 12, 0xA0);    // drive/head
    PutLe16(buffer + 14, 0xB0);    // command: SMART
}

constexpr uint8_t kSmartReadData = 0xD0;
constexpr uint8_t kSmartReadThresholds = 0xD1;
constexpr size_t kSmartDataKept = 362;  // revision and 30 entries of 12 bytes

}  // namespace

bool GetSmartData(int controller, int port, SMART_ATTRIBUTE out[kSmartAttributes])
{
    return onSlot(controller, [&](DriveHandle drive, uint32_t lba) {
        uint8_t buffer[kAtaBufferSize];
        smartTaskFile(buffer, kSmartReadData);
        if (!AtaPassThrough(drive, lba, CurrentTag(), buffer, static_cast<uint8_t>(port), 2, 0, 200))
            return false;
        // Copied out now, because the threshold command reuses `buffer` and its reply replaces
        // these values. The data space starts at byte 16, after the eight registers.
        uint8_t data[kSmartDataKept];
        std::memcpy(data, buffer + 16, sizeof data);

        smartTaskFile(buffer, kSmartReadThresholds);
        if (!AtaPassThrough(drive, lba, CurrentTag(), buffer, static_cast<uint8_t>(port), 2, 0, 200))
            return false;
        const uint8_t *thresholds = buffer + 16;

        // `out` is filled only once both replies are in, so a failed threshold read leaves it
        // untouched.
        for (int i = 0; i < kSmartAttributes; ++i) {
            // Entries follow the two-byte revision: entry 1 starts at byte 14, and entry 29 takes
            // bytes 350-361, the last ones kept.
            const uint8_t *e = data + 2 + 12 * i;
            SMART_ATTRIBUTE a{};
            a.id = e[0];
            a.flags = GetLe16(e + 1);
            a.current = e[3];
            a.worst = e[4];
            // The raw value is six bytes long: the low four go here, the high two into rawHigh.
            a.rawLow = GetLe32(e + 5);
            a.rawHigh = GetLe16(e + 9);
            // Threshold entries are also 12 bytes after a two-byte revision, with the id first and
            // the limit next: entry 0's limit is byte 3, entry 1's byte 15. The two tables are
            // paired by position.
            a.threshold = thresholds[3 + 12 * i];
            out[i] = a;
        }
        return true;
    });
}

bool GetControllerStatus(int controller, CONTROLLER_STATUS *status)
{
    return onSlot(controller, [&](DriveHandle drive, uint32_t lba) {
        uint8_t info[kControllerInfoPayload];
        if (!QueryControllerInfo(drive, lba, CurrentTag(), info))
            return false;
        // The reply status is read right after its query and under the same lock, so that another
        // operation's exchange cannot come between the two.
        DecodeControllerStatus(info, LastReplyStatus(), status);
        return true;
    });
}
