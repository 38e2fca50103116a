#include "gpt.h"

#include "bytes.h"

#include <cstring>

namespace {

uint64_t getLe64(const uint8_t *p)
{
    return static_cast<uint64_t>(GetLe32(p)) | (static_cast<uint64_t>(GetLe32(p + 4)) << 32);
}

// The least a GPT takes: its header at 1 and 128 entries of 128 bytes.
constexpr uint64_t kStandardLast = 33;
// Entry arrays far beyond any real table's are not believed.
constexpr uint64_t kMostEntryBytes = 1u << 24;

}  // namespace

bool GptAreas(DriveHandle drive, std::vector<GptArea> *areas)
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
    const uint64_t alternate = getLe64(header + 32);
    const uint64_t lastUsable = getLe64(header + 48);
    const uint64_t entriesAt = getLe64(header + 72);
    const uint64_t entryCount = GetLe32(header + 80);
    const uint64_t entrySize = GetLe32(header + 84);
    const uint64_t entryBytes = entryCount * entrySize;
    const bool sane = signed_ && headerSize >= 92 && headerSize <= kSectorSize && entrySize >= 128 &&
                      entrySize % 8 == 0 && entryBytes > 0 && entryBytes <= kMostEntryBytes && entriesAt >= 2;
    if (!sane) {
        areas->push_back({1, kStandardLast, "header and partition entries (as a standard table has them)"});
        return true;
    }
    areas->push_back({1, 1, "header"});
    const uint64_t entrySectors = (entryBytes + kSectorSize - 1) / kSectorSize;
    areas->push_back({entriesAt, entriesAt + entrySectors - 1, "partition entries"});
    if (alternate > lastUsable && lastUsable > 0)
        areas->push_back({lastUsable + 1, alternate, "backup entries and header"});
    return true;
}
