// Ready-made disks, volumes and rigs.
#pragma once

#include "model.h"
#include "partition.h"

#include <map>
#include <string>
#include <vector>

namespace emu {

// A disk of `sectors` 512-byte sectors with plausible SMART data.
Disk MakeDisk(const std::string &model, const std::string &serial, uint64_t sectors);
// Disk `index` of a small catalogue of real-looking drives (any index; the
// serials of different indexes differ).
Disk CatalogDisk(int index);

// A volume of `level` over the whole first areas of the disks on `ports`,
// sized as the configuration page would (each member one unit below the
// smallest disk). Its name and text are left to the rig.
Volume MakeVolume(const Controller &controller, uint8_t level, const std::vector<int> &ports);
// The single-disk volume of the disk on `port` (Normal mode).
Volume MakeSingleDiskVolume(const Controller &controller, int port);

// A controller with the catalogue's usual status (it offers levels 0-6).
Controller MakeController();

struct RigSeed {
    RigState state;
    std::map<std::string, Layout> layouts;  // by drive key
};

// The presets of the rig tool: "empty", "free-pair", "safe-pair",
// "normal-pair", "two-controllers", "plain-beside". False for another name.
bool MakePreset(const std::string &name, RigSeed *seed);
const std::vector<std::string> &PresetNames();

}  // namespace emu
