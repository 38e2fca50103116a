// The setup password of a volume and the controller's vendor block.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct VENDOR_RESULT {
    uint8_t checksumValid;     // 1 or 0
    uint8_t kind;              // 1 when the kind bit (0x10) is set, else 2
    uint8_t signatureMatches;  // 1 or 0
    uint8_t data[32];
};
#pragma pack(pop)
static_assert(sizeof(VENDOR_RESULT) == 35, "VENDOR_RESULT is 35 bytes");

// Stores `password` (8 bytes, as given) as the setup password of RAID
// `raidIndex`; the old password is never sent.
bool SetPassword(int controllerIndex, int raidIndex, const uint8_t password[8]);
// Sends the verify form with bytes 8-71 of `source`.
bool VerifyPassword(int controllerIndex, int raidIndex, const uint8_t *source);

bool ReadVendorBlock(int controllerIndex, VENDOR_RESULT *result);
bool WriteVendorBlock(int controllerIndex, const VENDOR_RESULT *record);

// Checksum of a vendor block's bytes 4-63.
uint32_t VendorBlockChecksum(const uint8_t block[64]);
