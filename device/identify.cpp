/*
 * Builds a drive's identity from its IDENTIFY data: the model in 40 bytes, swapped into reading
 * order and zero-filled, then 20 serial bytes in the order the drive sends them.
 */
#include "identify.h"

#include "bytes.h"

#include <cstring>

void SwapAtaString(const uint8_t in[40], uint8_t out[40])
{
    // in and out must not overlap: the second assignment would read a byte the first had
    // overwritten.
    for (int i = 0; i < 40; i += 2) {
        out[i] = in[i + 1];
        out[i + 1] = in[i];
    }
}

bool IdentifyDrive(DriveHandle drive, uint8_t identity[60], uint64_t *sectors)
{
    if (!drive)
        return false;
    uint8_t data[osdrive::kIdentifySize] = {};
    if (!drive->identify(data))
        return false;
    uint8_t swapped[40];
    SwapAtaString(data + 54, swapped);
    std::memset(identity, 0, 60);
    for (int i = 0; i < 40; i += 2) {
        // From the first pair of spaces on, the model's bytes stay zero.
        if (swapped[i] == ' ' && swapped[i + 1] == ' ')
            break;
        identity[i] = swapped[i];
        identity[i + 1] = swapped[i + 1];
    }
    std::memcpy(identity + 40, data + 20, 20);
    if (sectors) {
        const uint64_t lba48 = static_cast<uint64_t>(GetLe32(data + 200)) | static_cast<uint64_t>(GetLe32(data + 204)) << 32;
        *sectors = lba48 ? lba48 : GetLe32(data + 120);
    }
    return true;
}
