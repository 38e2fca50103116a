// The emulated rig as the OS drive layer's backend.
#pragma once

#include "osdrive.h"

#include <memory>
#include <string>

namespace emu {

// The backend serving the rig in directory `rigPath`; null, with the reason
// on the error stream, when there is no usable rig there.
std::shared_ptr<osdrive::Backend> OpenRigBackend(const std::string &rigPath);

// Lets the environment variable DUOVAULT_RIG select a rig as the OS drive
// layer's backend (osdrive::setRigFactory).
void InstallRigSupport();

}  // namespace emu
