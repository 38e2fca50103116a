// A drive's name for itself: the model and serial of its IDENTIFY data.
#pragma once

#include "transport.h"

#include <cstdint>

// The 60-byte identity (model, serial) of an open drive from its IDENTIFY data.
// With `sectors`, also the capacity IDENTIFY reports (48-bit count where
// given, else the 28-bit one).
bool IdentifyDrive(DriveHandle drive, uint8_t identity[60], uint64_t *sectors = nullptr);
void SwapAtaString(const uint8_t in[40], uint8_t out[40]);
