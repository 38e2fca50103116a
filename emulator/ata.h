// ATA data the emulated disks and volumes give: identity strings, IDENTIFY
// DEVICE and the SMART data and threshold sectors.
#pragma once

#include "model.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace emu {

using Sector = std::array<uint8_t, 512>;

// Writes `text` padded with spaces to `width` bytes, the two bytes of each
// 16-bit word exchanged: the byte order in which ATA devices report strings.
void PutAtaString(uint8_t *out, const std::string &text, size_t width);

// IDENTIFY DEVICE data of a drive with this model, serial and size.
Sector BuildIdentify(const std::string &model, const std::string &serial, uint64_t sectors);

// SMART READ DATA and SMART READ THRESHOLDS of a disk.
Sector SmartDataSector(const Disk &disk);
Sector SmartThresholdSector(const Disk &disk);

}  // namespace emu
