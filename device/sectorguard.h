// Keeping a disk's command sector safe while a drive is woken.
//
// Waking a drive writes over its command sector, which on a disk that is not
// behind a controller may hold a boot loader. A sector is written only where
// it can be put back:
//   - the drive has an identity that tells it from every other drive after a
//     restart: IDENTIFY's model and serial, and the serial number or
//     world-wide name the system reports for it, where each is known; with
//     its capacity. The journal keeps all of them, so that the sector goes
//     back whichever the drive answers with next time. Two present drives
//     that may be one (an identity alike, none different) are left alone,
//     and so is a drive without any;
//   - the command sector lies in no partition the system lists, and a disk
//     without partitions is not in use;
//   - the sector's contents are in the journal file, written and flushed
//     (its folder too) before the first write: one journal write covers all
//     the drives an operation wakes. When it cannot be written, no drive is
//     woken. Every copy of the program that shares the journal's folder
//     shares the journal: each change is made under the folder's lock, from
//     what the journal holds then, and takes out only this copy's records;
//   - the journal would outlive a restart of the machine: none is kept on a
//     file system in memory (tmpfs), and then no drive is woken;
//   - the drive's lock is taken first by the look that allows it to be
//     written, before any of the checks above, and kept until the
//     operation's last write to it; a drive another program holds is passed
//     by. Every drive written is flushed before the journal lets go of it.
// SavedCommandSector writes the sector back when it goes out of scope, on
// every path; termination and interrupt signals that arrive in between, and
// an exit() on another thread, wait until the sector is back. A sector that cannot be written back is kept,
// and put back when the drive with its identity is met again, at the latest
// at the next start (from the journal), and only over a sector that still
// holds what this program or a controller left there; a copy whose drive
// no present drive matches is named on the error stream once a process.
#pragma once

#include "devicestate.h"
#include "transport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// While one exists, SIGTERM, SIGINT, SIGHUP and SIGQUIT are held back; the
// last one to end delivers each held signal as it would have been delivered
// without it (by what the program has set for the signal, looked at again
// whenever the outermost one begins). Only one that ends the process (its
// default action) ends the wakes first (EndOfWakes): one the process
// ignores is dropped and one with a handler is handled, and the operation
// goes on with its journal and locks. From an operation's first one to its
// EndOfWakes, an exit(), quick_exit() or std::terminate() on another thread
// waits the same way: the wakes end at the end of this one (or at the
// beginning of the next), and the waking thread then stops for good. One
// that would begin once the process is ending stops its thread instead.
class SignalHoldWindow {
public:
    SignalHoldWindow();
    ~SignalHoldWindow();
    SignalHoldWindow(const SignalHoldWindow &) = delete;
    SignalHoldWindow &operator=(const SignalHoldWindow &) = delete;
};

// One identity of a drive as the journal keeps it.
#pragma pack(push, 1)
struct DriveName {
    static constexpr uint8_t kIdentify = 1;  // text: IDENTIFY's model and serial (60 bytes)
    static constexpr uint8_t kKernel = 2;    // text: the system's serial number or world-wide name
    uint8_t kind;      // 0: not known
    char text[247];    // zero-padded
    uint64_t sectors;  // the capacity, as the same source reports it
    bool operator==(const DriveName &o) const;
    std::string describe() const;
};
#pragma pack(pop)

// Every identity a drive answers with: IDENTIFY's model and serial, and the
// system's serial number or world-wide name, where each is known. A disk
// that failed IDENTIFY once and answers it the next time is still known by
// the system's identity.
struct DriveKey {
    DriveName identify{};
    DriveName kernel{};
    bool known() const { return identify.kind != 0 || kernel.kind != 0; }
    // The same identities, exactly.
    bool operator==(const DriveKey &o) const;
    // Whether the two may be one drive: IDENTIFY's model, serial and
    // capacity, where both know them, whatever the system's identity says;
    // else the system's identity, where both know it.
    bool namesSameDrive(const DriveKey &o) const;
    // Whether namesSameDrive rests on the system's identity alone (IDENTIFY
    // is not known to both), which some bridges give to more than one disk.
    bool restsOnSystemIdentity(const DriveKey &o) const;
    std::string describe() const;
};

