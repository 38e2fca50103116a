#include "handover.h"

#include "instance.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QtEndian>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kTag[4] = {'D', 'V', 'H', 'O'};
constexpr int kMessageSize = 16;
// How long a second start waits for the running copy to take its connection
// and its message.
constexpr int kConnectTimeoutMs = 2000;
// A peer that has not sent its message by then is dropped.
constexpr int kPeerTimeoutMs = 5000;
// What tests set instead (SetHandOverPeerTimeout); 0: kPeerTimeoutMs.
std::atomic<int> peerTimeoutOverride{0};
// When the process has run out of descriptors (or the kernel of memory), the
// waiting connections stay queued and the listener tries again after this.
constexpr int kAcceptRetryMs = 200;

bool peerIsThisUser(int fd)
{
    struct ucred cred {};
    socklen_t length = sizeof cred;
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred &&
           cred.uid == ::geteuid();
}

bool isSocketOfOurs(const QByteArray &path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

// The local socket address of `path`; false when the path does not fit in one.
bool localAddress(const QByteArray &path, sockaddr_un &address)
{
    address = {};
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    return true;
}

// The time by which an exchange with the running copy must be over. It bounds
// a blocking local socket through the socket's send timeout, which limits
// connect() as well as send(): a local connect completes at once unless the
// listener's queue is full, and then waits for room only that long. (A
// non-blocking one would not wait at all but fail with EAGAIN.)
class Deadline {
public:
    explicit Deadline(int milliseconds) : end_(Clock::now() + std::chrono::milliseconds(milliseconds)) {}

    // Sets the send timeout of `fd` to the time left; false (errno EAGAIN)
    // when none is left.
    bool arm(int fd) const
    {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end_ - Clock::now()).count();
        if (left <= 0) {
            errno = EAGAIN;
            return false;
        }
        const timeval timeout{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
        return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0;
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point end_;
};

// A new blocking socket connected to `path` before `deadline`, or -1 with
// errno saying why: ECONNREFUSED when nobody listens there any more.
int connectTo(const QByteArray &path, const Deadline &deadline)
{
    sockaddr_un address;
    if (!localAddress(path, address)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    while (deadline.arm(fd)) {
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return fd;
        if (errno != EINTR)
            break;
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

// Sends all of `bytes` on the blocking socket `fd` before `deadline`.
bool sendAll(int fd, const QByteArray &bytes, const Deadline &deadline)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (!deadline.arm(fd))
            return false;
        const ssize_t n = ::send(fd, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n >= 0)
            sent += n;
        else if (errno != EINTR)
            return false;
    }
    return true;
}

// Whether a socket file is left over from a run that has ended: a connection
// to it is refused because nobody listens any more.
bool isDeadSocket(const QByteArray &path)
{
    const int fd = connectTo(path, Deadline(kConnectTimeoutMs));
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return errno == ECONNREFUSED;
}

// One accepted connection to the listener, of this user: reads at most one
// message, and is dropped when it is complete, when the sender hangs up or
// fails, or when it has not come within kPeerTimeoutMs (or the tests' time).
class HandOverPeer : public QObject {
public:
    HandOverPeer(int fd, QObject *parent)
        : QObject(parent), fd_(fd), notifier_(new QSocketNotifier(fd, QSocketNotifier::Read, this))
    {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, &HandOverPeer::drop);
        const int timeout = peerTimeoutOverride.load();
        timer->start(timeout > 0 ? timeout : kPeerTimeoutMs);
    }
    ~HandOverPeer() override { close(); }

    // Signals when there is something to read.
    QSocketNotifier *notifier() const { return notifier_; }

    // Reads what has come in; true once the peer is done with. A message
    // may come in pieces; one byte beyond it is read to tell a longer one.
    bool read()
    {
        while (size_ < kMessageSize) {
            const ssize_t n = ::recv(fd_, buffer_ + size_, sizeof buffer_ - static_cast<size_t>(size_), 0);
            if (n > 0)
                size_ += static_cast<int>(n);
            else if (n == 0)
                return true;  // the sender hung up
            else if (errno != EINTR)
                return errno != EAGAIN && errno != EWOULDBLOCK;
        }
        return true;
    }

    QByteArray message() const { return QByteArray(buffer_, size_); }

    // Hangs up now; the object goes once control is back in the event loop.
    void drop()
    {
        close();
        deleteLater();
    }

private:
    void close()
    {
        if (fd_ < 0)
            return;
        notifier_->setEnabled(false);  // before its socket closes
        ::close(fd_);
        fd_ = -1;
    }

    int fd_;
    QSocketNotifier *notifier_;
    char buffer_[kMessageSize + 1];
    int size_ = 0;
};

}  // namespace

void SetHandOverPeerTimeout(int milliseconds)
{
    peerTimeoutOverride.store(milliseconds);
}

QByteArray HandOverMessage(quint32 message)
{
    QByteArray bytes(kTag, sizeof kTag);
    for (const quint32 word : {message, 0u, 0u}) {
        char le[4];
        qToLittleEndian(word, le);
        bytes.append(le, sizeof le);
    }
    return bytes;
}

QStringList HandOverSocketPaths(const QString &title)
{
    QStringList paths;
    for (const std::string &path : InstanceSocketPaths(QFile::encodeName(title).constData()))
        paths << QFile::decodeName(path.c_str());
    return paths;
}

void ActivateRunningInstance(const char *title)
{
    if (!title)
        return;
    const QByteArray message = HandOverMessage(WM_ACTIVATE_INSTANCE);
    for (const QString &path : HandOverSocketPaths(QFile::decodeName(title))) {
        const QByteArray file = QFile::encodeName(path);
        if (!isSocketOfOurs(file))
            continue;  // nobody has listened here
        const Deadline deadline(kConnectTimeoutMs);
        const int fd = connectTo(file, deadline);
        if (fd < 0)
            continue;
        const bool sent = peerIsThisUser(fd) && sendAll(fd, message, deadline);
        ::close(fd);
        if (sent)
            return;
    }
}

InstanceListener::InstanceListener(const QString &title, QObject *parent) : QObject(parent)
{
    const QStringList paths = HandOverSocketPaths(title);
    for (const QString &path : paths) {
        if (listenOn(path))
            return;
    }
    std::fprintf(stderr, "%s: no hand-over socket: a second start cannot bring this window up (tried: %s)\n",
                 qPrintable(title), qPrintable(paths.isEmpty() ? QStringLiteral("no private folder") : paths.join(", ")));
}

InstanceListener::~InstanceListener()
{
    if (fd_ < 0)
        return;
    delete notifier_;  // before its socket closes
    // The socket file goes, unless another has taken its place since.
    const QByteArray file = QFile::encodeName(path_);
    struct stat st {};
    if (::lstat(file.constData(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
        ::unlink(file.constData());
    ::close(fd_);
}

bool InstanceListener::listenOn(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    sockaddr_un address;
    if (!localAddress(file, address))
        return false;
    // Whatever is there stays, unless it is a socket of ours that nobody
    // answers on any more.
    struct stat st {};
    if (::lstat(file.constData(), &st) == 0 &&
        !(isSocketOfOurs(file) && isDeadSocket(file) && ::unlink(file.constData()) == 0))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The socket file is made with the socket's own mode (less the umask):
    // made owner-only before bind(), the file never exists with wider access.
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
    if (::lstat(file.constData(), &st) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::unlink(file.constData());
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &InstanceListener::acceptConnections);
    return true;
}

bool InstanceListener::isListening() const
{
    return fd_ >= 0;
}

QString InstanceListener::socketPath() const
{
    return path_;
}

void InstanceListener::acceptConnections()
{
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Rather than spin on a socket that stays readable, wait a
                // little for descriptors or memory to come free.
                notifier_->setEnabled(false);
                QTimer::singleShot(kAcceptRetryMs, notifier_, [notifier = notifier_] { notifier->setEnabled(true); });
            }
            return;
        }
        if (!peerIsThisUser(fd)) {
            ::close(fd);
            continue;
        }
        // The message is read when the peer's notifier fires, which it does
        // at once for one that has come already.
        auto *peer = new HandOverPeer(fd, this);
        connect(peer->notifier(), &QSocketNotifier::activated, peer, [this, peer] {
            if (!peer->read())
                return;  // the rest is still on its way
            const bool activate = peer->message() == HandOverMessage(WM_ACTIVATE_INSTANCE);
            peer->drop();
            if (activate)
                emit activateRequested();
        });
    }
}
