#include "keptsectors.h"

#include "bytes.h"
#include "checksum.h"
#include "devicelock.h"
#include "devicestate.h"
#include "guards.h"
#include "osdrive.h"
#include "sectorjournal.h"
#include "transport.h"
#include "waketarget.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using namespace sectorguard;

namespace sectorguard {

SectorRecord recordOf(const WakeTarget &t)
{
    SectorRecord r{};
    r.key = t.key;
    r.lba = t.lba;
    std::memcpy(r.bytes, t.original, kSectorSize);
    return r;
}

bool sameRecord(const SectorRecord &a, const SectorRecord &b)
{
    return a.key == b.key && a.lba == b.lba && std::memcmp(a.bytes, b.bytes, kSectorSize) == 0;
}

SectorBook &book()
{
    static SectorBook b;
    return b;
}

void tellOnce(const std::string &message)
{
    if (book().told.insert(message).second)
        std::fprintf(stderr, "%s\n", message.c_str());
}

bool anyKeptFor(const DriveKey &key)
{
    const auto &kept = book().kept;
    return std::any_of(kept.begin(), kept.end(), [&](const SectorRecord &r) { return r.key.namesSameDrive(key); });
}

}  // namespace sectorguard

namespace {

bool isKept(const SectorRecord &record)
{
    const auto &kept = book().kept;
    return std::any_of(kept.begin(), kept.end(),
                       [&](const SectorRecord &r) { return r.key == record.key && r.lba == record.lba; });
}

}  // namespace

namespace sectorguard {

void passedByHeldDisk()
{
    DeviceState().rescanWanted = true;
}

void flushWrittenDrives()
{
    SectorBook &b = book();
    for (WrittenDrive &w : b.unflushed) {
        if (w.drive->flush() || !w.journalled || isKept(w.record))
            continue;
        b.kept.push_back(w.record);
        std::fprintf(stderr,
                     "Cannot flush %s after its sector %u was written back: the sector is kept and will be put "
                     "back when the drive answers again\n",
                     osdrive::DriveLabel(w.number).c_str(), w.record.lba);
    }
    b.unflushed.clear();
}

void releaseHeldDrives()
{
    for (auto &drive : book().held)
        drive->release();
    book().held.clear();
}

void settleAddedRecords()
{
    SectorBook &b = book();
    std::vector<SectorRecord> done;
    for (const SectorRecord &r : b.added)
        if (std::none_of(b.kept.begin(), b.kept.end(), [&](const SectorRecord &k) { return sameRecord(k, r); }))
            done.push_back(r);
    std::string why;
    if (b.journal.empty() || b.journalUnusable || done.empty() || changeJournal({}, done, &why))
        b.added.clear();
}

bool isOurs(const uint8_t *sector)
{
    if (IsOwnSector(sector))
        return true;
    static const uint16_t words[] = {CMD_QUERY_CONTROLLER_INFO, CMD_SET_CONTROLLER_ID, CMD_CLEAR_EVENTS,
                                     CMD_QUERY_PORT_TABLE,      CMD_ATA_PASS_THROUGH,  CMD_WRITE_VOLUME_DATA,
                                     CMD_QUERY_RAID_VOLUME,     CMD_COMMIT_RAID_CONFIG, CMD_PASSWORD,
                                     CMD_VENDOR_BLOCK};
    const uint32_t tag = GetLe32(sector + 4);
    const uint16_t word = static_cast<uint16_t>(sector[9] << 8 | sector[10]);
    return tag >= 1 && tag <= 0xFFFF && sector[8] == 0 && sector[11] == 0 &&
           std::find(std::begin(words), std::end(words), word) != std::end(words);
}

}  // namespace sectorguard

bool IsOwnSector(const uint8_t *sector)
{
    const uint32_t signature = GetLe32(sector);
    if (signature != guard::kWakeupSignature && signature != guard::kRequestSignature &&
        signature != RequestSignature())
        return false;
    BuildChecksumTable();
    return GetLe32(sector + 508) == ComputeCrc32(sector, 127);
}

namespace sectorguard {

std::vector<PresentDrive> presentDrives(const WakeTarget *looking)
{
    std::vector<PresentDrive> present;
    for (int n = 0; n < osdrive::kMaxDrives; ++n) {
        if (looking && looking->number == n) {
            present.push_back({n, looking->drive.get(), nullptr, looking->key});
            continue;
        }
        auto drive = osdrive::OpenPhysicalDrive(n);
        DriveKey key{};
        if (drive && KeyOfDrive(drive.get(), n, &key)) {
            osdrive::Drive *d = drive.get();
            present.push_back({n, d, std::move(drive), key});
        }
    }
    return present;
}

}  // namespace sectorguard

namespace {

// Another kept record than `record`, of another drive, that the system's
// identity of `drive` names too; null when there is none.
const SectorRecord *otherRecordWithSystemIdentity(const SectorRecord &record, const DriveKey &drive)
{
    if (drive.kernel.kind == 0)
        return nullptr;
    for (const SectorRecord &r : book().kept)
        if (&r != &record && !(r.key == record.key) && r.key.kernel.kind != 0 && r.key.kernel == drive.kernel)
            return &r;
    return nullptr;
}

// How to let go of the journal's copies, for the messages that tell of one.
std::string howToLetGo()
{
    const std::string &journal = book().journal;
    return "quit the program and delete " + (journal.empty() ? std::string("the sector journal") : journal) +
           " to let the copy go (with every other copy it holds)";
}

}  // namespace

