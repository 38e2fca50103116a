/*
 * Opens the path with POSIX calls, checks what was opened, and only then hands the descriptor to a
 * QFile. The type check runs on the open descriptor, so it describes the very file that will be
 * used. Failures go through fail(), after any descriptor already open is closed.
 */
#include "regularfile.h"

#include "wholefile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(const QString &path, const QString &why, QString *problem)
{
    if (problem)
        *problem = QStringLiteral("%1: %2").arg(path, why);
    return false;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(FileProblem(error).c_str());
}

}  // namespace

bool OpenRegularFile(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *problem)
{
    const bool reads = mode & QIODevice::ReadOnly;
    const bool writes = mode & QIODevice::WriteOnly;
    if (!reads && !writes)
        return fail(path, QStringLiteral("no open mode"), problem);
    // O_NONBLOCK: opening a FIFO would otherwise wait for its other end.
    int flags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
    flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    if (writes)
        flags |= O_CREAT;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return fail(path, systemError(errno), problem);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // FileProblem words ENXIO as "not a regular file"; after a successful fstat, errno would
        // say nothing useful.
        return fail(path, systemError(ENXIO), problem);
    }
    // Only now that it is known to be a plain file is anything cut off it.
    if ((mode & QIODevice::Truncate) && ::ftruncate(fd, 0) != 0) {
        // Saved first, since close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return fail(path, systemError(error), problem);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Truncate is masked out because the cut is already made; with AutoCloseHandle, `file` closes
    // the descriptor once this succeeds.
    if (!file.open(fd, mode & ~QIODevice::Truncate, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(path, file.errorString(), problem);
    }
    return true;
}
