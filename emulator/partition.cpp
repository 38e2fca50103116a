/*
 * Lays out a partition table as a sparse map from LBA to sector bytes, and finds the command
 * sector from the bytes of sectors 0 and 2. LayoutSectors writes either an MBR, or a protective
 * MBR with a GPT header and the first entry sector, then asks CommandLba where the command sector
 * falls and fills it with recognisable bytes. What varies comes from the seed, so equal arguments
 * give equal sectors.
 */
#include "partition.h"

#include "wire.h"

#include <algorithm>
#include <cstring>

namespace emu {

namespace {

constexpr uint32_t kFallbackCommandLba = 62;
constexpr uint32_t kGptEntries = 128;
constexpr uint32_t kGptEntrySize = 128;

// CRC-32 of the GPT (reflected polynomial 0xEDB88320, inverted).
uint32_t gptCrc(const uint8_t *data, size_t length, uint32_t crc = 0)
{
    crc = ~crc;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

uint32_t mix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

void putGuid(uint8_t *out, uint32_t seed)
{
    for (int k = 0; k < 4; ++k)
        Put32(out + 4 * k, mix(seed + static_cast<uint32_t>(k)));
    // The first three GUID fields are stored little-endian, so the version nibble sits in byte 7,
    // not byte 6.
    out[7] = static_cast<uint8_t>((out[7] & 0x0F) | 0x40);  // version 4
    out[8] = static_cast<uint8_t>((out[8] & 0x3F) | 0x80);
}

void putPartitionEntry(uint8_t *mbr, uint8_t status, uint8_t type, uint32_t start, uint64_t count)
{
    uint8_t *e = mbr + 446;
    e[0] = status;
    e[1] = 0xFE;  // CHS fields beyond what CHS can address
    e[2] = 0xFF;
    e[3] = 0xFF;
    e[4] = type;
    e[5] = 0xFE;
    e[6] = 0xFF;
    e[7] = 0xFF;
    Put32(e + 8, start);
    Put32(e + 12, static_cast<uint32_t>(std::min<uint64_t>(count, 0xFFFFFFFFu)));
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
}

Sector bootLoaderBytes(uint32_t seed)
{
    Sector s{};
    for (size_t k = 0; k < s.size(); k += 4)
        Put32(s.data() + k, mix(seed ^ static_cast<uint32_t>(k)));
    std::memcpy(s.data(), "LDR2", 4);
    return s;
}

void addGpt(std::map<uint64_t, Sector> &out, uint32_t start, uint64_t sectors, uint32_t seed)
{
    Sector &mbr = out[0];
    // Status 0x00, type 0xEE and start 1 are the three things CommandLba checks to recognise a
    // protective MBR.
    putPartitionEntry(mbr.data(), 0x00, 0xEE, 1, sectors - 1);

    Sector &entries = out[2];
    static const uint8_t basicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                          0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
    std::memcpy(entries.data(), basicData, 16);
    putGuid(entries.data() + 16, seed + 1);
    // The last 33 LBAs are kept for the backup entries (128 * 128 / 512 = 32 sectors) and the
    // backup header. With 10000 sectors the last usable LBA is 9966.
    const uint64_t lastUsable = sectors - 34;
    Put32(entries.data() + 32, start);
    Put32(entries.data() + 40, static_cast<uint32_t>(lastUsable));
    Put32(entries.data() + 44, static_cast<uint32_t>(lastUsable >> 32));
    const char16_t name[] = u"Basic data partition";
    for (size_t k = 0; name[k]; ++k)
        Put16(entries.data() + 56 + 2 * k, static_cast<uint16_t>(name[k]));

    // The entry array's CRC covers all 128 entries; only the first is used.
    std::vector<uint8_t> array(kGptEntries * kGptEntrySize, 0);
    std::memcpy(array.data(), entries.data(), kGptEntrySize);

    Sector &header = out[1];
    std::memcpy(header.data(), "EFI PART", 8);
    Put32(header.data() + 8, 0x00010000);
    Put32(header.data() + 12, 92);
    Put32(header.data() + 24, 1);                                     // this header
    Put32(header.data() + 32, static_cast<uint32_t>(sectors - 1));    // backup header
    Put32(header.data() + 36, static_cast<uint32_t>((sectors - 1) >> 32));
    Put32(header.data() + 40, 34);                                    // first usable
    Put32(header.data() + 48, static_cast<uint32_t>(lastUsable));
    Put32(header.data() + 52, static_cast<uint32_t>(lastUsable >> 32));
    putGuid(header.data() + 56, seed);
    Put32(header.data() + 72, 2);                                     // entries at LBA 2
    Put32(header.data() + 80, kGptEntries);
    Put32(header.data() + 84, kGptEntrySize);
    Put32(header.data() + 88, gptCrc(array.data(), array.size()));
    // Must stay last: the checksum covers the 92 header bytes, including the entry array's CRC,
    // while its own field at 16 is still zero, as GPT requires.
    Put32(header.data() + 16, gptCrc(header.data(), 92));
}

}  // namespace

std::map<uint64_t, Sector> LayoutSectors(const Layout &layout, uint64_t sectors, uint32_t seed)
{
    std::map<uint64_t, Sector> out;
    const uint32_t start = layout.firstStart;
    constexpr uint64_t kGptSpace = 68;  // both headers and both entry arrays
    // A start of 2048 needs at least 2117 sectors. The cast keeps the sum from wrapping in 32
    // bits.
    if (layout.kind == Layout::Kind::Blank || sectors <= uint64_t(start) + kGptSpace)
        return out;  // no room for the layout: the disk stays blank
    if (layout.kind == Layout::Kind::Gpt) {
        addGpt(out, start, sectors, seed);
    } else {
        // Unreadable lands here too: its sector 0 gets a normal MBR, and the read failure is a
        // fault kept in the rig's state.
        Sector &mbr = out[0];
        Put32(mbr.data() + 440, mix(seed) | 1u);  // disk signature, never 0
        putPartitionEntry(mbr.data(), 0x80, 0x07, start, sectors > start ? sectors - start : 0);
    }
    const Sector s0 = out[0];
    const Sector s2 = out.count(2) ? out[2] : Sector{};
    const uint32_t lba = CommandLba(s0.data(), s2.data());
    // LBAs 0 to 2 can hold the tables, so a command sector there is left alone.
    if (lba >= 3 && !out.count(lba))
        out[lba] = bootLoaderBytes(seed);
    return out;
}

// Works from the low byte of the start LBA alone: 63 gives 62, 2056 (0x808) gives 7, and 2048
// (0x800) has low byte 0 and so gives the fallback. For a protective MBR the start comes from the
// first GPT entry in sector 2 instead.
uint32_t CommandLba(const uint8_t *sector0, const uint8_t *sector2)
{
    uint32_t low = sector0[454];  // only the low byte of entry 1's start
    const bool protective = sector0[446] == 0x00 && sector0[450] == 0xEE && low == 1;
    if (protective)
        low = sector2[32];
    return low >= 2 ? low - 1 : kFallbackCommandLba;
}

}  // namespace emu
