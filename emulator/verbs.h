// Changes to a rig from outside the firmware: disks plugged and unplugged,
// volume members dropping out and coming back, rebuilds advancing. Each
// raises the event bits a real controller would. On a bad controller,
// port, volume or member they return false with the reason in `error` and
// leave the rig as it was.
#pragma once

#include "model.h"

#include <string>

namespace emu {

bool Plug(RigState &rig, int controller, int port, const Disk &disk, std::string *error);
bool Unplug(RigState &rig, int controller, int port, std::string *error);
// Member `member` of RAID `raid` drops out: its disk leaves the port (the
// port reports no disk) and the volume degrades or breaks.
bool FailMember(RigState &rig, int controller, int raid, int member, std::string *error);
// The member comes back: its dropped-out disk, or a free disk now on its
// port, rejoins; a redundant volume starts rebuilding onto it.
bool RestoreMember(RigState &rig, int controller, int raid, int member, std::string *error);
// Sets a rebuilding volume's progress to `percent` of its capacity; 100
// finishes the rebuild.
bool SetRebuildPercent(RigState &rig, int controller, int raid, int percent, std::string *error);

}  // namespace emu
