/*
 * Sends the password commands of a volume and reads and writes the controller's vendor block, with
 * the device-layer lock held over each exchange. Both password calls fill one record layout in
 * sendPasswordRecord, where a mode byte tells set from verify. The vendor block calls open the
 * slot through openForVendorBlock, then trade 64-byte blocks with AccessVendorBlock. A set or
 * write that reports failure is read back before the caller is told it failed.
 */
#include "password.h"

#include "bytes.h"
#include "checksum.h"
#include "devicelock.h"
#include "devicestate.h"
#include "queries.h"
#include "transport.h"

#include <cstring>

namespace {

constexpr uint8_t kModeVerify = 1;
constexpr uint8_t kModeSet = 2;

// Record layout: byte 0 the volume, byte 1 the mode, bytes 4-67 the verify data, bytes 68-75 the
// password. A null pointer leaves its part zero, so each mode sends only its own part.
bool sendPasswordRecord(int controller, int raidIndex, uint8_t mode, const uint8_t *data64, const uint8_t *password)
{
    if (controller < 0 || controller >= kMaxControllers)
        return false;
    uint8_t record[kPasswordRecordSize] = {};
    record[0] = static_cast<uint8_t>(raidIndex);
    record[1] = mode;
    if (data64)
        std::memcpy(record + 4, data64, 64);
    if (password)
        std::memcpy(record + 68, password, 8);
    DeviceLayerLock hold;
    uint32_t lba = 0;
    auto drive = OpenControllerSlot(controller, &lba);
    if (!drive)
        return false;
    return SendPasswordCommand(drive.get(), lba, CurrentTag(), record);
}

// Opens the controller's drive for the vendor block, with up to five tries.
SlotDrive openForVendorBlock(int controller, uint32_t *lba)
{
    if (controller < 0 || controller >= kMaxControllers)
        return SlotDrive();
    // Only a slot that does not open is tried again. The fifth failure sleeps too, so giving up
    // takes five waits of 500 ms, 2.5 s in all, with the caller's lock held.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (auto drive = OpenControllerSlot(controller, lba)) {
            // An LBA of 10 or less ends the tries at once: 10 is refused, 11 accepted.
            if (*lba > 10)
                return drive;
            return SlotDrive();
        }
        DeviceSleepMs(500);
    }
    return SlotDrive();
}

constexpr uint8_t kChecksumPresent = 0x20;
constexpr uint8_t kKindBit = 0x10;

// Whether vendor block `index` now holds what `written` asked for: a write
// whose reply was lost may still have been carried out.
bool vendorBlockHolds(DriveHandle drive, uint32_t lba, uint8_t index, const uint8_t written[kVendorBlockSize])
{
    uint8_t block[kVendorBlockSize] = {};
    if (!AccessVendorBlock(drive, lba, CurrentTag(), 0, index, block))
        return false;
    // Flags, signature and data are compared. Bytes 0-3 are left out: the writer sends them as
    // zero, while a reader takes them as the checksum.
    return block[4] == written[4] && std::memcmp(block + 28, written + 28, 4) == 0 &&
           std::memcmp(block + 32, written + 32, 32) == 0;
}

}  // namespace

uint32_t VendorBlockChecksum(const uint8_t block[64])
{
    // The fifteen words of bytes 4-63, the last one first.
    uint8_t reversed[60];
    // w = 0 takes bytes 60-63 and w = 14 takes bytes 4-7; the bytes inside a word keep their
    // order. The stored sum in bytes 0-3 stays out of its own calculation.
    for (int w = 0; w < 15; ++w)
        std::memcpy(reversed + 4 * w, block + 60 - 4 * w, 4);
    return ComputeCrc32(reversed, 15);
}

bool SetPassword(int controllerIndex, int raidIndex, const uint8_t password[8])
{
    if (!password)
        return false;  // never send (and so set) a password nobody gave
    // Held over both the set and the read-back, so no other device-layer operation can change the
    // volume in between; the calls below take the lock again inside it.
    DeviceLayerLock hold;
    if (sendPasswordRecord(controllerIndex, raidIndex, kModeSet, nullptr, password))
        return true;
    // The controller may have taken the password and only its reply been
    // lost: the volume's record tells.
    RAID_PORT raid{};
    return GetRaidInfo(controllerIndex, raidIndex, &raid) && std::memcmp(raid.password, password, 8) == 0;
}

bool VerifyPassword(int controllerIndex, int raidIndex, const uint8_t *source)
{
    if (!source)
        return false;
    // `source` must be at least 72 bytes long: 8 skipped, then 64 sent.
    return sendPasswordRecord(controllerIndex, raidIndex, kModeVerify, source + 8, nullptr);
}

bool ReadVendorBlock(int controllerIndex, VENDOR_RESULT *result)
{
    DeviceLayerLock hold;
    uint32_t lba = 0;
    auto drive = openForVendorBlock(controllerIndex, &lba);
    if (!drive)
        return false;
    // A drive that cannot be opened leaves `result` as it was; from here on a failed read leaves
    // it zeroed.
    uint8_t block[kVendorBlockSize] = {};
    *result = VENDOR_RESULT{};
    DeviceSleepMs(200);
    if (!AccessVendorBlock(drive.get(), lba, CurrentTag(), 0, 0, block))
        return false;
    drive.reset();
    const uint8_t flags = block[4];
    // Without the flag the answer is 0 even if the sum happens to match. A bad sum or a foreign
    // signature is reported in the result, and the call still returns true.
    result->checksumValid = (flags & kChecksumPresent) && GetLe32(block) == VendorBlockChecksum(block) ? 1 : 0;
    result->kind = (flags & kKindBit) ? 1 : 2;
    result->signatureMatches = GetLe32(block + 28) == RequestSignature() ? 1 : 0;
    std::memcpy(result->data, block + 32, 32);
    return true;
}

bool WriteVendorBlock(int controllerIndex, const VENDOR_RESULT *record)
{
    DeviceLayerLock hold;
    uint32_t lba = 0;
    auto drive = openForVendorBlock(controllerIndex, &lba);
    if (!drive)
        return false;
    // Any kind other than 1 is written with the bit clear and so reads back as 2. Kind 1 gives
    // flags 0x32 and 0x72 below, the others 0x22 and 0x62.
    const uint8_t kind = record->kind == 1 ? kKindBit : 0;
    const struct {
        uint8_t index, flags;
    } writes[] = {{0, static_cast<uint8_t>(0x22 | kind)}, {64, static_cast<uint8_t>(0x62 | kind)}};
    // Index 0 is written before index 64, so a false return may leave the first block already
    // changed.
    for (const auto &w : writes) {
        uint8_t block[kVendorBlockSize] = {};
        block[4] = w.flags;
        PutLe32(block + 28, RequestSignature());
        std::memcpy(block + 32, record->data, 32);
        // AccessVendorBlock changes `block` only when it succeeds, so after a failure it still
        // holds what was asked for and can serve as the pattern for the read-back.
        if (!AccessVendorBlock(drive.get(), lba, CurrentTag(), 1, w.index, block) &&
            !vendorBlockHolds(drive.get(), lba, w.index, block))
            return false;
        DeviceSleepMs(200);
    }
    return true;
}
