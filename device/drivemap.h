// Which physical drives a controller's disks are seen through.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct DRIVE_MAP_ENTRY {
    uint8_t port;         // port (0-4) of a controller disk
    uint8_t sectorFlags;  // DriveMapFlags
    uint8_t firstSector[512];   // sector 0 of the drive through which the disk is seen
    uint8_t secondSector[512];  // a second slot; never filled
};
#pragma pack(pop)
static_assert(sizeof(DRIVE_MAP_ENTRY) == 1026, "DRIVE_MAP_ENTRY is 1026 bytes");

enum DriveMapFlags : uint8_t {
    DRIVE_MAP_FIRST_SECTOR = 1,
    DRIVE_MAP_SECOND_SECTOR = 2,
    // The drive is one of the disks the running system was started from, as
    // the OS drive layer tells it (this catches system disks whose sector 0
    // carries no MBR signature, such as GPT disks).
    DRIVE_MAP_RUNNING_SYSTEM = 4,
};

constexpr int kMaxDriveMapEntries = 5;

// Fills up to 5 entries for controller slot `controllerIndex`; returns how
// many. `allProbed` (when given) tells whether every drive could be asked and
// every disk of the controller was found: when it is false, the map may lack
// a disk, and nobody may conclude from it that a disk is not there.
int MapControllerDisks(int controllerIndex, DRIVE_MAP_ENTRY result[kMaxDriveMapEntries], bool *allProbed = nullptr);
