/*
 * Builds a per-user lock file path and holds an flock on that file through one process-wide
 * descriptor. AcquireInstanceLock gets the path from InstanceFilePath, which joins the name to the
 * directory that InstanceDirectory has checked, and keeps the descriptor only once the lock is
 * taken. An empty path carries a failure upward and ends as Unavailable.
 */
#include "instance.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex lockMutex;
// The locked file's descriptor, or -1 for none, guarded by lockMutex. It has to stay open, since
// closing it drops the lock.
int heldLock = -1;

bool ownedByUs(const struct stat &st)
{
    return st.st_uid == ::geteuid();
}

bool isPlainFileName(const char *name)
{
    return name && *name && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

}  // namespace

bool IsPrivateDirectory(const std::string &path, bool create)
{
    if (path.empty() || path[0] != '/')
        return false;
    // An entry that already exists is no failure here; the checks below decide whether it will do.
    if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // O_NOFOLLOW: a symbolic link planted in the directory's place is refused,
    // not followed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // Checks the opened descriptor, not the path, so a rename in between cannot swap what is
    // examined. Mode 0755 passes, 0775 fails on the group write bit.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && ownedByUs(st) &&
                    (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    ::close(fd);
    return ok;
}

std::string InstanceDirectory()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && IsPrivateDirectory(runtime))
        return runtime;
    const std::string own = "/tmp/duovault-" + std::to_string(::geteuid());
    return IsPrivateDirectory(own, true) ? own : std::string();
}

std::string InstanceFilePath(const char *name, const char *suffix)
{
    if (!isPlainFileName(name))
        return std::string();
    const std::string dir = InstanceDirectory();
    return dir.empty() ? std::string() : dir + "/" + name + (suffix ? suffix : "");
}

InstanceLock AcquireInstanceLock(const char *name)
{
    const std::string path = InstanceFilePath(name, ".lock");
    if (path.empty())
        return InstanceLock::Unavailable;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return InstanceLock::Unavailable;
    struct stat st {};
    // O_CREAT also opens a file left from an earlier run, so its type and owner are checked before
    // locking.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !ownedByUs(st)) {
        ::close(fd);
        return InstanceLock::Unavailable;
    }
    // flock locks belong to the open file, so a second attempt in this same
    // process is refused as well, like one from another process.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? InstanceLock::HeldElsewhere : InstanceLock::Unavailable;
    }
    std::lock_guard<std::mutex> hold(lockMutex);
    heldLock = fd;
    return InstanceLock::Acquired;
}

bool CreateInstanceMutex(const char *name)
{
    switch (AcquireInstanceLock(name)) {
    case InstanceLock::Acquired:
        return true;
    case InstanceLock::HeldElsewhere:
        return false;
    case InstanceLock::Unavailable:
        break;
    }
    std::fprintf(stderr, "%s: cannot make the single-instance lock (no private runtime directory)\n",
                 name ? name : "(no name)");
    return false;
}

void CloseInstanceMutex()
{
    std::lock_guard<std::mutex> hold(lockMutex);
    if (heldLock >= 0)
        ::close(heldLock);
    // Keeps a second call from closing a descriptor number that has since been reused.
    heldLock = -1;
}
