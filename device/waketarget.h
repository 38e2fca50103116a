// What a look at a drive hands on to the wake of it.
#pragma once

#include "drivekeys.h"
#include "osdrive.h"
#include "transport.h"

#include <cstdint>
#include <memory>

// A drive made ready to be woken: its identity known, its command sector
// found outside every file system, and the sector's contents read.
struct WakeTarget {
    int number = -1;
    std::shared_ptr<osdrive::Drive> drive;
    DriveKey key{};
    bool identified = false;  // IDENTIFY answered, with `identity`
    uint8_t identity[60] = {};
    uint32_t lba = 0;
    bool journalled = false;  // the sector is the disk's own (else ours, or a controller's reply)
    uint8_t original[kSectorSize] = {};
    uint64_t offset() const { return static_cast<uint64_t>(lba) * kSectorSize; }
};
