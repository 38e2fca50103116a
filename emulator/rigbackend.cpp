/*
 * Connects the rig store to the OS drive layer: InstallRigSupport registers OpenRigBackend as the
 * factory that turns a rig directory into a backend.
 */
#include "rigbackend.h"

#include "store.h"

#include <cstdio>

namespace emu {

std::shared_ptr<osdrive::Backend> OpenRigBackend(const std::string &rigPath)
{
    std::string error;
    auto store = RigStore::open(rigPath, &error);
    if (!store) {
        std::fprintf(stderr, "rig %s: %s\n", rigPath.c_str(), error.c_str());
        return nullptr;
    }
    return store->backend();
}

void InstallRigSupport()
{
    osdrive::setRigFactory(&OpenRigBackend);
}

}  // namespace emu
