/*
 * Builds the 512-byte identity and SMART sectors of an emulated disk, purely from the arguments.
 * Each starts as zeros and has its fields filled in at fixed offsets, so whatever is not set reads
 * as zero.
 */
#include "ata.h"

#include "wire.h"

#include <algorithm>

namespace emu {

namespace {

constexpr uint16_t kSmartRevision = 0x0010;
constexpr size_t kSmartEntrySize = 12;

void putWord(uint8_t *data, int word, uint16_t value)
{
    Put16(data + 2 * word, value);
}

}  // namespace

void PutAtaString(uint8_t *out, const std::string &text, size_t width)
{
    std::fill(out, out + width, ' ');
    std::copy_n(text.begin(), std::min(text.size(), width), out);
    // Swapping pairs turns "1.07" into ".170". Longer text was cut at `width` above, and no
    // terminator is written.
    for (size_t k = 0; k + 1 < width; k += 2)
        std::swap(out[k], out[k + 1]);
}

Sector BuildIdentify(const std::string &model, const std::string &serial, uint64_t sectors)
{
    Sector d{};
    putWord(d.data(), 0, 0x0040);  // fixed disk
    putWord(d.data(), 1, 16383);
    putWord(d.data(), 3, 16);
    putWord(d.data(), 6, 63);
    PutAtaString(d.data() + 20, serial, kSerialWidth);
    PutAtaString(d.data() + 46, "1.07", 8);  // firmware revision
    PutAtaString(d.data() + 54, model, kModelWidth);
    putWord(d.data(), 47, 0x8010);
    putWord(d.data(), 49, 0x2F00);  // LBA and DMA
    putWord(d.data(), 53, 0x0007);
    // The 28-bit count tops out at 0x0FFFFFFF; larger disks show their full size in words 100-103,
    // low word first.
    const uint32_t lba28 = static_cast<uint32_t>(std::min<uint64_t>(sectors, 0x0FFFFFFF));
    putWord(d.data(), 60, static_cast<uint16_t>(lba28));
    putWord(d.data(), 61, static_cast<uint16_t>(lba28 >> 16));
    putWord(d.data(), 80, 0x01F0);
    putWord(d.data(), 82, 0x746B);  // SMART supported
    putWord(d.data(), 83, 0x7400);  // 48-bit addressing
    putWord(d.data(), 84, 0x4000);
    putWord(d.data(), 85, 0x7469);  // SMART enabled
    putWord(d.data(), 86, 0x3400);
    putWord(d.data(), 87, 0x4000);
    for (int w = 0; w < 4; ++w)
        putWord(d.data(), 100 + w, static_cast<uint16_t>(sectors >> (16 * w)));
    // Integrity word: signature 0xA5 and a checksum byte making the sum 0.
    d[510] = 0xA5;
    // Has to follow every other field, since byte 511 cancels the sum of the 511 bytes before it:
    // a sum of 0x30 gives 0xD0.
    uint8_t sum = 0;
    for (size_t k = 0; k < 511; ++k)
        sum = static_cast<uint8_t>(sum + d[k]);
    d[511] = static_cast<uint8_t>(0 - sum);
    return d;
}

Sector SmartDataSector(const Disk &disk)
{
    Sector s{};
    Put16(s.data(), kSmartRevision);
    for (size_t i = 0; i < disk.smart.size() && i < kMaxSmartAttributes; ++i) {
        const SmartAttribute &a = disk.smart[i];
        // Entries follow the two revision bytes, so the third starts at 2 + 12 * 2 = 26. The raw
        // value takes bytes 5-10; byte 11 stays zero.
        uint8_t *e = s.data() + 2 + kSmartEntrySize * i;
        e[0] = a.id;
        Put16(e + 1, a.flags);
        e[3] = a.current;
        e[4] = a.worst;
        Put48(e + 5, a.raw);
    }
    return s;
}

Sector SmartThresholdSector(const Disk &disk)
{
    Sector s{};
    Put16(s.data(), kSmartRevision);
    // Same cap and order as in SmartDataSector, so entry i carries the same id in both sectors.
    for (size_t i = 0; i < disk.smart.size() && i < kMaxSmartAttributes; ++i) {
        uint8_t *e = s.data() + 2 + kSmartEntrySize * i;
        e[0] = disk.smart[i].id;
        e[1] = disk.smart[i].threshold;
    }
    return s;
}

}  // namespace emu
