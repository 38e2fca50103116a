// The drives to wake: the look at each one under its lock, the reasons to
// leave a disk alone, the journalled targets, the wake itself, and the end of
// an operation's wakes.
#pragma once

#include "devicestate.h"
#include "osdrive.h"
#include "transport.h"
#include "waketarget.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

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
// Forgets every kept sector, the journal setting and the wakes under way,
// and gives back the locks the looks took (a fresh process; tests).
void ForgetKeptSectors();