namespace sectorguard {

int putBackKept(std::vector<PresentDrive> &present)
{
    SectorBook &b = book();
    std::vector<SectorRecord> settledRecords;  // put back, or dropped (and told)
    for (auto it = b.kept.begin(); it != b.kept.end();) {
        std::vector<PresentDrive *> matches;
        for (PresentDrive &p : present)
            if (p.key.namesSameDrive(it->key))
                matches.push_back(&p);
        if (matches.empty()) {
            // Its drive is not here, or answers with another identity (its
            // capacity changed, say): named once at each start, so that a
            // copy nobody can put back does not stay unseen.
            tellOnce("Sector " + std::to_string(it->lba) + " kept for the drive " + it->key.describe() +
                     " is not put back: no drive present has that identity. It goes back when that drive answers "
                     "again; if it is gone for good, " + howToLetGo());
            ++it;
            continue;
        }
        if (matches.size() > 1) {
            tellOnce("Sector " + std::to_string(it->lba) + " kept for the drive " + it->key.describe() +
                     " is not put back: " + osdrive::DriveLabel(matches[0]->number) + " and " +
                     osdrive::DriveLabel(matches[1]->number) + " both have that identity, so both are left alone");
            ++it;
            continue;
        }
        osdrive::Drive *drive = matches[0]->drive;
        const DriveKey &key = matches[0]->key;
        const std::string label = osdrive::DriveLabel(matches[0]->number);
        // Matched by the system's identity alone, which a bridge may give to
        // every disk behind it: while another kept copy names a drive with
        // that identity too, the disk may be either one. Both copies wait,
        // and the disk is left alone, until IDENTIFY tells the drives apart.
        if (it->key.restsOnSystemIdentity(key)) {
            if (const SectorRecord *other = otherRecordWithSystemIdentity(*it, key)) {
                tellOnce("Sector " + std::to_string(it->lba) + " kept for the drive " + it->key.describe() +
                         " is not put back, and " + label + " is left alone: " + label +
                         " has only the system's identity in common with that drive, and the copy kept for the "
                         "drive " + other->key.describe() +
                         " has that identity too, so it may be either disk. The copies go back once the disks "
                         "answer IDENTIFY; if one of those drives is gone for good, " + howToLetGo());
                ++it;
                continue;
            }
        }
        // A disk another program is changing keeps its sector until a later
        // look: it is neither opened for writing nor waited on now.
        const bool wasHeld = drive->holding();
        if (!drive->hold()) {
            tellOnce("Sector " + std::to_string(it->lba) + " kept for " + label +
                     " is not put back for now: another program holds a lock on the disk");
            passedByHeldDisk();
            ++it;
            continue;
        }
        const uint64_t offset = static_cast<uint64_t>(it->lba) * kSectorSize;
        uint8_t now[kSectorSize];
        bool settled = false;
        std::string failed;  // what the disk did not do, when it is asked again at the next look
        if (!ReadSector(drive, offset, now, sizeof now)) {
            failed = "its command sector cannot be read";
        } else if (isOurs(now)) {
            // What this program left there: the kept copy goes back, and is
            // let go once it is on the disk.
            if (!drive->beginWrites()) {
                failed = "it cannot be opened for writing";
            } else {
                if (!WriteSector(drive, offset, it->bytes, kSectorSize))
                    failed = "the sector cannot be written";
                else if (!drive->flush())
                    failed = "the disk does not confirm the flush";
                else
                    settled = true;
                drive->endWrites();
                if (settled)
                    std::fprintf(stderr,
                                 "Sector %u of %s (%s) is put back as it was before the drive was woken\n",
                                 it->lba, label.c_str(), it->key.describe().c_str());
            }
        } else if (std::memcmp(now, it->bytes, kSectorSize) == 0) {
            // Back already, maybe only in the disk's cache (a flush that
            // failed): let go of the copy once the disk confirms it.
            settled = drive->flush();
            if (!settled)
                failed = "the disk does not confirm the flush";
        } else if (!it->key.restsOnSystemIdentity(key)) {
            // The disk's own contents again (the disk was replaced or
            // repaired since), which a stale copy must not undo.
            std::fprintf(stderr,
                         "Sector %u kept for %s (%s) is dropped: the disk holds other contents there now, "
                         "which are left as they are\n",
                         it->lba, label.c_str(), it->key.describe().c_str());
            settled = true;
        } else {
            // Known by the system's identity alone, which a bridge may give
            // to more than one disk: this may be another disk. The copy is
            // kept, and the disk is left alone while it is.
            tellOnce("Sector " + std::to_string(it->lba) + " kept for the drive " + it->key.describe() +
                     " is not put back, and " + label + " is left alone: " + label +
                     " has only the system's identity in common with that drive and holds other contents "
                     "there, so it may be another disk. If that drive is gone for good, or " + label +
                     " is that drive and its sector is as it should be, " + howToLetGo());
        }
        if (!failed.empty())
            tellOnce("Sector " + std::to_string(it->lba) + " kept for " + label + " (" + it->key.describe() +
                     ") is not put back for now: " + failed + "; it is tried again at the next look");
        if (!wasHeld)
            drive->release();
        if (settled)
            settledRecords.push_back(*it);
        it = settled ? b.kept.erase(it) : std::next(it);
    }
    // Out of the journal go these records only: another copy's stay.
    std::string why;
    if (!settledRecords.empty() && !b.journal.empty() && !b.journalUnusable)
        changeJournal({}, settledRecords, &why);
    return static_cast<int>(b.kept.size());
}

}  // namespace sectorguard

int PutBackKeptSectors()
{
    DeviceLayerLock hold;
    if (book().kept.empty())
        return 0;
    std::vector<PresentDrive> present = presentDrives(nullptr);
    return putBackKept(present);
}

int KeptSectorCount()
{
    DeviceLayerLock hold;
    return static_cast<int>(book().kept.size());
}
