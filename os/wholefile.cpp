#include "wholefile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

std::string FileProblem(int error)
{
    switch (error) {
    case EROFS:
        return "the file system is read-only";
    case ENOSPC:
        return "the disk is full";
    case EDQUOT:
        return "the disk quota is used up";
    case EIO:
        return "the disk reported an input/output error";
    case ENXIO:  // a FIFO that nobody reads, a device without its driver
    case EISDIR:
        return "not a regular file";
    case ELOOP:  // O_NOFOLLOW met a link
        return "a symbolic link, not a regular file";
    default:
        return std::strerror(error);
    }
}

std::string FolderOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// A new file is named after the file it replaces: "RK.cfg.new-" and
// kRandomLetters letters or digits. Earlier versions used "RK.cfg.new" alone.
constexpr char kNewMark[] = ".new";
constexpr size_t kRandomLetters = 12;

std::function<void(const std::string &)> &beforeRenameHook()
{
    static std::function<void(const std::string &)> hook;
    return hook;
}

bool writeAll(int fd, const unsigned char *bytes, size_t n)
{
    while (n > 0) {
        const ssize_t done = ::write(fd, bytes, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return false;
        if (done == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += done;
        n -= static_cast<size_t>(done);
    }
    return true;
}

std::string nameOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string randomLetters()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char raw[kRandomLetters];
    if (::getrandom(raw, sizeof raw, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof raw)) {
        // No randomness yet (early in a boot): the process, the time and a
        // count, mixed. The name is only a first guess: O_EXCL decides.
        static std::atomic<uint64_t> count{0};
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        uint64_t x = (static_cast<uint64_t>(::getpid()) << 40) ^ static_cast<uint64_t>(now.tv_nsec) ^
                     (static_cast<uint64_t>(now.tv_sec) << 20) ^ (++count * 0x9E3779B97F4A7C15u);
        for (unsigned char &b : raw) {
            x ^= x >> 31;
            x *= 0xBF58476D1CE4E5B9u;
            x ^= x >> 29;
            b = static_cast<unsigned char>(x);
        }
    }
    std::string letters;
    for (unsigned char b : raw)
        letters += kLetters[b % (sizeof kLetters - 1)];
    return letters;
}

// Whether `name` is one of the new files made for the file `base`.
bool isNewFileOf(const std::string &name, const std::string &base)
{
    const std::string stem = base + kNewMark;
    if (name == stem)
        return true;
    if (name.size() != stem.size() + 1 + kRandomLetters || name.compare(0, stem.size(), stem) != 0 ||
        name[stem.size()] != '-')
        return false;
    for (size_t i = stem.size() + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Removes the new files that writers now gone left beside `path` (killed
// before their rename). A writer holds a lock on its new file from the moment
// it is made until it is renamed: only regular files nobody holds, still
// under their name, are removed.
void removeLeftovers(const std::string &path)
{
    DIR *dir = ::opendir(FolderOf(path).c_str());
    if (!dir)
        return;
    const int folder = ::dirfd(dir);
    const std::string base = nameOf(path);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        struct stat named {};
        if (!isNewFileOf(name, base) || ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(named.st_mode))
            continue;
        const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat held {};
        if (::fstat(fd, &held) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            ::unlinkat(folder, name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

// Makes a new, empty file beside `path` under a name of its own, in `name`:
// made here and now (never an existing file, never through a link), and
// locked, so that another writer's removeLeftovers leaves it alone. -1 with
// errno on failure.
int makeNewFile(const std::string &path, unsigned mode, std::string *name)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        *name = path + kNewMark + "-" + randomLetters();
        int fd;
        do
            fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return -1;
        // Another writer's removeLeftovers may have taken it in the moment
        // before the lock: then it holds the lock, or has removed the file,
        // and another name is tried. (Where the file system takes no locks,
        // nobody can take it either.)
        struct stat st {};
        const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno == EWOULDBLOCK
                                                                : ::fstat(fd, &st) != 0 || st.st_nlink == 0;
        if (!taken)
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Gives the new file on `fd` the owner, group and permissions of the old
// file `old`. Only root may give a file away: where the owner cannot be
// given, false with errno, `ownerKept` false, and nothing changed.
bool keepOwnerAndMode(int fd, const struct stat &old, bool *ownerKept)
{
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    *ownerKept = (now.st_uid == old.st_uid && now.st_gid == old.st_gid) || ::fchown(fd, old.st_uid, old.st_gid) == 0;
    if (!*ownerKept)
        return false;
    return ::fchmod(fd, old.st_mode & 07777) == 0;
}

// Writes `size` bytes over the regular file open for writing on `fd`, from
// its start, and cuts it there: a new text no longer than the old one needs
// no new room on the disk. Flushed.
bool writeInPlace(int fd, const void *bytes, size_t size, FileFailure *failure)
{
    const char *step = nullptr;
    if (!writeAll(fd, static_cast<const unsigned char *>(bytes), size) || ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        step = "cannot write it";
    else if (::fsync(fd) != 0)
        step = "cannot flush it";
    if (step) {
        failure->step = step;
        failure->error = errno;
    }
    ::close(fd);
    return !step;
}

bool writeFile(const std::string &path, const void *bytes, size_t size, unsigned mode, bool flushFolder,
               bool mayWriteInPlace, FileFailure *failure, long *flushes)
{
    std::string temporary;
    int fd = -1;
    int old = -1;  // the old file, open for writing, to be written in place
    auto dropNewFile = [&] {
        if (fd >= 0) {
            ::unlink(temporary.c_str());  // before the lock goes with the close
            ::close(std::exchange(fd, -1));
        }
    };
    auto fail = [&](const char *step, int error) {
        failure->step = step;
        failure->error = error;
        dropNewFile();
        if (old >= 0)
            ::close(std::exchange(old, -1));
        return false;
    };
    // Only a regular file is replaced: whatever else stands in the file's
    // place is not the program's to remove.
    struct stat was {};
    const bool exists = ::lstat(path.c_str(), &was) == 0;
    if (exists && !S_ISREG(was.st_mode))
        return fail("cannot replace it", S_ISLNK(was.st_mode) ? ELOOP : ENXIO);
    if (exists && mayWriteInPlace) {
        // Written only where a plain open for writing would write: the file
        // is opened so (without truncation), and kept for a write in place.
        do
            old = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        while (old < 0 && errno == EINTR);
        if (old < 0)
            return fail("cannot write it", errno);
        struct stat st {};
        if (::fstat(old, &st) != 0 || !S_ISREG(st.st_mode))
            return fail("cannot write it", ENXIO);
        was = st;
    }
    removeLeftovers(path);
    fd = makeNewFile(path, mode, &temporary);
    if (fd < 0) {
        const int error = errno;
        // A folder this process may not write: the file itself still may be.
        if (old >= 0 && (error == EACCES || error == EPERM))
            return writeInPlace(std::exchange(old, -1), bytes, size, failure);
        return fail("cannot create it", error);
    }
    if (exists) {
        bool ownerKept = false;
        if (!keepOwnerAndMode(fd, was, &ownerKept)) {
            const int error = errno;
            if (old >= 0) {
                // Someone else's file: written in place, it stays theirs.
                dropNewFile();
                return writeInPlace(std::exchange(old, -1), bytes, size, failure);
            }
            if (ownerKept || (error != EPERM && error != EINVAL))
                return fail("cannot give it the old file's permissions", error);
            // The file must be whole more than it must keep its owner: it
            // becomes this process's own, without the old set-id bits.
            if (::fchmod(fd, was.st_mode & 0777) != 0)
                return fail("cannot give it the old file's permissions", errno);
        }
    }
    if (!writeAll(fd, static_cast<const unsigned char *>(bytes), size))
        return fail("cannot write it", errno);
    if (flushes)
        ++*flushes;
    if (::fsync(fd) != 0)
        return fail("cannot flush it", errno);
    if (beforeRenameHook())
        beforeRenameHook()(temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail("cannot put it in place", errno);
    // Closed only now: until the rename, the lock marks the new file as in use.
    ::close(std::exchange(fd, -1));
    if (old >= 0)
        ::close(std::exchange(old, -1));
    if (!flushFolder)
        return true;
    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (flushes)
        ++*flushes;
    const bool flushed = dir >= 0 && ::fsync(dir) == 0;
    const int error = errno;
    if (dir >= 0)
        ::close(dir);
    return flushed || fail("cannot flush its folder", error);
}

}  // namespace

bool ReplaceFileWhole(const std::string &path, const void *bytes, size_t size, unsigned mode, bool flushFolder,
                      FileFailure *failure, long *flushes)
{
    return writeFile(path, bytes, size, mode, flushFolder, false, failure, flushes);
}

bool RewriteFile(const std::string &path, const void *bytes, size_t size, unsigned mode, FileFailure *failure)
{
    return writeFile(path, bytes, size, mode, false, true, failure, nullptr);
}

void SetBeforeRenameHook(std::function<void(const std::string &temporary)> hook)
{
    beforeRenameHook() = std::move(hook);
}

FolderLock::FolderLock(const std::string &path)
{
    int fd;
    do
        fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        failure_ = {"cannot open its folder", errno};
        return;
    }
    // Another holder changes a file or two and lets go: a few milliseconds.
    constexpr int kTries = 200;
    constexpr long kPauseNs = 10 * 1000 * 1000;
    for (int attempt = 0;; ++attempt) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK || attempt == kTries) {
            failure_ = {"cannot lock its folder", errno};
            ::close(fd);
            return;
        }
        const timespec pause{0, kPauseNs};
        ::nanosleep(&pause, nullptr);
    }
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // the lock goes with it
}

std::string MemoryFileSystemOf(const std::string &folder)
{
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0)
        return std::string();
    switch (static_cast<uint32_t>(fs.f_type)) {
    case TMPFS_MAGIC:
        return "tmpfs";
    case RAMFS_MAGIC:
        return "ramfs";
    default:
        return std::string();
    }
}
