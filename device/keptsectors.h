// The book of kept sectors: the command sectors that could not be written
// back yet (a failed restore, or a journal taken over at start-up), kept
// until the drive with their identity is met again, and what the operation
// under way has journalled, written and locked. Putting the kept sectors
// back, and the messages told once a process.
//
// Everything here and in the journal runs under the device-layer lock
// (every caller is a device-layer operation); the lock is taken again for
// the functions that tests and start-up call directly.
#pragma once

#include "drivekeys.h"
#include "osdrive.h"
#include "transport.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct WakeTarget;

// Whether `sector` is one of this program's own wake-up or request sectors
// (its signature, a valid checksum): never a disk's own contents.
bool IsOwnSector(const uint8_t *sector);

// Writes every kept sector back to the one present drive with its identity,
// where the sector still holds what this program left there, flushed, and
// says so on the error stream; drops those whose drive holds something else
// there now, unless the drive is known by the system's identity alone (then
// the copy is kept and the drive left alone). A copy matched by the system's
// identity alone waits, and its drive is left alone, while another kept copy
// names a drive with that identity too. A copy that matches no present drive
// is named once. Returns how many are still kept.
int PutBackKeptSectors();
// How many sectors are kept for later (failed restores, or a journal's).
int KeptSectorCount();

// Shared by the sector guard's own files.
namespace sectorguard {

// A command sector as it was: its drive's identities, its LBA, its contents.
struct SectorRecord {
    DriveKey key;
    uint32_t lba;
    uint8_t bytes[kSectorSize];
};

// The record of `t`'s command sector as it was read.
SectorRecord recordOf(const WakeTarget &t);

// A drive written by an exchange, whose writes are not known to be on the
// disk yet: the journal covers it until it is flushed.
struct WrittenDrive {
    std::shared_ptr<osdrive::Drive> drive;
    int number;
    SectorRecord record;  // its command sector as it was
    bool journalled;      // the record is the disk's own contents
};

bool sameRecord(const SectorRecord &a, const SectorRecord &b);

// What is kept, and what the operation under way has journalled, written
// and locked.
struct SectorBook {
    std::vector<SectorRecord> kept;  // could not be written back yet
    std::string journal;
    bool journalUnusable = false;    // a damaged journal that could not be moved aside
    std::string memoryFileSystem;    // the journal's, when a restart empties it: nothing is woken
    // Records this copy put in the journal for the wakes under way: they go
    // once their sectors are back and flushed.
    std::vector<SectorRecord> added;
    std::set<std::string> told;      // messages already given
    long flushes = 0;
    std::vector<WrittenDrive> unflushed;
    // Drives a look decided may be woken, locked from that look until the
    // operation's wakes are over.
    std::vector<std::shared_ptr<osdrive::Drive>> held;
};

// The process's one book: made at its first use, which comes before the
// first wake hooks the endings in (a drive is looked at before it is woken),
// so that exit() waits for the wakes before it destroys the book.
SectorBook &book();

// Puts `message` on the error stream once per process.
void tellOnce(const std::string &message);

// Stands for every "cannot write the journal" message among those told.
constexpr char kJournalFailure[] = "journal failure";

bool anyKeptFor(const DriveKey &key);

// A disk another program holds is passed by; the change check asks for a
// rescan on its bounded schedule, so that the disk is used once let go.
void passedByHeldDisk();

// Flushes every drive written since the last flush, each once. A drive that
// does not confirm it keeps its sector's record: what went back may still be
// only in its cache.
void flushWrittenDrives();

void releaseHeldDrives();

// Takes out of the journal this copy's records of the wakes that are over,
// once what they cover is on the disks; those whose sector is kept stay.
// (The file goes when no copy's record is left.) Where the journal cannot be
// changed now, they stay until a later try: a sector that is back is left
// as it is at the next start.
void settleAddedRecords();

// Whether a command sector holds what this program or a controller put
// there: one of our own sectors, or a controller's reply to one of our
// requests (the request's tag and command word, answered).
bool isOurs(const uint8_t *sector);

// A present drive with an identity, as the put-back of kept sectors meets it.
struct PresentDrive {
    int number;
    osdrive::Drive *drive;
    std::unique_ptr<osdrive::Drive> opened;  // null for the drive being looked at
    DriveKey key;
};

// Every present drive with an identity. `looking` (when given) is the drive
// a look holds locked: it is used as it is, not opened again (a lock taken
// through another descriptor would refuse ours).
std::vector<PresentDrive> presentDrives(const WakeTarget *looking);

// PutBackKeptSectors over the drives `present`; how many are still kept.
int putBackKept(std::vector<PresentDrive> &present);

}  // namespace sectorguard
