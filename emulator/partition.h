// Partition tables for the drives' images, and the rule by which the
// firmware finds the command sector of a drive from its partition table.
#pragma once

#include "ata.h"

#include <cstdint>
#include <map>
#include <vector>

namespace emu {

struct Layout {
    enum class Kind {
        Blank,       // all zero
        Mbr,         // a master boot record whose first partition starts at `firstStart`
        Gpt,         // a protective MBR and a GPT whose first partition starts at `firstStart`
        Unreadable,  // an MBR at 2048 whose sector 0 cannot be read (a read fault on LBA 0)
    };
    Kind kind = Kind::Mbr;
    uint32_t firstStart = 2048;

    static Layout blank() { return {Kind::Blank, 0}; }
    static Layout mbr(uint32_t start = 2048) { return {Kind::Mbr, start}; }
    static Layout gpt(uint32_t start = 2048) { return {Kind::Gpt, start}; }
    static Layout unreadable() { return {Kind::Unreadable, 2048}; }
};

// The sectors that make up `layout` on a drive of `sectors` sectors, by LBA;
// `seed` varies the disk signature, GUIDs and boot-loader bytes. The sector
// below the first partition (the one the firmware will watch) is filled with
// boot-loader-like bytes, so that any change to it shows. A drive too small
// for the layout stays blank.
std::map<uint64_t, Sector> LayoutSectors(const Layout &layout, uint64_t sectors, uint32_t seed);

// The command sector of a drive whose sector 0 and sector 2 hold these bytes.
uint32_t CommandLba(const uint8_t *sector0, const uint8_t *sector2);

}  // namespace emu
