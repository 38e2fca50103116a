/*
 * Finds the private directories in which copies of the program run by one user meet, and holds
 * file locks there so that only one copy runs. Candidate places are filtered down to usable
 * directories, and both the lock files and the socket paths are built from that list. Locks are
 * open descriptors kept in a process-wide list until they are closed together. One mutex guards
 * that list and the places set by a caller.
 */
#include "instance.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Guards the two vectors below. It is not recursive, so it must not be held while calling
// InstancePlaces() or anything that reaches it.
std::mutex stateMutex;
// These descriptors are the locks: closing one gives its lock up, so they stay open as long as the
// lock is wanted.
std::vector<int> heldLocks;
std::vector<InstancePlace> chosenPlaces;

bool ownedByUs(const struct stat &st)
{
    return st.st_uid == ::geteuid();
}

// The name is joined to a directory to make a path; without a slash, "." or "..", the result
// cannot lie outside that directory.
bool isPlainFileName(const char *name)
{
    return name && *name && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

std::string userId()
{
    return std::to_string(::geteuid());
}

std::string ownTempDirectory()
{
    return "/tmp/duovault-" + userId();
}

// The home directory of this user from the password database; empty when
// there is none.
std::string homeDirectory()
{
    // sysconf returns -1 when it knows no limit, and the buffer then starts at 16384 bytes.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd *found = nullptr;
    // ERANGE means the entry did not fit. From 16384 bytes, six doublings reach the cap of
    // 1048576; if that is still too small, `found` stays null and the result is empty.
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    // pw_dir points into `buffer`, so the text is copied out before the buffer goes.
    return found && found->pw_dir && found->pw_dir[0] == '/' ? std::string(found->pw_dir) : std::string();
}

// The folder that a rig named by DUOVAULT_RIG keeps its copies' lock in.
std::string rigInstanceDirectory()
{
    const char *rig = std::getenv("DUOVAULT_RIG");
    if (!rig || !*rig)
        return std::string();
    std::string path = rig;
    // A relative rig path is resolved against the current folder, because PrivateDirectoryProblem
    // accepts only absolute paths.
    if (path[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return std::string();
        path = std::string(cwd) + "/" + path;
    }
    return path + "/instance";
}

// 64-bit FNV-1a: the same in every copy of the program, whatever its build.
std::string shortHash(const std::string &text)
{
    uint64_t hash = 14695981039346656037ull;
    // Bytes are taken as unsigned: a signed char above 127 would be sign-extended and change the
    // hash.
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

bool fitsSocketAddress(const std::string &path)
{
    // Strictly less, to leave room for the terminating null: of the 108 bytes Linux provides, a
    // path may use 107.
    return path.size() < sizeof(sockaddr_un{}.sun_path);
}

// Adds `reason` to the "; "-separated list `reasons`.
void addReason(std::string &reasons, const std::string &reason)
{
    reasons += (reasons.empty() ? "" : "; ") + reason;
}

void closeAll(std::vector<int> &fds)
{
    for (const int fd : fds)
        ::close(fd);
    // Emptying the list keeps a second call from closing descriptor numbers that may since have
    // been reused.
    fds.clear();
}

}  // namespace

std::vector<InstancePlace> InstancePlaces()
{
    {
        std::lock_guard<std::mutex> hold(stateMutex);
        if (!chosenPlaces.empty())
            return chosenPlaces;
    }
    const char *rig = std::getenv("DUOVAULT_RIG");
    if (rig && *rig) {
        // A rig never falls back to the machine's places: it has its own.
        const std::string dir = rigInstanceDirectory();
        return {InstancePlace{dir.empty() ? std::string("(rig folder unknown)") : dir, true, false}};
    }
    std::vector<InstancePlace> places = {
        {"/run/user/" + userId(), false, false},
        {ownTempDirectory(), true, false},
    };
    const std::string home = homeDirectory();
    if (!home.empty())
        places.push_back({home + "/.duovault", true, true});
    return places;
}

void SetInstancePlaces(std::vector<InstancePlace> places)
{
    std::lock_guard<std::mutex> hold(stateMutex);
    chosenPlaces = std::move(places);
}

std::string PrivateDirectoryProblem(const std::string &path, bool create)
{
    if (path.empty() || path[0] != '/')
        return "not an absolute path";
    // An existing entry is no error here, since the checks below judge it. mkdir makes only the
    // last component, so the parent must exist already.
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::string("cannot be made: ") + std::strerror(errno);
    // O_NOFOLLOW: a symbolic link planted in the directory's place is refused,
    // not followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return "not a directory";
        return std::strerror(errno);
    }
    // The checks use the opened descriptor, so they all concern one object even if the path is
    // changed meanwhile. Mode 0755 passes and 0775 does not: reading by others is allowed, writing
    // is not.
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))
        problem = "not a directory";
    else if (!ownedByUs(st))
        problem = "belongs to another user";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        problem = "other users may write to it";
    ::close(fd);
    return problem;
}

