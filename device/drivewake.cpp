#include "drivewake.h"

#include "devicelock.h"
#include "drivekeys.h"
#include "endings.h"
#include "gpt.h"
#include "keptsectors.h"
#include "savedsector.h"
#include "sectorjournal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace sectorguard;

namespace {

// Why drive `t` must not have its command sector written, in words; empty
// when nothing stands against it. Asked of the drive once its key and its
// command sector are known, the lasting reasons first.
std::string reasonToLeaveAlone(WakeTarget *t)
{
    const osdrive::DriveFacts facts = osdrive::FactsOfDrive(t->number);
    const std::string sector = "its command sector " + std::to_string(t->lba);
    std::vector<GptArea> gpt;
    if (!GptAreas(t->drive.get(), facts.sectors, &gpt))
        return "its partition table cannot be read";
    for (const GptArea &a : gpt)
        if (a.contains(t->lba))
            return sector + " lies inside its GUID partition table (the " + a.what + ", sectors " +
                   std::to_string(a.first) + " to " + std::to_string(a.last) + ")";
    for (const osdrive::Extent &p : facts.partitions)
        if (t->lba >= p.start && t->lba - p.start < p.sectors)
            return sector + " lies inside the partition " + (p.name.empty() ? std::string() : p.name + " ") +
                   "(sectors " + std::to_string(p.start) + " to " + std::to_string(p.start + p.sectors - 1) + ")";
    // A disk without partitions may be one file system, RAID member or
    // volume whole: its command sector would be part of it.
    if (facts.partitions.empty()) {
        if (facts.partitionsKnown) {
            const std::string use = osdrive::UseOfDrive(t->number);
            if (!use.empty())
                return "it has no partitions and is in use (" + use + "), so " + sector +
                       " may be file-system data";
        }
        // (A backend that lists no partitions has the disk probed all the same.)
        const std::string partitionless = facts.partitionsKnown ? "it has no partitions and " : "it ";
        const osdrive::DiskContents contents = t->drive->contents();
        if (!contents.probed)
            return partitionless + "what it holds cannot be looked at, so " + sector + " may be file-system data";
        if (!contents.type.empty())
            return partitionless + "holds " + contents.describe() + " on the whole disk, mounted or not, so " + sector +
                   " may be part of it";
    }
    return std::string();
}

// Takes drive `t`'s lock for its look, before anything of the disk is
// looked at: a partitioning program that holds it may be changing what the
// checks look at. False when another program holds it: the drive is passed
// by without being opened for writing (told once), and the change check asks
// for a rescan on its bounded schedule.
bool lockForLook(WakeTarget *t)
{
    if (t->drive->hold())
        return true;
    tellOnce(osdrive::DriveLabel(t->number) + " is left alone for now: another program holds a lock on it");
    passedByHeldDisk();
    return false;
}

// The look itself, under the drive's lock: where its command sector lies,
// whether that place is free of file systems, whether a sector kept for it
// must go back first, and what the sector holds.
bool lookUnderLock(WakeTarget *t, uint32_t lba)
{
    t->lba = lba;
    if (t->lba == 0 && !LocateCommandSector(t->drive.get(), &t->lba))
        return false;  // where the command sector lies is not known: write nothing
    const std::string why = reasonToLeaveAlone(t);
    if (!why.empty()) {
        tellOnce(osdrive::DriveLabel(t->number) + " is left alone: " + why);
        return false;
    }
    // Sectors kept from an earlier failed restore go back first; while one
    // cannot, what the drive holds is not its own, and it is left alone.
    if (anyKeptFor(t->key)) {
        std::vector<PresentDrive> present = presentDrives(t);
        putBackKept(present);
        if (anyKeptFor(t->key))
            return false;
    }
    if (!ReadSector(t->drive.get(), t->offset(), t->original, sizeof t->original))
        return false;
    // Our own sector, or a controller's reply, is what an earlier exchange
    // left there: it is put back as found, but never kept as the original.
    t->journalled = !isOurs(t->original);
    return true;
}

// The rest of LookAtDrive, once the drive's key is known and its lock taken.
// A drive made ready keeps the lock until the operation's last wake, so that
// nobody can take it between this look and the last write; one left alone
// gives it back at once.
bool makeReady(WakeTarget *t, uint32_t lba)
{
    if (!lookUnderLock(t, lba)) {
        t->drive->release();
        return false;
    }
    book().held.push_back(t->drive);
    return true;
}

bool identifyTarget(int number, std::shared_ptr<osdrive::Drive> drive, WakeTarget *t)
{
    t->number = number;
    t->drive = std::move(drive);
    if (KeyOfDrive(t->drive.get(), number, &t->key, t->identity, &t->identified))
        return true;
    tellOnce(osdrive::DriveLabel(number) +
             " is left alone: it answers no IDENTIFY and the system knows no serial number or world-wide "
             "name for it, so a sector written to it could not be put back after a crash");
    return false;
}

}  // namespace

