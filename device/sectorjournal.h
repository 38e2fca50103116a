// The sector journal: the file that keeps the book's sectors through a crash
// or a power loss, shared by every copy of the program that uses its folder.
#pragma once

#include "keptsectors.h"

#include <string>
#include <vector>

// Sets the journal file (empty: none) and takes over the sectors that a
// journal left there by an earlier run (or another copy) holds; they are
// kept until written back. A damaged journal (read, and not one of ours) is
// moved aside; one that cannot be read is left as it is, and then, as where
// its folder is on a file system in memory, no drive is woken; each is told
// once.
void SetSectorJournal(const std::string &path);
// How many times the journal or its folder was flushed to the disk.
long SectorJournalFlushes();

// Shared by the sector guard's own files.
namespace sectorguard {

// Changes the journal as it is now, under the lock of its folder that every
// copy of the program sharing the folder takes around each change: the
// records in `remove` (ones this copy put back, or let go of for a reason it
// told) go, those in `add` (this copy's) come, and every other copy's stay.
// The file goes when it holds no record of any copy. False with the reason
// in `why`: the journal is then as it was.
bool changeJournal(const std::vector<SectorRecord> &add, const std::vector<SectorRecord> &remove, std::string *why);

}  // namespace sectorguard
