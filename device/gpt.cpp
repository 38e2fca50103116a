#include "gpt.h"

#include "bytes.h"

#include <algorithm>
#include <cstring>

namespace {

// The least a GPT takes: its header at 1 and 128 entries of 128 bytes.
constexpr uint64_t kStandardLast = 33;

}  // namespace

bool GptAreas(DriveHandle drive, uint64_t diskSectors, std::vector<GptArea> *areas)
{
    areas->clear();
    uint8_t mbr[kSectorSize], header[kSectorSize];
    if (!ReadSector(drive, 0, mbr, sizeof mbr) || !ReadSector(drive, kSectorSize, header, sizeof header))
        return false;
    bool gptEntry = false;
    for (int e = 0; e < 4; ++e)
        gptEntry = gptEntry || mbr[446 + 16 * e + 4] == 0xEE;
    const bool signed_ = std::memcmp(header, "EFI PART", 8) == 0;
    if (!gptEntry && !signed_)
        return true;

    const uint32_t headerSize = GetLe32(header + 12);
    const uint64_t alternate = GetLe64(header + 32);
    const uint64_t lastUsable = GetLe64(header + 48);
    const uint64_t entriesAt = GetLe64(header + 72);
    const uint64_t entryCount = GetLe32(header + 80);
    const uint64_t entrySize = GetLe32(header + 84);
    // Both below 2^32: the product cannot overflow.
    const uint64_t entryBytes = entryCount * entrySize;
    const uint64_t entrySectors = entryBytes / kSectorSize + (entryBytes % kSectorSize != 0);
    // The last sector the system says the disk has; every sector there could be
    // when it does not say.
    const uint64_t diskLast = diskSectors > 0 ? diskSectors - 1 : ~uint64_t{0};
    const bool formed = signed_ && headerSize >= 92 && headerSize <= kSectorSize && entrySize >= 128 &&
                        entrySize % 8 == 0 && entrySectors > 0 && entriesAt >= 2;
    // An entry array that wraps past the last sector a 64-bit number can
    // name, or starts past the disk's end, makes no sense either (one that
    // starts on the disk is kept clear up to its end); nor does a backup
    // header past that end.
    const bool entriesOnDisk = formed && entrySectors - 1 <= ~uint64_t{0} - entriesAt && entriesAt <= diskLast;
    const bool backup = formed && alternate > lastUsable && lastUsable > 0;
    const bool backupOnDisk = backup && alternate <= diskLast;
    if (formed) {
        areas->push_back({1, 1, "header"});
        if (entriesOnDisk)  // as long as the header makes it, however long
            areas->push_back({entriesAt, std::min(entriesAt + (entrySectors - 1), diskLast), "partition entries"});
        if (backupOnDisk)
            areas->push_back({lastUsable + 1, alternate, "backup entries and header"});
    }
    // Where the header, or a part of it, makes no sense, the standard table's
    // sectors stand for what it would have said (up to the disk's end, on a
    // disk said to be smaller still).
    if (!entriesOnDisk || backup != backupOnDisk) {
        const uint64_t last = std::max<uint64_t>(1, std::min(kStandardLast, diskLast));
        areas->push_back({1, last, "header and partition entries (as a standard table has them)"});
    }
    return true;
}
