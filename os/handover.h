// The hand-over from a second start to the running copy of the program.
//
// The running copy listens on a local socket named after the program's title
// in the user's private instance places (see instance.h); a second start
// connects and sends WM_ACTIVATE_INSTANCE, on which the running copy shows
// its window. Only the same user can reach the socket: the directory admits
// nobody else, and both ends check the peer's user id (SO_PEERCRED).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

class QSocketNotifier;

// "Show yourself": the one message the running copy acts on.
constexpr quint32 WM_ACTIVATE_INSTANCE = 1034;

// The bytes of hand-over message `message` (both parameters 0): a 4-byte tag
// and three 32-bit little-endian words, the message and its two parameters.
QByteArray HandOverMessage(quint32 message);

// The socket paths of the program titled `title`, in the order in which a
// running copy tries to listen on them; empty when there is none.
QStringList HandOverSocketPaths(const QString &title);

// Sends WM_ACTIVATE_INSTANCE to the running copy of the program titled
// `title`, on the first of its socket paths that a copy of this user answers
// on. Does nothing when no copy listens. Needs a QCoreApplication.
void ActivateRunningInstance(const char *title);

// For tests: how long a connection the running copy takes has to bring its
// message before it is dropped, for the connections taken from now on;
// 0 gives back the program's own time (5 s).
void SetHandOverPeerTimeout(int milliseconds);

// The running copy's end: emits activateRequested() for every valid
// WM_ACTIVATE_INSTANCE from a process of the same user and ignores anything
// else. It listens on the first of HandOverSocketPaths() that is free or
// holds a socket file left by a crashed run (which it replaces); one that a
// live process answers on is left alone. When it cannot listen anywhere it
// says so on the error stream. Its socket file goes with it.
class InstanceListener : public QObject {
    Q_OBJECT
public:
    explicit InstanceListener(const QString &title, QObject *parent = nullptr);
    ~InstanceListener() override;

    bool isListening() const;
    // Where it listens; empty when it does not.
    QString socketPath() const;

signals:
    void activateRequested();

private:
    bool listenOn(const QString &path);
    void acceptConnections();

    int fd_ = -1;  // the listening socket
    QSocketNotifier *notifier_ = nullptr;
    QString path_;
    // The socket file as bound, so that only that file is removed at the end.
    quint64 device_ = 0;
    quint64 inode_ = 0;
};
