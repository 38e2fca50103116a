#include "savedsector.h"

#include "devicelock.h"
#include "keptsectors.h"
#include "osdrive.h"
#include "transport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace sectorguard;

SavedCommandSector::SavedCommandSector(WakeTarget &target) : target_(target)
{
    if (!target_.drive)
        return;
    DeviceLayerLock hold;
    if (!target_.drive->beginWrites())
        return;
    writing_ = true;
    // Under the lock, the sector must still be what was journalled: another
    // program may have written there since it was read. Where it held what
    // an exchange left, anything an exchange leaves will do.
    uint8_t now[kSectorSize];
    saved_ = ReadSector(target_.drive.get(), target_.offset(), now, sizeof now) &&
             (std::memcmp(now, target_.original, sizeof now) == 0 || (!target_.journalled && isOurs(now)));
}

bool SavedCommandSector::stillOriginal() const
{
    uint8_t now[kSectorSize];
    return ReadSector(target_.drive.get(), target_.offset(), now, sizeof now) &&
           std::memcmp(now, target_.original, sizeof now) == 0;
}

void SavedCommandSector::wake()
{
    if (!saved_)
        return;
    for (int type : {2, 3, 0, 1})
        WriteWakeupSector(target_.drive.get(), target_.offset(), type);
}

SavedCommandSector::~SavedCommandSector()
{
    DeviceLayerLock hold;
    // A sector that held what an earlier exchange left (our request, or a
    // controller's reply) is not written back: nothing of the disk's is in
    // it, and a request written again would be carried out again.
    if (saved_ && target_.journalled && target_.offset() >= kLowestWritableOffset &&
        !WriteSector(target_.drive.get(), target_.offset(), target_.original, kSectorSize) && !stillOriginal()) {
        book().kept.push_back(recordOf(target_));
        std::fprintf(stderr,
                     "Cannot restore sector %u of %s: it is kept and will be put back when the drive answers again\n",
                     target_.lba, osdrive::DriveLabel(target_.number).c_str());
    }
    // Flushed once, after the operation's last wake of the drive, before
    // the journal lets go of it.
    auto &unflushed = book().unflushed;
    if (saved_ && std::none_of(unflushed.begin(), unflushed.end(),
                               [&](const WrittenDrive &w) { return w.drive == target_.drive; }))
        unflushed.push_back({target_.drive, target_.number, recordOf(target_), target_.journalled});
    if (writing_)
        target_.drive->endWrites();
}
