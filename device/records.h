// The records in which the program holds what a controller reports.
//
// They are packed and copied, stored and compared whole, byte for byte, so
// field order and widths are fixed. Multi-byte fields are in host order
// (little-endian); the payloads they are filled from are decoded explicitly.
#pragma once

#include <cstdint>

#pragma pack(push, 1)

// One port's disk.
struct DISK_INFO {
    uint8_t model[40];          // ATA byte order
    uint8_t serial[20];         // ATA byte order
    uint8_t backupFlag;
    uint32_t capacity;          // capacity units of 32 MiB
    uint16_t capacityRemainder; // below one unit; only compared and passed on
    uint8_t diskState;          // 0 no disk, 1 free disk, 2 RAID member
    uint8_t portByte74;
    uint8_t area1InUse;
    uint8_t area1RaidIndex;
    uint8_t area1MemberIndex;
    uint8_t area2InUse;
    uint8_t area2RaidIndex;
    uint8_t area2MemberIndex;
};

// One member entry of a volume.
struct RAID_MEMBER {
    uint8_t status;  // 1 = the member disk is present
    uint8_t entryByte8;
    uint8_t area;    // 0 first area of the disk, 1 second
    uint8_t port;
    uint32_t start;
    uint32_t size;
};

// One RAID volume.
struct RAID_PORT {
    uint8_t name[40];
    uint8_t text[20];  // name and text together are the volume's identity
    uint8_t volumeFlag;
    uint32_t capacity;
    uint8_t valid;     // 1 valid; 0x81 a single-disk volume
    uint8_t state;     // RaidState
    uint8_t level;     // RaidLevel
    uint8_t password[8];
    uint8_t volumeByte92;
    uint8_t rebuildTarget;  // 15 = none
    uint32_t rebuildProgress;
    uint8_t memberCount;
    RAID_MEMBER members[5];
    uint8_t volumeByte132Is4;
    uint8_t volumeByte133;
};

// One controller.
struct CONTROLLER_INFO {
    uint16_t controllerId;
    uint8_t marker;  // always 0xFF
    char devicePath[128];
    DISK_INFO ports[5];
    RAID_PORT raids[5];
    uint8_t recordFlag;
};

struct CONTROLLER_STATUS {
    uint16_t statusWord;
    uint8_t mode;
    uint8_t statusByte;
    uint8_t capabilityFlags;
    uint32_t lastReplyStatus;
    uint8_t statusBlock[64];
};

struct SMART_ATTRIBUTE {
    uint8_t id;
    uint16_t flags;
    uint8_t current;
    uint8_t worst;
    uint8_t threshold;
    uint32_t rawLow;
    uint16_t rawHigh;
};

#pragma pack(pop)

static_assert(sizeof(DISK_INFO) == 75, "DISK_INFO is 75 bytes");
static_assert(sizeof(RAID_MEMBER) == 12, "RAID_MEMBER is 12 bytes");
static_assert(sizeof(RAID_PORT) == 145, "RAID_PORT is 145 bytes");
static_assert(sizeof(CONTROLLER_INFO) == 1232, "CONTROLLER_INFO is 1232 bytes");
static_assert(sizeof(CONTROLLER_STATUS) == 73, "CONTROLLER_STATUS is 73 bytes");
static_assert(sizeof(SMART_ATTRIBUTE) == 12, "SMART_ATTRIBUTE is 12 bytes");

constexpr int kMaxControllers = 4;
constexpr int kPorts = 5;
constexpr int kRaids = 5;
constexpr int kMembers = 5;
constexpr int kSmartAttributes = 30;

enum RaidLevel : uint8_t {
    RAID_LEVEL_PERFORMANCE = 0,
    RAID_LEVEL_SAFE = 1,
    RAID_LEVEL_BIG = 2,
    RAID_LEVEL_3 = 3,
    RAID_LEVEL_CLONE = 4,
    RAID_LEVEL_5 = 5,
    RAID_LEVEL_10 = 6,
    RAID_LEVEL_NORMAL = 7,
};

enum RaidState : uint8_t {
    RAID_STATE_BROKEN = 0,
    RAID_STATE_DEGRADE = 1,
    RAID_STATE_REBUILDING = 2,
    RAID_STATE_NORMAL = 3,
    RAID_STATE_EXPANSION = 4,
    RAID_STATE_BACKUP = 5,
};

enum DiskState : uint8_t {
    DISK_STATE_NONE = 0,
    DISK_STATE_FREE = 1,
    DISK_STATE_MEMBER = 2,
};

constexpr uint8_t kNoRebuildTarget = 15;
constexpr uint8_t kSingleDiskVolume = 0x81;