// The journal's identities of drive `number`, open as `drive`; false when it
// has none. `identity` (60 bytes) and `identified` get IDENTIFY's answer.
bool KeyOfDrive(DriveHandle drive, int number, DriveKey *key, uint8_t identity[60] = nullptr,
                bool *identified = nullptr);

// A drive made ready to be woken: its identity known, its command sector
// found outside every file system, and the sector's contents read.
struct WakeTarget {
    int number = -1;
    std::shared_ptr<osdrive::Drive> drive;
    DriveKey key{};
    bool identified = false;  // IDENTIFY answered, with `identity`
    uint8_t identity[60] = {};
    uint32_t lba = 0;
    bool journalled = false;  // the sector is the disk's own (else ours, or a controller's reply)
    uint8_t original[kSectorSize] = {};
    uint64_t offset() const { return static_cast<uint64_t>(lba) * kSectorSize; }
};

// Makes drive `number`, open as `drive`, ready to be woken at command LBA
// `lba` (0: found from its partition table). False when it is to be left
// alone; why is told once on the error stream. The drive's lock is taken
// before anything of the disk is looked at, and a drive made ready keeps it
// until EndOfWakes; one that another program holds is passed by, and the
// change check asks for a rescan on its bounded schedule.
bool LookAtDrive(int number, std::shared_ptr<osdrive::Drive> drive, WakeTarget *target, uint32_t lba = 0);
// Opens drives 0-15 and makes ready those that may be woken. With
// `identities`, each drive's IDENTIFY answer goes there too.
std::vector<WakeTarget> DrivesToWake(DRIVE_IDENTITY identities[osdrive::kMaxDrives] = nullptr);
// Journals the sectors of `targets` (one write, flushed) with those kept.
// False when it cannot: then none of them may be woken (told once).
bool JournalTargets(const std::vector<WakeTarget> &targets);
// DrivesToWake with their sectors journalled: none when the journal cannot
// be written, and then `journalled` (when given) is false.
std::vector<WakeTarget> JournalledDrivesToWake(DRIVE_IDENTITY identities[osdrive::kMaxDrives] = nullptr,
                                               bool *journalled = nullptr);
// Wakes `target` (write access and the lock taken, the sector checked to be
// still what was journalled), runs `commands` on it and writes the sector
// back. False when it was not woken.
bool WakeAndRun(WakeTarget &target, const std::function<void(DriveHandle, uint32_t)> &commands);
// After the last wake of an operation: every drive written is flushed (one
// that does not confirm it keeps its sector), the locks the looks took are
// given back, and this copy's records of sectors that are back leave the
// journal (the file goes when no copy's record is left). When the process
// is ending (exit() on another thread), the calling thread stops here.
void EndOfWakes();

class SavedCommandSector {
public:
    explicit SavedCommandSector(WakeTarget &target);
    // Writes the sector back; a failure is reported on the error stream and
    // the sector is kept to be written back later.
    ~SavedCommandSector();
    SavedCommandSector(const SavedCommandSector &) = delete;
    SavedCommandSector &operator=(const SavedCommandSector &) = delete;

    // Whether the sector may be written: nothing may be written otherwise.
    bool saved() const { return saved_; }
    // Writes the four wake-up sectors (types 2, 3, 0, 1).
    void wake();

private:
    // Whether the sector holds what it held before the wake: a disk that
    // takes no writes (a read-only one) was never written.
    bool stillOriginal() const;

    SignalHoldWindow hold_;
    WakeTarget &target_;
    bool writing_ = false;
    bool saved_ = false;
};

// Whether `sector` is one of this program's own wake-up or request sectors
// (its signature, a valid checksum): never a disk's own contents.
bool IsOwnSector(const uint8_t *sector);

// Sets the journal file (empty: none) and takes over the sectors that a
// journal left there by an earlier run (or another copy) holds; they are
// kept until written back. A damaged journal (read, and not one of ours) is
// moved aside; one that cannot be read is left as it is, and then, as where
// its folder is on a file system in memory, no drive is woken; each is told
// once.
void SetSectorJournal(const std::string &path);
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
// How many times the journal or its folder was flushed to the disk.
long SectorJournalFlushes();
// Forgets every kept sector and the journal setting (a fresh process; tests).
void ForgetKeptSectors();
