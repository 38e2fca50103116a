// One running copy of the program per user.
//
// The lock is an flock() on a file in the user's private runtime directory:
// the kernel drops it when the holding process ends in any way, so a crash
// never leaves a stale lock behind.
#pragma once

#include <string>

// Whether `path` is a directory (not a symbolic link) owned by this user that
// neither group nor others may write to. With `create`, a missing directory
// is made first, with mode 0700.
bool IsPrivateDirectory(const std::string &path, bool create = false);

// The per-user directory of the lock file and the hand-over socket:
// $XDG_RUNTIME_DIR when it is a private directory, else /tmp/duovault-<uid>,
// made when missing. Empty when neither is usable.
std::string InstanceDirectory();

// The path of `name` followed by `suffix` in InstanceDirectory(); empty when
// there is no such directory or `name` is not a plain file name.
std::string InstanceFilePath(const char *name, const char *suffix);

enum class InstanceLock {
    Acquired,       // this process holds the lock now
    HeldElsewhere,  // another process holds it
    Unavailable,    // no private directory or lock file to hold it in
};

// Takes the lock named `name` unless another process holds it. The lock stays
// until CloseInstanceMutex or the end of the process.
InstanceLock AcquireInstanceLock(const char *name);

// True when this process now holds the lock named `name`. False when another
// process holds it, and also when no lock can be made at all (reported on the
// error stream): two copies must never talk to the controllers at once.
bool CreateInstanceMutex(const char *name);

// Releases the lock taken by CreateInstanceMutex; nothing when none is held.
void CloseInstanceMutex();
