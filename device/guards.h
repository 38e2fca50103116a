// Guard values of the command-sector protocol.
//
// They prove to the controller's firmware that a sector comes from this
// program. The firmware (and our emulation of it) knows the same values;
// this header is the one place both sides take them from.
#pragma once

#include <cstdint>

namespace guard {

// Dword 0 of every wake-up sector, and the request signature until start-up
// sets the operational one.
constexpr uint32_t kWakeupSignature = 0x5258504Bu;   // "KPXR"
// The request signature that start-up installs with SetRequestSignature.
constexpr uint32_t kRequestSignature = 0x4E383552u;  // "R58N"
// Dword 4 of the wake-up sectors of types 0, 1, 2 and 3.
constexpr uint32_t kWakeupWords[4] = {0x1B3C5D7Eu, 0x2A4B6C8Du, 0x39587A1Fu, 0x48691E2Bu};
// Start value of the sector checksum's register.
constexpr uint32_t kChecksumSeed = 0xD0C5A17Eu;

}  // namespace guard
