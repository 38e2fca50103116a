#include "checksum.h"

#include "guards.h"

#include <array>

namespace {

// t[0] is the byte table: t[0][v] is v shifted in at the top and run through
// eight rounds of the polynomial. t[k][v] is the same for v followed by k
// zero bytes, so that two whole words go in with eight look-ups.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

const Tables &tables()
{
    static const Tables t = [] {
        Tables out{};
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t r = v << 24;
            for (int i = 0; i < 8; ++i)
                r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
            out[0][v] = r;
        }
        for (int k = 1; k < 8; ++k)
            for (uint32_t v = 0; v < 256; ++v)
                out[k][v] = (out[k - 1][v] << 8) ^ out[0][out[k - 1][v] >> 24];
        return out;
    }();
    return t;
}

}  // namespace

void BuildChecksumTable()
{
    (void)tables();
}

uint32_t ComputeCrc32(const void *words, size_t count)
{
    const Tables &t = tables();
    const auto *bytes = static_cast<const uint8_t *>(words);
    // The word's bytes go in from the most significant (offset 3) down: the
    // little-endian word itself, top byte first.
    auto word = [](const uint8_t *p) {
        return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    };
    uint32_t reg = guard::kChecksumSeed;
    size_t w = 0;
    for (; w + 2 <= count; w += 2, bytes += 8) {
        const uint32_t x = reg ^ word(bytes);
        const uint32_t y = word(bytes + 4);
        reg = t[7][x >> 24] ^ t[6][(x >> 16) & 0xFF] ^ t[5][(x >> 8) & 0xFF] ^ t[4][x & 0xFF] ^
              t[3][y >> 24] ^ t[2][(y >> 16) & 0xFF] ^ t[1][(y >> 8) & 0xFF] ^ t[0][y & 0xFF];
    }
    if (w < count) {
        const uint32_t x = reg ^ word(bytes);
        reg = t[3][x >> 24] ^ t[2][(x >> 16) & 0xFF] ^ t[1][(x >> 8) & 0xFF] ^ t[0][x & 0xFF];
    }
    return reg;
}
