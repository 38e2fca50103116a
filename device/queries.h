// Controller records and the queries that fill them.
#pragma once

#include "records.h"
#include "transport.h"

#include <cstddef>
#include <cstdint>

constexpr size_t kControllerInfoPayload = 500;
constexpr size_t kPortTablePayload = 400;
constexpr size_t kPortEntrySize = 80;
constexpr size_t kVolumePayload = 420;
constexpr size_t kAtaBufferSize = 480;
constexpr size_t kPasswordRecordSize = 76;
constexpr size_t kVendorBlockSize = 64;

// Payload bytes of the controller information that the scan and poll read.
constexpr size_t kChangeEventsA = 484;   // bits 0-5
constexpr size_t kChangeEventsB = 488;   // bits 0-4
constexpr size_t kProgressEvents = 489;  // bits 0-4
constexpr size_t kControllerIdAt = 494;

uint16_t PayloadControllerId(const uint8_t *info);
bool PayloadHasChangeEvents(const uint8_t *info);
bool PayloadHasProgressEvents(const uint8_t *info);

// Command wrappers: one command each at `lba` with `tag`.
bool QueryControllerInfo(DriveHandle drive, uint32_t lba, uint32_t tag, uint8_t out[kControllerInfoPayload]);
bool QueryPortTable(DriveHandle drive, uint32_t lba, uint32_t tag, uint8_t out[kPortTablePayload]);
bool QueryRaidVolume(DriveHandle drive, uint32_t lba, uint32_t tag, uint8_t raidIndex, uint8_t out[kVolumePayload]);
bool AtaPassThrough(DriveHandle drive, uint32_t lba, uint32_t tag, uint8_t buffer[kAtaBufferSize], uint8_t port,
                    uint8_t control1, uint8_t control2, uint8_t control3);
bool SendPasswordCommand(DriveHandle drive, uint32_t lba, uint32_t tag, const uint8_t record[kPasswordRecordSize]);
bool AccessVendorBlock(DriveHandle drive, uint32_t lba, uint32_t tag, uint8_t mode, uint8_t index,
                       uint8_t block[kVendorBlockSize]);

// Payload decoding (pure; any bytes give a well-formed record).
void DecodePortEntry(const uint8_t entry[kPortEntrySize], DISK_INFO *out);
void DecodeVolume(const uint8_t payload[kVolumePayload], RAID_PORT *out);
void DecodeControllerStatus(const uint8_t payload[kControllerInfoPayload], uint32_t lastReply,
                            CONTROLLER_STATUS *status);

// Reads the ports, volumes and record flag of the controller behind `drive`
// into `record` (its ID, marker and path are left as they are).
bool ReadControllerRecord(DriveHandle drive, uint32_t lba, CONTROLLER_INFO *record);

bool GetControllerInfo(int controller, CONTROLLER_INFO *out);
bool GetPortInfo(int controller, int port, DISK_INFO *out);
bool GetRaidInfo(int controller, int raid, RAID_PORT *out);
bool GetSmartData(int controller, int port, SMART_ATTRIBUTE out[kSmartAttributes]);
bool GetControllerStatus(int controller, CONTROLLER_STATUS *status);
