#include "handover.h"
#include "instance.h"

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

std::string str(const QString &s)
{
    return QFile::encodeName(s).toStdString();
}

mode_t modeOf(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// A directory with exactly `mode`, whatever the umask.
void makeWithMode(const std::string &path, mode_t mode)
{
    ::mkdir(path.c_str(), 0700);
    ::chmod(path.c_str(), mode);
}

// Starts the helper holding the lock `name`; its first line: "held" or "refused".
QString holdInHelper(QProcess &helper, const char *name)
{
    helper.start(INSTANCE_HELPER, {"hold", name});
    if (!helper.waitForStarted())
        return "not started";
    while (!helper.canReadLine() && helper.waitForReadyRead(10000)) {
    }
    return QString::fromLatin1(helper.readLine()).trimmed();
}

// Leaves a socket file behind as a crashed run does: bound, then closed.
bool leaveDeadSocket(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, file.constData(), static_cast<size_t>(file.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

}  // namespace

class InstanceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(runtime_.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        QCOMPARE(InstanceDirectory(), str(runtime_.path()));
    }

    void privateDirectories()
    {
        QTemporaryDir scratch;
        const std::string base = str(scratch.path());
        const std::string other = base + "/other";
        QCOMPARE(::mkdir(other.c_str(), 0700), 0);
        const struct {
            const char *name;
            std::function<void(const std::string &)> make;
            bool create, expected;
        } cases[] = {
            {"missing, made", [](const std::string &) {}, true, true},
            {"missing, not made", [](const std::string &) {}, false, false},
            {"ours, 0700", [](const std::string &p) { ::mkdir(p.c_str(), 0700); }, false, true},
            {"ours, 0755", [](const std::string &p) { ::mkdir(p.c_str(), 0755); }, false, true},
            {"group may write", [](const std::string &p) { makeWithMode(p, 0770); }, true, false},
            {"others may write", [](const std::string &p) { makeWithMode(p, 0703); }, true, false},
            {"symbolic link to a private directory",
             [&other](const std::string &p) { QCOMPARE(::symlink(other.c_str(), p.c_str()), 0); }, true, false},
            {"a file", [](const std::string &p) { ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0600)); }, true,
             false},
        };
        int n = 0;
        for (const auto &c : cases) {
            const std::string path = base + "/d" + std::to_string(n++);
            c.make(path);
            QVERIFY2(IsPrivateDirectory(path, c.create) == c.expected, c.name);
        }
        QCOMPARE(modeOf(base + "/d0") & 07777, mode_t(0700));
        QVERIFY(!IsPrivateDirectory("relative/path", true));
        QVERIFY(!IsPrivateDirectory("", true));

        if (::geteuid() == 0) {
            const std::string foreign = base + "/foreign";
            QCOMPARE(::mkdir(foreign.c_str(), 0700), 0);
            QCOMPARE(::chown(foreign.c_str(), kNobody, kNobody), 0);
            QVERIFY(!IsPrivateDirectory(foreign, true));
        }
    }

    void instanceDirectoryFallsBackToOwnPrivateDirectory()
    {
        const std::string own = "/tmp/duovault-" + std::to_string(::geteuid());
        QTemporaryDir shared;
        ::chmod(QFile::encodeName(shared.path()).constData(), 0777);
        for (const QByteArray &runtime : {QFile::encodeName(shared.path()), QByteArray("relative"), QByteArray()}) {
            if (runtime.isNull())
                qunsetenv("XDG_RUNTIME_DIR");
            else
                qputenv("XDG_RUNTIME_DIR", runtime);
            QCOMPARE(InstanceDirectory(), own);
            QCOMPARE(modeOf(own) & 077, mode_t(0));
        }
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()));
        QCOMPARE(InstanceDirectory(), str(runtime_.path()));
    }

    void instanceFileNames()
    {
        QCOMPARE(InstanceFilePath("Duovault", ".lock"), str(runtime_.path()) + "/Duovault.lock");
        for (const char *bad : {static_cast<const char *>(nullptr), "", ".", "..", "a/b", "/etc/passwd"})
            QVERIFY2(InstanceFilePath(bad, ".lock").empty(), bad ? bad : "null");
        QCOMPARE(AcquireInstanceLock("a/b"), InstanceLock::Unavailable);
        QVERIFY(!CreateInstanceMutex(nullptr));
    }

    void lockIsRefusedWhileAnotherProcessHoldsIt()
    {
        QProcess first;
        QCOMPARE(holdInHelper(first, "LockTest"), QString("held"));
        QCOMPARE(AcquireInstanceLock("LockTest"), InstanceLock::HeldElsewhere);
        QVERIFY(!CreateInstanceMutex("LockTest"));

        // A crash (SIGKILL: nothing is cleaned up) leaves no stale lock.
        first.kill();
        QVERIFY(first.waitForFinished());
        QVERIFY(CreateInstanceMutex("LockTest"));

        QProcess second;
        QCOMPARE(holdInHelper(second, "LockTest"), QString("refused"));
        QVERIFY(second.waitForFinished());

        // A child started while the lock is held does not inherit it: once
        // this process lets go, the lock is free although the child lives on.
        QProcess other;
        QCOMPARE(holdInHelper(other, "OtherName"), QString("held"));
        CloseInstanceMutex();
        QProcess third;
        QCOMPARE(holdInHelper(third, "LockTest"), QString("held"));
        for (QProcess *p : {&other, &third}) {
            p->kill();
            QVERIFY(p->waitForFinished());
        }
    }

    void lockIsHeldOncePerProcess()
    {
        QVERIFY(CreateInstanceMutex("SelfTest"));
        QVERIFY(!CreateInstanceMutex("SelfTest"));
        CloseInstanceMutex();
        CloseInstanceMutex();
        QVERIFY(CreateInstanceMutex("SelfTest"));
        CloseInstanceMutex();
    }

    void plantedLockLinkIsNotFollowed()
    {
        QTemporaryDir elsewhere;
        const std::string target = str(elsewhere.path()) + "/victim";
        const std::string link = str(runtime_.path()) + "/Planted.lock";
        QCOMPARE(::symlink(target.c_str(), link.c_str()), 0);
        QCOMPARE(AcquireInstanceLock("Planted"), InstanceLock::Unavailable);
        QVERIFY(!QFile::exists(QFile::decodeName(target.c_str())));
    }

    void handOverReachesTheRunningCopy()
    {
        InstanceListener listener("HandOver");
        QVERIFY(listener.isListening());
        QCOMPARE(modeOf(str(HandOverSocketPath("HandOver"))) & 077, mode_t(0));
        QSignalSpy activated(&listener, &InstanceListener::activateRequested);

        QProcess second;
        second.start(INSTANCE_HELPER, {"activate", "HandOver"});
        QVERIFY(second.waitForFinished());
        QCOMPARE(second.exitCode(), 0);
        QTRY_COMPARE(activated.count(), 1);

        ActivateRunningInstance("HandOver");
        QTRY_COMPARE(activated.count(), 2);
    }

    void nothingHappensWhenNobodyListens()
    {
        ActivateRunningInstance("NobodyHere");
        QVERIFY(!QFile::exists(HandOverSocketPath("NobodyHere")));
        ActivateRunningInstance(nullptr);

        // The listener's socket goes with it.
        const QString path = HandOverSocketPath("GoneAway");
        delete new InstanceListener("GoneAway");
        QVERIFY(!QFile::exists(path));
        ActivateRunningInstance("GoneAway");

        // A dead socket from a crashed run: the connection is refused.
        QVERIFY(leaveDeadSocket(HandOverSocketPath("Crashed")));
        ActivateRunningInstance("Crashed");
        QVERIFY(QFile::exists(HandOverSocketPath("Crashed")));
    }

    void foreignMessagesAreIgnored()
    {
        InstanceListener listener("Foreign");
        QSignalSpy activated(&listener, &InstanceListener::activateRequested);
        const QByteArray valid = HandOverMessage(WM_ACTIVATE_INSTANCE);
        QByteArray otherParameter = valid;
        otherParameter[8] = 1;
        QByteArray otherTag = valid;
        otherTag[0] = 'X';
        const QByteArray messages[] = {
            HandOverMessage(WM_ACTIVATE_INSTANCE + 1),
            HandOverMessage(0),
            otherParameter,
            otherTag,
            valid + "trailing",
            QByteArray(4096, 'x'),
            valid.left(8),  // cut short: the sender hangs up
            QByteArray(),
        };
        for (const QByteArray &bytes : messages) {
            QLocalSocket peer;
            peer.connectToServer(HandOverSocketPath("Foreign"));
            QVERIFY(peer.waitForConnected());
            peer.write(bytes);
            QVERIFY(peer.waitForBytesWritten() || bytes.isEmpty());
            if (bytes.size() < valid.size())
                peer.disconnectFromServer();
            // The listener reads, judges and hangs up.
            QTRY_COMPARE(peer.state(), QLocalSocket::UnconnectedState);
        }
        QCOMPARE(activated.count(), 0);

        ActivateRunningInstance("Foreign");
        QTRY_COMPARE(activated.count(), 1);
    }

    void anotherUsersMessageIsIgnored()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as another user");
        // Let another user reach the socket at all, so that only the
        // listener's own check stands in the way.
        const QByteArray dir = QFile::encodeName(runtime_.path());
        QCOMPARE(::chmod(dir.constData(), 0711), 0);
        InstanceListener listener("OtherUser");
        QSignalSpy activated(&listener, &InstanceListener::activateRequested);
        const QByteArray path = QFile::encodeName(HandOverSocketPath("OtherUser"));
        QCOMPARE(::chmod(path.constData(), 0777), 0);
        const QByteArray valid = HandOverMessage(WM_ACTIVATE_INSTANCE);

        const pid_t child = ::fork();
        if (child == 0) {
            // Only system calls from here on: the child of a Qt process.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(3);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                ::_exit(4);
            if (::write(fd, valid.constData(), static_cast<size_t>(valid.size())) != valid.size())
                ::_exit(5);
            char byte;
            ::read(fd, &byte, 1);  // until the listener hangs up
            ::_exit(0);
        }
        QVERIFY(child > 0);
        int status = 0;
        bool reaped = false;
        const auto reap = [&] { return reaped || (reaped = ::waitpid(child, &status, WNOHANG) == child); };
        QTRY_VERIFY(reap());
        QCOMPARE(::chmod(dir.constData(), 0700), 0);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(activated.count(), 0);
    }

    void deadSocketIsReplacedLiveOneLeftAlone()
    {
        QVERIFY(leaveDeadSocket(HandOverSocketPath("Stale")));
        InstanceListener fresh("Stale");
        QVERIFY(fresh.isListening());
        QSignalSpy freshActivated(&fresh, &InstanceListener::activateRequested);

        InstanceListener late("Stale");
        QVERIFY(!late.isListening());
        QSignalSpy lateActivated(&late, &InstanceListener::activateRequested);
        ActivateRunningInstance("Stale");
        QTRY_COMPARE(freshActivated.count(), 1);
        QCOMPARE(lateActivated.count(), 0);

        // Something that is no socket is never removed.
        QFile plain(HandOverSocketPath("Plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        InstanceListener blocked("Plain");
        QVERIFY(!blocked.isListening());
        QVERIFY(plain.exists());
    }

private:
    QTemporaryDir runtime_;
};

QTEST_GUILESS_MAIN(InstanceTest)
#include "instance_test.moc"
