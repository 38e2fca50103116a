// Which controller a record belongs to, as far as a configuration cares: the
// ID the scan gave its slot and the disks on its ports.
#pragma once

#include "records.h"

#include <cstdint>

struct ControllerIdentity {
    uint16_t controllerId = 0;
    bool diskPresent[kPorts] = {};
    uint8_t serials[kPorts][20] = {};
};

ControllerIdentity IdentityOf(const CONTROLLER_INFO &info);
bool operator==(const ControllerIdentity &a, const ControllerIdentity &b);
inline bool operator!=(const ControllerIdentity &a, const ControllerIdentity &b) { return !(a == b); }

// Reads the controller in slot `controllerIndex` afresh and tells whether it
// is still `expected`. The caller holds the device-layer lock when the answer
// must stay true for what it does next.
bool ControllerStillIs(int controllerIndex, const ControllerIdentity &expected);

// Whether two records of a controller show the same setup: the same
// controller and disks, each disk in the same state and areas, and the same
// volumes (names, levels, members, capacities, passwords). What moves while
// nothing is configured (rebuild progress, the volume state, the drive the
// record was read through) is left out.
bool SameSetup(const CONTROLLER_INFO &a, const CONTROLLER_INFO &b);
// SameSetup whatever IDs the two records carry: every rescan numbers the
// controllers again, so a record of another scan has another ID.
bool SameSetupAnyId(const CONTROLLER_INFO &a, const CONTROLLER_INFO &b);
