// Little-endian fields of the emulator's sectors and payloads.
#pragma once

#include <cstdint>

namespace emu {

inline uint16_t Get16(const uint8_t *p)
{
    // The bytes 0x34, 0x12 give 0x1234, whatever the host's byte order or the alignment of p.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t Get32(const uint8_t *p)
{
    // Widened before shifting: as a promoted int, a top byte of 0x80 or more would run into the
    // sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void Put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void Put32(uint8_t *p, uint32_t v)
{
    Put16(p, static_cast<uint16_t>(v));
    Put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// Fills exactly six bytes; bits 48 to 63 of v are dropped silently.
inline void Put48(uint8_t *p, uint64_t v)
{
    Put32(p, static_cast<uint32_t>(v));
    Put16(p + 4, static_cast<uint16_t>(v >> 32));
}

}  // namespace emu
