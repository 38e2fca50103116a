// The sector checksum: CRC-32 over 32-bit words, polynomial 0x04C11DB7,
// most significant bit first, seeded with guard::kChecksumSeed, no final XOR.
#pragma once

#include <cstddef>
#include <cstdint>

// Builds the table once; safe to call from any thread, any number of times.
void BuildChecksumTable();

// Checksum of `count` little-endian words read from `words` (no alignment
// needed). Each word's bytes are fed from the most significant down.
uint32_t ComputeCrc32(const void *words, size_t count);
