// RAID configuration: the list functions over a controller record, volume
// capacities, rebuild progress, and applying a configuration.
#pragma once

#include "records.h"

#include <cstdint>

#pragma pack(push, 1)
// One requested volume: to create, keep or remove.
struct VOLUME_DESC {
    uint8_t level;  // RaidLevel
    uint8_t backup; // 1: a Backup-style Safe volume
    uint32_t capacity;
    uint16_t backupParameter;
    uint8_t volumeData[32];  // sent with CMD_WRITE_VOLUME_DATA when byte 0 is not 0
    uint8_t memberCount;     // at most 5
    uint8_t memberPort[5];
    uint32_t memberSize[5];
    uint8_t memberArea[5];   // 0 first area, 1 second
    uint32_t memberStart[5];
    uint8_t password[8];
};

struct FREE_SPACE_LIST {
    uint8_t port[5];
    uint8_t area[5];  // always 0
    uint32_t freeUnits[5];
};
#pragma pack(pop)
static_assert(sizeof(VOLUME_DESC) == 99, "VOLUME_DESC is 99 bytes");
static_assert(sizeof(FREE_SPACE_LIST) == 30, "FREE_SPACE_LIST is 30 bytes");

constexpr int kMaxVolumes = 5;
constexpr int kConfigTableSize = 480;
constexpr int kConfigMemberEntries = 20;

int CountDisks(const CONTROLLER_INFO *record, uint8_t *indexes);
int CountRaids(const CONTROLLER_INFO *record, uint8_t *indexes);
int ListFreeSpace(const CONTROLLER_INFO *record, FREE_SPACE_LIST *list);
uint32_t ComputeVolumeCapacity(const VOLUME_DESC *volume);
int GetRebuildPercent(int controllerIndex, int raidIndex);

// Whether the controller's record went from `before` to `after` the way a
// configuration asks. Mode 1: each volume of the first list stands (same
// level, member count, member ports and areas) with a volume text that no
// volume had before, and each volume of the second list is gone. Mode 2:
// each volume of the first list is gone. A volume is gone when nothing
// stands on its members any more, or only a volume with a new text. A
// refused configuration, which leaves the record as it was, never took.
bool ConfigurationTook(const CONTROLLER_INFO &before, const CONTROLLER_INFO &after, int count1,
                       const VOLUME_DESC *list1, int count2, const VOLUME_DESC *list2, int mode);

// The 480-byte configuration table for `mode` (1 or 2); false when the lists
// would need more than its 20 member entries or more than 5 volumes.
bool BuildConfigTable(const CONTROLLER_INFO &record, int count1, const VOLUME_DESC *list1, int count2,
                      const VOLUME_DESC *list2, int mode, uint8_t table[kConfigTableSize]);

// Applies a configuration; true only when the controller's record read after
// the commit differs from the one read before it as asked (see
// ConfigurationTook). Then `after`, when given, gets that record: the
// controller's setup as it is now, read through whichever drive still
// answers as the controller.
bool ConfigureRaid(int controllerIndex, int count1, const VOLUME_DESC *list1, int count2, const VOLUME_DESC *list2,
                   int mode, CONTROLLER_INFO *after = nullptr);
