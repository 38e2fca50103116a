// The emulated rig: plain disks and PXR58N controllers with their ports,
// disks and volumes, as plain values. Everything the firmware reports and
// everything the rig tool changes lives here; the store (store.h) keeps it
// in the rig directory.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace emu {

constexpr int kPorts = 5;
constexpr int kVolumeSlots = 5;
constexpr int kMaxMembers = 5;
constexpr int kMaxSmartAttributes = 30;
constexpr int kMaxDrives = 16;
constexpr int kMaxControllers = 5;
constexpr int kMaxAttachments = 16;
constexpr uint64_t kSectorsPerUnit = 65536;  // one capacity unit: 32 MiB

constexpr size_t kModelWidth = 40;
constexpr size_t kSerialWidth = 20;
constexpr size_t kNameWidth = 40;
constexpr size_t kTextWidth = 20;

enum Level : uint8_t {
    LevelPerformance = 0,
    LevelSafe = 1,
    LevelBig = 2,
    LevelRaid3 = 3,
    LevelClone = 4,
    LevelRaid5 = 5,
    LevelRaid10 = 6,
    LevelNormal = 7,
};

enum VolumeState : uint8_t {
    StateBroken = 0,
    StateDegrade = 1,
    StateRebuilding = 2,
    StateNormal = 3,
    StateExpansion = 4,
};

enum DiskState : uint8_t { NoDisk = 0, FreeDisk = 1, MemberDisk = 2 };

constexpr uint8_t kValidVolume = 1;
constexpr uint8_t kValidSingleDisk = 0x81;
constexpr uint8_t kNoRebuildTarget = 15;
// Volume flag word bits 5 and 7 together mark a Backup (with state 2).
constexpr uint16_t kBackupFlags = 0x00A1;

// Event bits of the controller information. Byte 484 carries volume-level
// news, byte 488 one bit per port whose disk came or went, byte 489 one bit
// per RAID whose rebuild moved on. (1,3) clears all three bytes.
constexpr uint8_t kEventConfigured = 0x01;       // 484: a configuration replaced the volumes
constexpr uint8_t kEventMemberLost = 0x02;       // 484: a member dropped out or was unplugged
constexpr uint8_t kEventMemberRestored = 0x04;   // 484: a member came back (a rebuild starts)
constexpr uint8_t kEventRebuildFinished = 0x08;  // 484: a rebuild finished
constexpr uint8_t PortEventBit(int port) { return static_cast<uint8_t>(1u << port); }  // 488
constexpr uint8_t RebuildEventBit(int raid) { return static_cast<uint8_t>(1u << raid); }  // 489

struct SmartAttribute {
    uint8_t id = 0;
    uint16_t flags = 0;
    uint8_t current = 0;
    uint8_t worst = 0;
    uint8_t threshold = 0;
    uint64_t raw = 0;  // 48 bits
};

struct Disk {
    std::string model;      // readable text, at most 40 characters
    std::string serial;     // readable text, at most 20 characters; unique in a rig
    uint32_t capacity = 0;  // capacity units
    uint16_t remainder = 0; // sectors below one capacity unit
    bool backup = false;
    uint8_t byte74 = 0;
    std::vector<SmartAttribute> smart;  // at most 30, in SMART data order

    uint64_t sectors() const { return capacity * kSectorsPerUnit + remainder; }
};

struct PortArea {
    uint8_t inUse = 0;
    uint8_t raid = 0;
    uint8_t member = 0;
};

struct Port {
    std::optional<Disk> disk;
    // False while the disk has dropped out of its volume (a failed member):
    // the port reports no disk until the member is restored.
    bool present = true;
    uint8_t state = NoDisk;  // the port table's disk state
    std::array<PortArea, 2> areas{};

    bool holdsDisk() const { return disk && present; }
};

struct Member {
    uint8_t status = 1;  // 1: the member disk is present
    uint8_t byte8 = 0;
    uint8_t area = 0;    // 0: the disk's first area, 1: its second
    uint8_t port = 0;
    uint32_t start = 0;  // capacity units
    uint32_t size = 0;   // capacity units
};

struct Volume {
    std::string name;  // readable text, at most 40 characters; empty: the rig names it
    std::string text;  // readable text, at most 20 characters; empty: the rig numbers it
    uint32_t capacity = 0;
    uint8_t level = LevelSafe;
    uint8_t state = StateNormal;
    uint8_t valid = kValidVolume;
    uint16_t flags = 0;
    uint8_t byte92 = 0;
    uint8_t byte132 = 0;
    uint8_t byte133 = 0;
    uint8_t rebuildTarget = kNoRebuildTarget;  // member index being rebuilt
    uint32_t rebuildProgress = 0;              // capacity units
    std::array<uint8_t, 8> password{};
    std::vector<Member> members;  // at most 5

