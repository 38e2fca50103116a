// Keeping a disk's command sector safe while a drive is woken.
//
// Waking a drive writes over its command sector, which on a disk that is not
// behind a controller may hold a boot loader. SavedCommandSector reads the
// sector before anything is written and writes it back when it goes out of
// scope, on every path; termination and interrupt signals that arrive in
// between wait until the sector is back.
//
// A sector that cannot be written back is not given up: it is kept, and
// written back first when the same drive (the same IDENTIFY model and serial)
// is met again. With a journal file set, every sector that is out (saved and
// not yet written back) or kept is also in that file, written and flushed
// before the first wake-up sector lands, so that the next start puts the
// sectors back after a crash, a kill or a power loss.
#pragma once

#include "transport.h"

#include <cstdint>
#include <string>

// While one exists, SIGTERM, SIGINT, SIGHUP and SIGQUIT are held back; the
// last one to end delivers a held signal as it would have been delivered.
class SignalHoldWindow {
public:
    SignalHoldWindow();
    ~SignalHoldWindow();
    SignalHoldWindow(const SignalHoldWindow &) = delete;
    SignalHoldWindow &operator=(const SignalHoldWindow &) = delete;
};

class SavedCommandSector {
public:
    // Saves the sector at `lba` of `drive` (drive number `number`, for
    // messages). Sectors kept from earlier failed restores of this drive are
    // written back first; when that fails, nothing is saved.
    SavedCommandSector(DriveHandle drive, int number, uint32_t lba);
    // Writes the saved bytes back; a failure is reported on the error stream
    // and the sector is kept to be written back later.
    ~SavedCommandSector();
    SavedCommandSector(const SavedCommandSector &) = delete;
    SavedCommandSector &operator=(const SavedCommandSector &) = delete;

    // Whether the sector was read; nothing may be written to it otherwise.
    bool saved() const { return saved_; }
    uint64_t offset() const { return static_cast<uint64_t>(lba_) * kSectorSize; }
    uint32_t lba() const { return lba_; }
    // Writes the four wake-up sectors (types 2, 3, 0, 1).
    void wake();

private:
    SignalHoldWindow hold_;
    DriveHandle drive_;
    int number_;
    uint32_t lba_;
    bool saved_ = false;
    int entry_ = -1;  // this sector's entry among the sectors out, -1 for none
    uint8_t sector_[kSectorSize];
};

// Whether `sector` is one of this program's own wake-up or request sectors
// (its signature, a valid checksum): never a disk's own contents.
bool IsOwnSector(const uint8_t *sector);

// Sets the journal file (empty: none) and takes over the sectors that a
// journal left there by an earlier run holds; they are kept until written back.
void SetSectorJournal(const std::string &path);
// Writes every kept sector back to a present drive with its identity.
// Returns how many sectors are still kept.
int PutBackKeptSectors();
// How many sectors are kept for later (failed restores, or a journal's).
int KeptSectorCount();
// Forgets every kept sector and the journal setting (a fresh process; tests).
void ForgetKeptSectors();
