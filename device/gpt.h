// The sectors a GUID partition table keeps for itself: its header and its
// partition-entry array at the start of the disk, and their backups at the
// end. A command sector must never lie among them: a write there, even one
// put back at once, leaves the table's checksum wrong while it lasts.
#pragma once

#include "transport.h"

#include <cstdint>
#include <string>
#include <vector>

struct GptArea {
    uint64_t first = 0;  // sectors, both included
    uint64_t last = 0;
    std::string what;    // "header", "partition entries", ...
    bool contains(uint64_t lba) const { return lba >= first && lba <= last; }
};

// The areas of the GPT on `drive`, a disk of `diskSectors` sectors (0 when
// the system does not say), from its primary header (sector 1): the header
// itself, the entry array where the header puts it and as long as its entry
// count and size make it (whatever its size, up to the disk's end), and
// everything after the last usable sector up to the backup header. A disk
// with a GPT header, or with a GPT entry in its master boot record
// (protective or hybrid), has one. Where the header is missing, or it or a
// part of it makes no sense (among others an entry array that wraps past the
// last sector a 64-bit number can name or starts past the disk's end, or a
// backup header past that end), the sectors the smallest standard table uses
// (1 to 33) stand for what makes no sense, beside the areas that do. No areas for a disk without a GPT; false
// when sector 0 or 1 cannot be read.
bool GptAreas(DriveHandle drive, uint64_t diskSectors, std::vector<GptArea> *areas);
