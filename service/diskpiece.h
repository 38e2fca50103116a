// Pieces of a disk as the graphics show them. A record may give a volume
// member more than its disk holds (a damaged or foreign record); the bars and
// pies show no more than the disk.
#pragma once

#include <algorithm>
#include <cstdint>

// `a - b` in capacity units, or 0 when `b` is larger.
inline uint32_t unitsLeft(uint32_t a, uint32_t b)
{
    return a > b ? a - b : 0;
}

struct DiskPiece {
    uint32_t start = 0;
    uint32_t size = 0;
};

// The piece at `start` of `size` cut to a disk of `capacity`, beginning no
// earlier than `from` (the end of the piece before it).
inline DiskPiece pieceOnDisk(uint32_t capacity, uint32_t start, uint32_t size, uint32_t from = 0)
{
    const uint32_t first = std::clamp(start, std::min(from, capacity), capacity);
    return {first, std::min(size, capacity - first)};
}