bool LookAtDrive(int number, std::shared_ptr<osdrive::Drive> drive, WakeTarget *target, uint32_t lba)
{
    DeviceLayerLock hold;
    *target = WakeTarget{};
    return drive && identifyTarget(number, std::move(drive), target) && lockForLook(target) &&
           makeReady(target, lba);
}

std::vector<WakeTarget> DrivesToWake(DRIVE_IDENTITY identities[osdrive::kMaxDrives])
{
    DeviceLayerLock hold;
    std::vector<WakeTarget> looked;
    for (int n = 0; n < osdrive::kMaxDrives; ++n) {
        std::shared_ptr<osdrive::Drive> drive = osdrive::OpenPhysicalDrive(n);
        WakeTarget t;
        const bool known = drive && identifyTarget(n, drive, &t);
        if (identities) {
            DRIVE_IDENTITY &e = identities[n];
            e = DRIVE_IDENTITY{};
            std::strncpy(e.devicePath, osdrive::DevicePath(n).c_str(), sizeof e.devicePath - 1);
            e.valid = drive && t.identified ? 1 : 0;
            if (e.valid)
                std::memcpy(e.identity, t.identity, sizeof e.identity);
        }
        if (known)
            looked.push_back(std::move(t));
    }
    // Each drive's lock comes first, then every check. Two drives with one
    // identity could not be told apart when a sector has to go back: neither
    // is written.
    std::vector<WakeTarget> ready;
    for (WakeTarget &t : looked) {
        if (!lockForLook(&t))
            continue;
        const auto twin = std::find_if(looked.begin(), looked.end(),
                                       [&](const WakeTarget &o) { return &o != &t && o.key.namesSameDrive(t.key); });
        if (twin != looked.end()) {
            const int a = std::min(t.number, twin->number), b = std::max(t.number, twin->number);
            tellOnce(osdrive::DriveLabel(a) + " and " + osdrive::DriveLabel(b) +
                     " are left alone: they have the same identity (" + t.key.describe() +
                     "), so a sector kept for one could not be told from the other's");
            t.drive->release();
            continue;
        }
        if (makeReady(&t, 0))
            ready.push_back(std::move(t));
    }
    return ready;
}

bool JournalTargets(const std::vector<WakeTarget> &targets)
{
    DeviceLayerLock hold;
    SectorBook &b = book();
    if (b.journal.empty())
        return true;  // no journal kept (no application folder): restores only
    std::vector<SectorRecord> fresh;
    for (const WakeTarget &t : targets)
        if (t.journalled)
            fresh.push_back(recordOf(t));
    if (fresh.empty())
        return true;  // nothing of a disk's own would be written over
    std::string why;
    if (b.journalUnusable) {
        why = "a damaged journal is in its place";
    } else if (!b.memoryFileSystem.empty()) {
        why = "its folder is on " + b.memoryFileSystem + ", which a restart empties";
    } else if (changeJournal(fresh, {}, &why)) {
        b.added.insert(b.added.end(), fresh.begin(), fresh.end());
        b.told.erase(kJournalFailure);  // a later failure is told again
        return true;
    }
    const std::string message = "Cannot write the sector journal " + b.journal + " (" + why +
                                "): no drive is woken, since a sector written over could not be put back after a crash";
    if (b.told.insert(kJournalFailure).second)
        std::fprintf(stderr, "%s\n", message.c_str());
    return false;
}

std::vector<WakeTarget> JournalledDrivesToWake(DRIVE_IDENTITY identities[osdrive::kMaxDrives], bool *journalled)
{
    DeviceLayerLock hold;
    std::vector<WakeTarget> targets = DrivesToWake(identities);
    const bool written = JournalTargets(targets);
    if (!written)
        targets.clear();
    if (journalled)
        *journalled = written;
    return targets;
}

bool WakeAndRun(WakeTarget &target, const std::function<void(DriveHandle, uint32_t)> &commands)
{
    SavedCommandSector sector(target);
    if (!sector.saved())
        return false;
    sector.wake();
    commands(target.drive.get(), target.lba);
    return true;
}

void EndOfWakes()
{
    {
        DeviceLayerLock hold;
        flushWrittenDrives();  // before the journal lets go of what they cover
        releaseHeldDrives();
        settleAddedRecords();
    }
    wakesOver();
}

void ForgetKeptSectors()
{
    DeviceLayerLock hold;
    releaseHeldDrives();
    const long flushes = book().flushes;
    book() = SectorBook{};
    book().flushes = flushes;
    std::lock_guard<std::mutex> wakes(ending().mutex);
    ending().wakesUnderWay = false;
    wakingHere = false;
}
