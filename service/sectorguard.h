// Keeping a disk's command sector safe while a drive is woken.
//
// Waking a drive writes over its command sector, which on a disk that is not
// behind a controller may hold a boot loader. SavedCommandSector reads the
// sector before anything is written and writes it back when it goes out of
// scope, on every path; termination and interrupt signals that arrive in
// between wait until the sector is back.
#pragma once

#include "transport.h"

#include <cstdint>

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
    // Saves the sector at `lba` of `drive` (drive number `number`, for messages).
    SavedCommandSector(DriveHandle drive, int number, uint32_t lba);
    // Writes the saved bytes back; a failure is reported on the error stream.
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
    uint8_t sector_[kSectorSize];
};
