#include "wholefile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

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

std::string folderOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool ReplaceFileWhole(const std::string &path, const void *bytes, size_t size, unsigned mode, bool flushFolder,
                      FileFailure *failure, long *flushes)
{
    const std::string temporary = path + ".new";
    bool made = false;
    auto fail = [&](const char *step, int error) {
        failure->step = step;
        failure->error = error;
        if (made)
            ::unlink(temporary.c_str());
        return false;
    };
    // Only a regular file is replaced: whatever else stands in the file's
    // place is not the program's to remove.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail("cannot replace it", S_ISLNK(st.st_mode) ? ELOOP : ENXIO);
    // A file left at the new name by a run that was cut short goes first, so
    // that the new file is made here and now, never opened through a link or
    // as a FIFO standing there.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT)
        return fail("cannot create it", errno);
    int fd;
    do
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail("cannot create it", errno);
    made = true;
    if (!writeAll(fd, static_cast<const unsigned char *>(bytes), size)) {
        const int error = errno;
        ::close(fd);
        return fail("cannot write it", error);
    }
    if (flushes)
        ++*flushes;
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return fail("cannot flush it", error);
    }
    if (::close(fd) != 0 && errno != EINTR)
        return fail("cannot write it", errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail("cannot put it in place", errno);
    made = false;
    if (!flushFolder)
        return true;
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (flushes)
        ++*flushes;
    const bool flushed = dir >= 0 && ::fsync(dir) == 0;
    const int error = errno;
    if (dir >= 0)
        ::close(dir);
    return flushed || fail("cannot flush its folder", error);
}