    bool isSingleDisk() const { return valid == kValidSingleDisk && members.size() == 1; }
    bool isRaid() const { return valid == kValidVolume && members.size() > 1; }
    // Whether the controller shows the volume to the OS as a drive.
    bool presented() const;
};

struct ControllerStatus {
    uint8_t replyStatus = 0;  // byte 0 of every reply sector
    uint8_t statusByte = 0;
    uint8_t modeBits = 0;
    uint16_t statusWord = 0;
    uint32_t capabilities = 0;
    uint8_t byte164 = 0;
    std::array<uint8_t, 64> block{};
};

struct VolumeData {
    uint8_t port = 0;
    uint8_t area = 0;
    std::array<uint8_t, 32> data{};
};

struct Controller {
    uint16_t id = 0;
    uint8_t events484 = 0;
    uint8_t events488 = 0;
    uint8_t events489 = 0;
    ControllerStatus status;
    std::array<Port, kPorts> ports{};
    std::array<std::optional<Volume>, kVolumeSlots> volumes{};
    std::map<uint8_t, std::array<uint8_t, 64>> vendorBlocks;  // by block index (0, 64)
    std::vector<uint8_t> lastConfigTable;                     // 480 bytes once one arrived
    std::optional<VolumeData> lastVolumeData;
    std::vector<uint8_t> lastPasswordRecord;                  // 76 bytes once one arrived
};

struct PlainDisk {
    Disk disk;
};

using Attachment = std::variant<PlainDisk, Controller>;

// Faults injected into one presented drive (by its identity key).
struct Faults {
    uint32_t replyAfterReads = 0;   // the reply shows only after this many reads of the command sector
    bool neverReply = false;        // valid requests are ignored
    bool wrongTag = false;          // replies carry another tag
    bool markerUnset = false;       // replies leave the answer marker 0xFF
    bool failReads = false;
    std::vector<uint64_t> failReadLbas;  // reads touching one of these sectors fail
    bool failWrites = false;
    int32_t writesBeforeFailure = -1;    // >= 0: so many more writes succeed, then writes fail
    bool vanish = false;                 // the drive no longer opens; open handles fail
    bool refuseConfiguration = false;    // a configuration commit (3,4) changes nothing
    bool recordUnreadable = false;       // port table and RAID volume queries get no reply

    bool any() const;
};

struct RigState {
    std::vector<Attachment> attachments;
    std::map<std::string, Faults> faults;  // by drive key
    uint32_t nextVolumeSerial = 1;

    int controllerCount() const;
    Controller *controller(int index);
    const Controller *controller(int index) const;
};

enum class DriveKind { Plain, Volume, Disk };

// Data that a reconfiguration hands on: the image of the vanished drive
// `from` (an identity key) becomes the image of the new drive `to`.
struct KeptData {
    std::string from;
    std::string to;
};

// One drive number as the OS sees it.
struct DriveInfo {
    int number = 0;
    std::string key;      // identity key: names the image, counters and faults
    DriveKind kind = DriveKind::Plain;
    int attachment = 0;   // index in RigState::attachments
    int controller = -1;  // controller index, -1 for a plain disk
    int raid = -1;        // volume slot of a volume drive
    int port = -1;        // port of a controller's free disk
    uint64_t sectors = 0;
    std::string model;    // readable identity
    std::string serial;
};

// The drives in OS order: attachments in order; a plain disk takes one
// number, a controller one per presented volume (slot order) and then one
// per present disk in no volume (port order). At most 16.
std::vector<DriveInfo> PresentedDrives(const RigState &rig);
const DriveInfo *FindDrive(const std::vector<DriveInfo> &drives, const std::string &key);

std::string DiskKey(const std::string &serial);
std::string VolumeKey(const std::string &text);

// Brings the port table's disk states and areas in line with the volumes.
void SyncPorts(Controller &controller);
// Whether a volume of `level` survives the loss of a member.
bool IsRedundantLevel(uint8_t level);
// The state a volume has from its members' presence and rebuild target;
// ends a rebuild that can no longer run.
void DeriveVolumeState(Volume &volume);
// The capacity of a volume made of members of `size` units each.
uint32_t VolumeCapacity(uint8_t level, const std::vector<Member> &members);
// The name a new volume of `level` gets.
std::string VolumeName(uint8_t level);
// A fresh volume text; advances the rig's counter.
std::string NextVolumeText(RigState &rig);
// Gives every volume without a name or text one.
void NameVolumes(RigState &rig);

// A stable 32-bit hash of a text (FNV-1a), for seeds derived from identities.
uint32_t HashText(const std::string &text);

// Checks what the file format cannot: limits, unique serials and texts.
bool CheckRig(const RigState &rig, std::string *error);

}  // namespace emu
