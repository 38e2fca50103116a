#include "devicestate.h"

#include "identify.h"

#include <cstring>
#include <string>

DeviceLayerState &DeviceState()
{
    static DeviceLayerState state{};
    return state;
}

void IdentifyInto(DRIVE_IDENTITY &entry, int number, osdrive::Drive *drive)
{
    entry = DRIVE_IDENTITY{};
    const std::string &path = osdrive::DevicePath(number);
    std::strncpy(entry.devicePath, path.c_str(), sizeof entry.devicePath - 1);
    entry.valid = drive && IdentifyDrive(drive, entry.identity) ? 1 : 0;
}

bool SameIdentity(const DRIVE_IDENTITY &a, const DRIVE_IDENTITY &b)
{
    return a.valid == b.valid && std::memcmp(a.identity, b.identity, sizeof a.identity) == 0;
}

SlotDrive::SlotDrive(std::shared_ptr<osdrive::Drive> drive) : drive_(std::move(drive))
{
    if (drive_ && !drive_->beginWrites())
        drive_.reset();
}

SlotDrive::~SlotDrive()
{
    reset();
}

void SlotDrive::reset()
{
    if (drive_)
        drive_->endWrites();
    drive_.reset();
}

SlotDrive OpenControllerSlot(int slot, uint32_t *commandLba)
{
    if (slot < 0 || slot >= kMaxControllers)
        return SlotDrive();
    DeviceLayerState &s = DeviceState();
    // The change check has seen the drives change under the slots; until the
    // rescan it asked for, no slot can be trusted to name its controller.
    if (s.changePending)
        return SlotDrive();
    const CONTROLLER_PATH &path = s.paths[slot];
    const int number = osdrive::DriveNumberOfPath(path.devicePath);
    if (number < 0 || path.commandLba <= 0)
        return SlotDrive();
    std::shared_ptr<osdrive::Drive> &kept = s.slotDrives[slot];
    if (!kept) {
        std::shared_ptr<osdrive::Drive> drive = osdrive::OpenPhysicalDrive(number);
        if (!drive)
            return SlotDrive();
        // The slot's drive must still be the one it was recorded through:
        // after a hot-plug the same number may name a disk with no
        // controller behind it. An open drive stays that disk.
        DRIVE_IDENTITY now;
        IdentifyInto(now, number, drive.get());
        if (!SameIdentity(now, s.slotIdentities[slot]))
            return SlotDrive();
        drive->keepWriteAccess();
        kept = std::move(drive);
    }
    *commandLba = static_cast<uint32_t>(path.commandLba);
    return SlotDrive(kept);
}

void DropSlotDrive(int slot)
{
    if (slot >= 0 && slot < kMaxControllers)
        DeviceState().slotDrives[slot].reset();
}
