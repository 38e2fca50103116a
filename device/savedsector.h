// The saved command sector: a woken drive's command sector, checked before
// the first write and written back when the wake is over, on every path.
#pragma once

#include "endings.h"
#include "waketarget.h"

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
