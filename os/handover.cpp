#include "handover.h"

#include "instance.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char kTag[4] = {'D', 'V', 'H', 'O'};
constexpr qint64 kMessageSize = 16;
constexpr int kConnectTimeoutMs = 2000;
// A peer that has not sent its message by then is dropped.
constexpr int kPeerTimeoutMs = 5000;

bool peerIsThisUser(qintptr descriptor)
{
    struct ucred cred {};
    socklen_t length = sizeof cred;
    return descriptor >= 0 &&
           ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 &&
           length == sizeof cred && cred.uid == ::geteuid();
}

bool isSocketOfOurs(const QByteArray &path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

// Whether a socket file is left over from a run that has ended: a connection
// to it is refused because nobody listens any more.
bool isDeadSocket(const QByteArray &path)
{
    sockaddr_un address{};
    if (static_cast<size_t>(path.size()) >= sizeof address.sun_path)
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int result;
    do
        result = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    while (result != 0 && errno == EINTR);
    const bool refused = result != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

}  // namespace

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
    for (const QString &path : HandOverSocketPaths(QFile::decodeName(title))) {
        if (!isSocketOfOurs(QFile::encodeName(path)))
            continue;  // nobody has listened here
        QLocalSocket socket;
        socket.connectToServer(path, QIODevice::WriteOnly);
        if (!socket.waitForConnected(kConnectTimeoutMs) || !peerIsThisUser(socket.socketDescriptor()))
            continue;
        socket.write(HandOverMessage(WM_ACTIVATE_INSTANCE));
        socket.waitForBytesWritten(kConnectTimeoutMs);
        socket.disconnectFromServer();
        return;
    }
}

InstanceListener::InstanceListener(const QString &title, QObject *parent)
    : QObject(parent), server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceListener::acceptConnections);
    const QStringList paths = HandOverSocketPaths(title);
    for (const QString &path : paths) {
        // QLocalServer would put its socket in place of whatever is there, so
        // look first: only a dead socket of ours may go.
        const QByteArray file = QFile::encodeName(path);
        struct stat st {};
        if (::lstat(file.constData(), &st) == 0 &&
            !(isSocketOfOurs(file) && isDeadSocket(file) && ::unlink(file.constData()) == 0))
            continue;
        if (server_->listen(path))
            return;
    }
    std::fprintf(stderr, "%s: no hand-over socket: a second start cannot bring this window up (tried: %s)\n",
                 qPrintable(title), qPrintable(paths.isEmpty() ? QStringLiteral("no private folder") : paths.join(", ")));
}

bool InstanceListener::isListening() const
{
    return server_->isListening();
}

QString InstanceListener::socketPath() const
{
    return server_->isListening() ? server_->fullServerName() : QString();
}

void InstanceListener::acceptConnections()
{
    while (QLocalSocket *peer = server_->nextPendingConnection()) {
        if (!peerIsThisUser(peer->socketDescriptor())) {
            peer->abort();
            peer->deleteLater();
            continue;
        }
        // One message per connection, and never more buffered than one.
        peer->setReadBufferSize(kMessageSize + 1);
        connect(peer, &QLocalSocket::readyRead, this, [this, peer] { readMessage(peer); });
        connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        QTimer::singleShot(kPeerTimeoutMs, peer, [peer] {
            peer->abort();
            peer->deleteLater();
        });
        if (peer->bytesAvailable() > 0)
            readMessage(peer);
    }
}

void InstanceListener::readMessage(QLocalSocket *peer)
{
    if (peer->bytesAvailable() < kMessageSize)
        return;  // the rest is still on its way
    const QByteArray message = peer->read(kMessageSize + 1);
    peer->abort();
    peer->deleteLater();
    if (message == HandOverMessage(WM_ACTIVATE_INSTANCE))
        emit activateRequested();
}
