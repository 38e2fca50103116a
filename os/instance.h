// One running copy of the program per user.
//
// The lock is an flock() on a file in the user's private instance places: the
// kernel drops it when the holding process ends in any way, so a crash never
// leaves a stale lock behind.
//
// The places follow from the user id alone, never from a session's
// environment: a desktop start, a terminal, sudo and a service see different
// variables, and they must all meet in the same place. In order:
//   /run/user/<uid>      when the system has made it for the user (never made here)
//   /tmp/duovault-<uid>  made when missing
//   <home>/.duovault     the home from the password database; made and used only
//                        when neither of the above is usable
// A copy takes the lock in every usable place, so that a copy started while
// /run/user/<uid> did not exist yet (no login session) still keeps out one
// started after it appeared, and the other way round.
//
// A rig (DUOVAULT_RIG) stands in for the machine's drives, and its folder
// "instance" for the machine's places: copies on one rig meet there.
#pragma once

#include <string>
#include <vector>

struct InstancePlace {
    std::string directory;
    bool create;      // made (mode 0700) when missing
    bool lastResort;  // used only when no earlier place is usable
};

// The places of this user's copies, in order of preference.
std::vector<InstancePlace> InstancePlaces();

// Replaces InstancePlaces() in this process; an empty list brings back the
// places above. For tests.
void SetInstancePlaces(std::vector<InstancePlace> places);

// Why `path` is not a directory (not a symbolic link) owned by this user
// that neither group nor others may write to; empty when it is one. With
// `create`, a missing directory is made first, with mode 0700.
std::string PrivateDirectoryProblem(const std::string &path, bool create = false);

inline bool IsPrivateDirectory(const std::string &path, bool create = false)
{
    return PrivateDirectoryProblem(path, create).empty();
}

// The usable directories among InstancePlaces(), in order. When there is
// none, `problem` (if given) says why for each place.
std::vector<std::string> InstanceDirectories(std::string *problem = nullptr);

// Where the running copy's local socket `name` may lie, in order of
// preference: "<directory>/<name>.socket" in each usable directory, or where
// that is too long for a local socket address, a short stand-in for it in
// /tmp/duovault-<uid>. Empty when `name` is not a plain file name.
std::vector<std::string> InstanceSocketPaths(const char *name);

enum class InstanceLock {
    Acquired,       // this process holds the lock now
    HeldElsewhere,  // another process holds it
    Unavailable,    // no private place or lock file to hold it in
};

// Takes the lock named `name` unless another process holds it; when it is
// Unavailable, `problem` (if given) says why. The lock stays until
// CloseInstanceMutex or the end of the process.
InstanceLock AcquireInstanceLock(const char *name, std::string *problem = nullptr);

// True when this process now holds the lock named `name`. False when another
// process holds it, and also when no lock can be made at all: two copies must
// never talk to the controllers at once. In that last case the reason goes to
// the error stream and, when `problem` is given, into it (it stays empty when
// another copy runs).
bool CreateInstanceMutex(const char *name, std::string *problem = nullptr);

// Releases the lock taken by CreateInstanceMutex; nothing when none is held.
void CloseInstanceMutex();
