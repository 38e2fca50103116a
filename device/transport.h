// The command-sector transport: raw sector I/O on an open drive, the choice
// of the command sector, the wake-up sectors, and the request/reply exchange
// with the controller's firmware.
#pragma once

#include "osdrive.h"

#include <cstddef>
#include <cstdint>

using DriveHandle = osdrive::Drive *;

constexpr size_t kSectorSize = 512;
// Writes below this byte offset (sectors 0-9) are always refused.
constexpr uint64_t kLowestWritableOffset = 5120;
// The command LBA used whenever the partition table gives no better one.
constexpr uint32_t kDefaultCommandLba = 62;

// Command words: group in the high byte, code in the low byte.
enum CommandWord : uint16_t {
    CMD_QUERY_CONTROLLER_INFO = 0x0101,
    CMD_SET_CONTROLLER_ID = 0x0102,
    CMD_CLEAR_EVENTS = 0x0103,
    CMD_QUERY_PORT_TABLE = 0x0201,
    CMD_ATA_PASS_THROUGH = 0x0203,
    CMD_WRITE_VOLUME_DATA = 0x0204,
    CMD_QUERY_RAID_VOLUME = 0x0302,
    CMD_COMMIT_RAID_CONFIG = 0x0304,
    CMD_PASSWORD = 0x0306,
    CMD_VENDOR_BLOCK = 0x0404,
};

constexpr uint8_t CommandGroup(CommandWord w) { return static_cast<uint8_t>(w >> 8); }
constexpr uint8_t CommandCode(CommandWord w) { return static_cast<uint8_t>(w & 0xFF); }

// Size of the payload a reply carries into the caller's buffer.
constexpr size_t kReplyPayloadSize = 500;

bool WriteSector(DriveHandle drive, uint64_t offset, const void *buffer, size_t length);
bool ReadSector(DriveHandle drive, uint64_t offset, void *buffer, size_t length);
uint32_t FindCommandSector(DriveHandle drive);
// The command LBA as FindCommandSector finds it, or false when the partition
// table cannot be read: then the drive's command sector is not known, and
// nothing may be written to it (62 might be data).
bool LocateCommandSector(DriveHandle drive, uint32_t *lba);
void WriteWakeupSector(DriveHandle drive, uint64_t offset, int type);

// Builds the wake-up sector of `type` (0-3) into `sector` (512 bytes).
void BuildWakeupSector(uint8_t *sector, int type);

// Sends the command `block` (group, code, parameters; `blockLength` bytes) at
// `offset` with `tag`; copies an accepted reply's payload into `reply`
// (`replyLength` bytes, at least 500). (3,4) reads no reply.
bool SendCommand(DriveHandle drive, uint64_t offset, uint32_t tag, const uint8_t *block,
                 size_t blockLength, uint8_t *reply, size_t replyLength);

void SetRequestSignature(uint32_t signature);
uint32_t RequestSignature();

// The tag the next request carries: what callers pass to SendCommand.
uint32_t CurrentTag();
// Byte 0 of the most recent reply sector read.
uint32_t LastReplyStatus();

// Sends `block` on `drive` at command LBA `lba` with the current tag.
// A convenience over SendCommand for the operations above the transport.
bool SendCommandAt(DriveHandle drive, uint32_t lba, const uint8_t *block, size_t blockLength,
                   uint8_t *reply, size_t replyLength);