std::vector<std::string> InstanceDirectories(std::string *problem)
{
    std::vector<std::string> usable;
    std::string why;
    for (const InstancePlace &place : InstancePlaces()) {
        // With /tmp/duovault-<uid> usable, the loop ends here and the home folder is neither
        // checked nor made.
        if (place.lastResort && !usable.empty())
            break;
        const std::string placeProblem = PrivateDirectoryProblem(place.directory, place.create);
        if (placeProblem.empty())
            usable.push_back(place.directory);
        else
            addReason(why, place.directory + ": " + placeProblem);
    }
    // One usable directory is enough to clear `problem`, even when other places were refused.
    if (problem)
        *problem = usable.empty() ? "no private folder for the lock (" + why + ")" : std::string();
    return usable;
}

std::vector<std::string> InstanceSocketPaths(const char *name)
{
    std::vector<std::string> paths;
    if (!isPlainFileName(name))
        return paths;
    for (const std::string &dir : InstanceDirectories()) {
        std::string path = dir + "/" + name + ".socket";
        // A local socket's address holds about a hundred bytes: a longer path
        // gets a short stand-in in this user's own folder, named after it.
        if (!fitsSocketAddress(path)) {
            path = ownTempDirectory() + "/" + name + "-" + shortHash(dir) + ".socket";
            if (!fitsSocketAddress(path) || !IsPrivateDirectory(ownTempDirectory(), true))
                continue;
        }
        if (std::find(paths.begin(), paths.end(), path) == paths.end())
            paths.push_back(path);
    }
    return paths;
}

InstanceLock AcquireInstanceLock(const char *name, std::string *problem)
{
    const auto unavailable = [problem](const std::string &why) {
        if (problem)
            *problem = why;
        return InstanceLock::Unavailable;
    };
    if (!isPlainFileName(name))
        return unavailable("the lock has no valid name");
    // InstanceDirectories leaves `why` empty when it finds a directory, so from then on it gathers
    // only the lock file failures.
    std::string why;
    const std::vector<std::string> dirs = InstanceDirectories(&why);
    if (dirs.empty())
        return unavailable(why);

    std::vector<int> taken;
    for (const std::string &dir : dirs) {
        const std::string path = dir + "/" + name + ".lock";
        // O_CLOEXEC matters for the lock itself: a program started from this one would otherwise
        // inherit the descriptor and keep the lock after this process ends.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            addReason(why, path + ": " + std::strerror(errno));
            continue;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ownedByUs(st)) {
            ::close(fd);
            addReason(why, path + ": not a file of this user");
            continue;
        }
        // flock locks belong to the open file, so a second attempt in this
        // same process is refused as well, like one from another process.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // close() may overwrite errno, so the reason for the refusal is saved first.
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                // One place held elsewhere decides the matter: locks already taken in earlier
                // places are given up, so a refused attempt keeps nothing.
                closeAll(taken);
                return InstanceLock::HeldElsewhere;
            }
            addReason(why, path + ": " + std::strerror(error));
            continue;
        }
        taken.push_back(fd);
    }
    if (taken.empty())
        return unavailable("no lock file could be made (" + why + ")");
    // Taken only now, because InstanceDirectories above locks the same mutex. Appending lets locks
    // under several names be held at once.
    std::lock_guard<std::mutex> hold(stateMutex);
    heldLocks.insert(heldLocks.end(), taken.begin(), taken.end());
    return InstanceLock::Acquired;
}

bool CreateInstanceMutex(const char *name, std::string *problem)
{
    // A local string collects the reason, so it can be printed even when the caller passed no
    // `problem`.
    std::string why;
    switch (AcquireInstanceLock(name, &why)) {
    case InstanceLock::Acquired:
        return true;
    case InstanceLock::HeldElsewhere:
        return false;
    case InstanceLock::Unavailable:
        break;
    }
    std::fprintf(stderr, "%s: cannot make the single-instance lock: %s\n", name ? name : "(no name)", why.c_str());
    if (problem)
        *problem = why;
    return false;
}

void CloseInstanceMutex()
{
    // Releases every lock this process holds, whatever its name. The lock files stay on disk and
    // are opened again by the next attempt.
    std::lock_guard<std::mutex> hold(stateMutex);
    closeAll(heldLocks);
}
