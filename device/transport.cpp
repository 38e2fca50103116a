/*
 * Carries commands to the controller's firmware by writing a 512-byte request to one sector and
 * reading the reply back from the same place. The sector is found from the partition table first;
 * SendCommand then lays out the request, seals it with a checksum and polls for an answer that
 * matches the tag and command. The tag counter, signature and last status are shared by the whole
 * process, so an exchange runs under the device-layer lock.
 */
#include "transport.h"

#include "bytes.h"
#include "checksum.h"
#include "devicelock.h"
#include "guards.h"

#include <atomic>
#include <cstring>

namespace {

// Process-wide transport state. Every access happens under the device-layer
// lock; the atomics only keep stray readers well defined.
std::atomic<uint32_t> tagCounter{1};
std::atomic<uint32_t> requestSignature{guard::kWakeupSignature};
std::atomic<uint32_t> lastReplyStatus{0};

constexpr uint16_t kTrailerWord = 10;

// Has to run last: changing an earlier byte afterwards leaves the stored checksum stale.
void sealSector(uint8_t *sector)
{
    PutLe32(sector + 508, ComputeCrc32(sector, 127));
}

// Places the command block's parameters in the request sector.
void placeParameters(uint8_t *req, const uint8_t *block, size_t n)
{
    const uint16_t word = static_cast<uint16_t>((block[0] << 8) | block[1]);
    const uint8_t *params = block + 2;
    const size_t count = n > 2 ? n - 2 : 0;
    // Copies parameters from index `from` on to request byte `at`. The early return also keeps
    // `count - from` from wrapping below zero.
    auto copyTo = [&](size_t at, size_t from) {
        if (from >= count)
            return;
        size_t len = count - from;
        if (at + len > 506)
            len = 506 - at;  // never into the trailer or the checksum
        std::memcpy(req + at, params + from, len);
    };
    switch (word) {
    case CMD_SET_CONTROLLER_ID:
    case CMD_PASSWORD:
        copyTo(12, 0);
        break;
    case CMD_ATA_PASS_THROUGH:
    case CMD_VENDOR_BLOCK:
        std::memcpy(req + 12, params, count < 4 ? count : 4);
        copyTo(16, 4);
        break;
    case CMD_WRITE_VOLUME_DATA:
        // Two parameters go to bytes 12-13 and the rest start at 16, leaving 14-15 zero: of ten,
        // numbers 2-9 land at 16-23.
        std::memcpy(req + 12, params, count < 2 ? count : 2);
        copyTo(16, 2);
        break;
    case CMD_QUERY_RAID_VOLUME:
        if (count > 0)
            req[12] = params[0];
        copyTo(16, 0);
        break;
    case CMD_COMMIT_RAID_CONFIG:
        req[12] = 0;
        copyTo(16, 0);
        break;
    default:
        copyTo(16, 0);
        break;
    }
}

}  // namespace

bool WriteSector(DriveHandle drive, uint64_t offset, const void *buffer, size_t length)
{
    if (!drive || !buffer || offset < kLowestWritableOffset)
        return false;
    return drive->write(offset, buffer, length);
}

bool ReadSector(DriveHandle drive, uint64_t offset, void *buffer, size_t length)
{
    if (!drive || !buffer)
        return false;
    return drive->read(offset, buffer, length);
}

bool LocateCommandSector(DriveHandle drive, uint32_t *lba)
{
    uint8_t sector[kSectorSize];
    if (!ReadSector(drive, 0, sector, sizeof sector))
        return false;
    // Low byte of the first MBR partition's start LBA. A start of 63 gives command sector 62; 2048
    // has low byte 0 and takes the default.
    uint32_t v = sector[454];
    const bool protective = sector[446] == 0 && sector[450] == 0xEE && v == 1;
    // A protective MBR means GPT, so the start comes from the first entry in sector 2. Sector 1's
    // contents are not used, yet failing to read it fails the lookup.
    if (protective) {
        uint8_t entries[kSectorSize];
        if (!ReadSector(drive, 1 * kSectorSize, sector, sizeof sector) ||
            !ReadSector(drive, 2 * kSectorSize, entries, sizeof entries))
            return false;
        v = entries[32];
    }
    *lba = v >= 2 ? v - 1 : kDefaultCommandLba;
    return true;
}

uint32_t FindCommandSector(DriveHandle drive)
{
    uint32_t lba = kDefaultCommandLba;
    return LocateCommandSector(drive, &lba) ? lba : kDefaultCommandLba;
}

