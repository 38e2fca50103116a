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
//
// Each part in files of its own:
//   endings.h/.cpp        the signal hold, and the endings that are not
//                         signals (exit(), quick_exit(), std::terminate())
//                         waiting for the wakes under way; the waking thread
//                         that stops for the ending;
//   drivekeys.h/.cpp      a drive's identities: DriveName, DriveKey, KeyOfDrive;
//   waketarget.h          a drive made ready to be woken;
//   keptsectors.h/.cpp    the book of kept sectors: putting them back, what
//                         is told once;
//   sectorjournal.h/.cpp  the journal file: its format and check, reading and
//                         writing it, the change under its folder's lock,
//                         taking over a journal at start-up;
//   drivewake.h/.cpp      the drives to wake: the look under the lock, the
//                         reasons to leave a disk alone, the journalled
//                         targets, WakeAndRun, EndOfWakes, and the reset of
//                         the whole guard (ForgetKeptSectors);
//   savedsector.h/.cpp    the saved command sector.
// An ending ends the wakes, and the end of the wakes lets the ending go:
// endings, drivewake and savedsector (whose wake holds the signals) use one
// another. So do the book and its journal. Every other arrow goes one way.
// What they share among themselves is in the namespace sectorguard; code
// outside the guard includes this header.
#pragma once

#include "drivekeys.h"
#include "drivewake.h"
#include "endings.h"
#include "keptsectors.h"
#include "savedsector.h"
#include "sectorjournal.h"
#include "waketarget.h"
