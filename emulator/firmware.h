// The PXR58N firmware: the wake-up handshake on a drive's command sector,
// the validation of request sectors, and the commands with their replies.
#pragma once

#include "ata.h"
#include "model.h"

#include <cstdint>
#include <string>

namespace emu {

// Handshake stages: how many of the wake-up sectors of types 2, 3, 0, 1 have
// arrived in order; at kWoken the drive answers requests.
constexpr int kWoken = 4;

// The type (0-3) of a well-formed wake-up sector, or -1.
int WakeupType(const uint8_t *sector);
// The stage after `sector` was written to the command sector at `stage`.
// Wake-up sectors in order advance it, anything else breaks a half-done
// sequence; a woken drive stays woken.
int NextHandshakeStage(int stage, const uint8_t *sector);

// Whether `sector` is a request the firmware accepts: a known signature, a
// zero reserved byte, the answer marker 0xFF, the trailer word and a valid
// checksum.
bool IsValidRequest(const uint8_t *sector);

struct CommandOutcome {
    bool replied = false;
    bool changed = false;       // the controller's records changed
    bool reconfigured = false;  // a configuration replaced the volumes
    std::vector<KeptData> kept; // with a reconfiguration: data the new volumes keep
};

// Whether `request` asks for a part of the controller's record (its port
// table or a RAID volume).
bool IsRecordQuery(const uint8_t *request);

// Carries out a valid request on controller `controller` of `rig` and builds
// the reply sector. A request the firmware does not know gets no reply.
// With `refuseConfiguration` a configuration commit is recorded but changes
// no volume.
CommandOutcome RunCommand(RigState &rig, int controller, const uint8_t *request, Sector &reply,
                          bool refuseConfiguration = false);

// Replaces the controller's volumes by a 480-byte configuration table (both
// modes). False, with nothing changed, when the table is not acceptable: it
// contradicts itself or the controller's disks, or names a volume that does
// not exist. `kept` (may be null) gets the data the new volumes keep.
bool ApplyConfiguration(RigState &rig, Controller &controller, const uint8_t *table, std::string *why,
                        std::vector<KeptData> *kept = nullptr);

}  // namespace emu
