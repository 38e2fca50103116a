/*
 * Computes an MSB-first CRC-32, without final inversion, over 32-bit words through a 256-entry
 * table built on first use.
 */
#include "checksum.h"

#include "guards.h"

#include <array>

namespace {

const std::array<uint32_t, 256> &table()
{
    static const std::array<uint32_t, 256> t = [] {
        std::array<uint32_t, 256> out{};
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t r = v << 24;
            for (int i = 0; i < 8; ++i)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
            out[v] = r;
        }
        return out;
    }();
    return t;
}

}  // namespace

void BuildChecksumTable()
{
    (void)table();
}

// `count` is in 4-byte words, not bytes; zero returns the seed.
uint32_t ComputeCrc32(const void *words, size_t count)
{
    const auto &t = table();
    const auto *bytes = static_cast<const uint8_t *>(words);
    uint32_t reg = guard::kChecksumSeed;
    for (size_t w = 0; w < count; ++w) {
        // Byte 3 goes first: on a little-endian host the word 0x11223344 is fed as 11, 22, 33, 44.
        for (int b = 3; b >= 0; --b) {
            const uint8_t byte = bytes[w * 4 + b];
            reg = (reg << 8) ^ t[(reg >> 24) ^ byte];
        }
    }
    return reg;
}