void BuildWakeupSector(uint8_t *sector, int type)
{
    std::memset(sector, 0, kSectorSize);
    PutLe32(sector + 0, guard::kWakeupSignature);
    PutLe32(sector + 4, guard::kWakeupWords[type & 3]);
    for (size_t k = 16; k < 504; ++k)
        sector[k] = static_cast<uint8_t>(k);
    // Adds every second 32-bit word (0, 8, ... 504). Word 504 is still zero here, so storing the
    // negated sum there makes the total 0. The checksum at 508 is outside these words.
    uint32_t sum = 0;
    for (size_t at = 0; at <= 504; at += 8)
        sum += GetLe32(sector + at);
    PutLe32(sector + 504, 0u - sum);
    sealSector(sector);
}

void WriteWakeupSector(DriveHandle drive, uint64_t offset, int type)
{
    uint8_t sector[kSectorSize];
    BuildWakeupSector(sector, type);
    (void)WriteSector(drive, offset, sector, sizeof sector);
}

bool SendCommand(DriveHandle drive, uint64_t offset, uint32_t tag, const uint8_t *block,
                 size_t blockLength, uint8_t *reply, size_t replyLength)
{
    if (!drive || !block || blockLength < 2)
        return false;
    DeviceLayerLock hold;
    const uint32_t next = tagCounter.load();
    // Tags wrap from 65535 to 1, skipping 0. The counter moves on even if the write below fails;
    // the request carries the caller's `tag`.
    tagCounter.store(next >= 65535 ? 1 : next + 1);

    const uint8_t group = block[0];
    const uint8_t code = block[1];
    const uint16_t word = static_cast<uint16_t>((group << 8) | code);

    uint8_t request[kSectorSize] = {};
    PutLe32(request + 0, requestSignature.load());
    PutLe32(request + 4, tag);
    request[8] = 0;
    request[9] = group;
    request[10] = code;
    // An accepted reply has 0 here, so reading back our own unanswered request is not taken for
    // one.
    request[11] = 0xFF;
    placeParameters(request, block, blockLength);
    PutLe16(request + 506, word == CMD_QUERY_CONTROLLER_INFO ? 0 : kTrailerWord);
    sealSector(request);

    if (!WriteSector(drive, offset, request, sizeof request))
        return false;
    if (word == CMD_COMMIT_RAID_CONFIG)
        return true;

    const bool shortPayload = word == CMD_QUERY_PORT_TABLE || word == CMD_VENDOR_BLOCK;
    for (int attempt = 0; attempt < 3; ++attempt) {
        uint8_t answer[kSectorSize] = {};
        if (ReadSector(drive, offset, answer, sizeof answer)) {
            // Cleared before the match is checked: a rejected answer leaves zeros, while three
            // failed reads leave the caller's bytes untouched.
            if (reply)
                std::memset(reply, 0, replyLength);
            lastReplyStatus.store(answer[0]);
            const bool accepted = GetLe32(answer + 4) == tag && answer[8] == 0 &&
                                  answer[9] == group && answer[10] == code && answer[11] == 0;
            if (accepted) {
                if (reply) {
                    // Both payloads run to the sector's end (16 + 496 = 12 + 500 = 512). In a
                    // 500-byte buffer the short one leaves the last four bytes zero.
                    const size_t from = shortPayload ? 16 : 12;
                    size_t len = shortPayload ? 496 : 500;
                    if (len > replyLength)
                        len = replyLength;
                    std::memcpy(reply, answer + from, len);
                }
                return true;
            }
        }
        DeviceSleepMs(10);
    }
    return false;
}

void SetRequestSignature(uint32_t signature)
{
    requestSignature.store(signature);
}

uint32_t RequestSignature()
{
    return requestSignature.load();
}

uint32_t CurrentTag()
{
    return tagCounter.load();
}

uint32_t LastReplyStatus()
{
    return lastReplyStatus.load();
}

bool SendCommandAt(DriveHandle drive, uint32_t lba, const uint8_t *block, size_t blockLength,
                   uint8_t *reply, size_t replyLength)
{
    // Held from reading the tag through the exchange, so no other thread sends with the same tag.
    // SendCommand takes the lock again, so it must be re-entrant.
    DeviceLayerLock hold;
    return SendCommand(drive, static_cast<uint64_t>(lba) * kSectorSize, CurrentTag(), block,
                       blockLength, reply, replyLength);
}
