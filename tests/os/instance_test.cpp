#include "handover.h"
#include "instance.h"
#include "patience.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/sockios.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

bool operator==(const InstancePlace &a, const InstancePlace &b)
{
    return a.directory == b.directory && a.create == b.create && a.lastResort == b.lastResort;
}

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

// Starts the helper holding the lock `name` (in `places` only, when given);
// its first line: "held" or "refused", or what kept it from answering. Waits
// as long as the helper takes to answer or end, up to the tests' patience.
QString holdInHelper(QProcess &helper, const char *name, const QStringList &places = {})
{
    helper.start(INSTANCE_HELPER, QStringList{"hold", name} + places);
    const QByteArray notStarted = AwaitStart(helper);
    if (!notStarted.isEmpty())
        return QString::fromUtf8(notStarted);
    const QDeadlineTimer patience(kPatienceMs);
    while (!helper.canReadLine() && !patience.hasExpired() &&
           helper.waitForReadyRead(int(patience.remainingTime()))) {
    }
    if (!helper.canReadLine() && helper.state() != QProcess::NotRunning)
        return QString::fromUtf8(PatienceRanOut(ProcessName(helper) + QStringLiteral(" to answer")));
    return QString::fromLatin1(helper.readLine()).trimmed();
}

// The one hand-over socket path of `title` in the current places.
QString socketPath(const QString &title)
{
    const QStringList paths = HandOverSocketPaths(title);
    return paths.size() == 1 ? paths[0] : QString();
}

std::vector<InstancePlace> existingPlaces(std::initializer_list<std::string> dirs)
{
    std::vector<InstancePlace> places;
    for (const std::string &d : dirs)
        places.push_back({d, false, false});
    return places;
}

sockaddr_un addressOf(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, file.constData(), std::min(sizeof address.sun_path - 1, size_t(file.size())));
    return address;
}

// Leaves a socket file behind as a crashed run does: bound, then closed.
bool leaveDeadSocket(const QString &path)
{
    const sockaddr_un address = addressOf(path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}

// A connection to a local socket as any program could make it, past the
// hand-over code.
class RawPeer {
public:
    explicit RawPeer(const QString &path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const sockaddr_un address = addressOf(path);
        if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawPeer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawPeer(const RawPeer &) = delete;
    RawPeer &operator=(const RawPeer &) = delete;

    bool connected() const { return fd_ >= 0; }

    // The listener may already have judged the bytes before and hung up:
    // then the send finds the connection closed, which is no failure here.
    bool send(const QByteArray &bytes)
    {
        const ssize_t sent = ::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
        return sent == bytes.size() || errno == EPIPE || errno == ECONNRESET;
    }

    // No more bytes are coming.
    void finish() { ::shutdown(fd_, SHUT_WR); }

    // Whether the listener has taken in all that was sent.
    bool allRead() const
    {
        int unread = -1;
        return ::ioctl(fd_, SIOCOUTQ, &unread) == 0 && unread == 0;
    }

    // Whether the listener has hung up; never waits.
    bool hungUp() const
    {
        char byte;
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
    }

private:
    int fd_;
};

}  // namespace

class InstanceTest : public QObject {
    Q_OBJECT

private slots:
    // The tests meet in a rig's place, as copies of the program on a rig do:
    // the machine's own places stay out of it.
    void initTestCase()
    {
        QVERIFY(rig_.isValid());
        qputenv("DUOVAULT_RIG", QFile::encodeName(rig_.path()));
        QCOMPARE(InstanceDirectories(), std::vector<std::string>{runtime()});
        QCOMPARE(modeOf(runtime()) & 07777, mode_t(0700));
    }

    void cleanup() { SetInstancePlaces({}); }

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

    void placesFollowTheUserIdNotTheEnvironment()
    {
        const std::string uid = std::to_string(::geteuid());
        const struct passwd *user = ::getpwuid(::geteuid());
        QVERIFY(user && user->pw_dir);
        const std::vector<InstancePlace> expected = {
            {"/run/user/" + uid, false, false},
            {"/tmp/duovault-" + uid, true, false},
            {std::string(user->pw_dir) + "/.duovault", true, true},
        };
        const QByteArray rig = qgetenv("DUOVAULT_RIG");
        qunsetenv("DUOVAULT_RIG");
        QTemporaryDir desktop;
        // A desktop start, a terminal start without the variable, one with a
        // useless value: the same places.
        for (const QByteArray &runtime : {QFile::encodeName(desktop.path()), QByteArray(), QByteArray("relative")}) {
            if (runtime.isNull())
                qunsetenv("XDG_RUNTIME_DIR");
            else
                qputenv("XDG_RUNTIME_DIR", runtime);
            QCOMPARE(InstancePlaces(), expected);
        }
        qputenv("DUOVAULT_RIG", "relative/rig");
        const std::vector<InstancePlace> rigPlace = {{str(QDir::currentPath()) + "/relative/rig/instance", true, false}};
        QCOMPARE(InstancePlaces(), rigPlace);
        qputenv("DUOVAULT_RIG", rig);
    }

    void lastResortOnlyWhenNothingElseServes()
    {
        QTemporaryDir scratch;
        const std::string base = str(scratch.path());
        const std::string missing = base + "/missing", made = base + "/made", resort = base + "/resort",
                          open = base + "/open";
        makeWithMode(open, 0777);
        SetInstancePlaces({{missing, false, false}, {made, true, false}, {resort, true, true}});
        QCOMPARE(InstanceDirectories(), std::vector<std::string>{made});
        QVERIFY(modeOf(resort) == 0);  // not even made

        SetInstancePlaces({{missing, false, false}, {open, true, false}, {resort, true, true}});
        QCOMPARE(InstanceDirectories(), std::vector<std::string>{resort});

        std::string problem;
        SetInstancePlaces({{missing, false, false}, {open, true, false}});
        QVERIFY(InstanceDirectories(&problem).empty());
        QCOMPARE(problem, "no private folder for the lock (" + missing + ": No such file or directory; " + open +
                              ": other users may write to it)");
    }

    void lockFailureSaysWhy()
    {
        QTemporaryDir scratch;
        const std::string base = str(scratch.path());
        const std::string open = base + "/open", blocked = base + "/blocked";
        makeWithMode(open, 0777);
        makeWithMode(blocked, 0700);
        QCOMPARE(::mkdir((blocked + "/Why.lock").c_str(), 0700), 0);
        const struct {
            std::vector<InstancePlace> places;
            std::string problem;
        } cases[] = {
            {{{open, false, false}}, "no private folder for the lock (" + open + ": other users may write to it)"},
            {{{blocked, false, false}}, "no lock file could be made (" + blocked + "/Why.lock: Is a directory)"},
        };
        for (const auto &c : cases) {
            SetInstancePlaces(c.places);
            std::string problem;
            QCOMPARE(AcquireInstanceLock("Why", &problem), InstanceLock::Unavailable);
            QCOMPARE(problem, c.problem);
            problem.clear();
            QVERIFY(!CreateInstanceMutex("Why", &problem));
            QCOMPARE(problem, c.problem);
        }
        // Another copy holding the lock is no problem to report.
        SetInstancePlaces({});
        QProcess holder;
        QCOMPARE(holdInHelper(holder, "Why"), QString("held"));
        std::string problem = "untouched";
        QVERIFY(!CreateInstanceMutex("Why", &problem));
        QCOMPARE(problem, std::string("untouched"));
        holder.kill();
        AWAIT_END(holder);
    }

    // A copy started before /run/user/<uid> existed (no login session yet)
    // and one started after it appeared still exclude each other.
    void lockHoldsAcrossAPlaceThatAppearsLater()
    {
        QTemporaryDir scratch;
        const std::string session = str(scratch.path()) + "/session", own = str(scratch.path()) + "/own";
        QCOMPARE(::mkdir(own.c_str(), 0700), 0);
        QProcess first;
        QCOMPARE(holdInHelper(first, "Later", {QString::fromStdString(session), QString::fromStdString(own)}),
                 QString("held"));
        QCOMPARE(::mkdir(session.c_str(), 0700), 0);
        SetInstancePlaces(existingPlaces({session, own}));
        QCOMPARE(AcquireInstanceLock("Later"), InstanceLock::HeldElsewhere);
        // The refused copy let go of what it had taken.
        QProcess second;
        QCOMPARE(holdInHelper(second, "Later", {QString::fromStdString(session)}), QString("held"));
        // And the other way round: the first copy's places minus one.
        SetInstancePlaces(existingPlaces({own}));
        QCOMPARE(AcquireInstanceLock("Later"), InstanceLock::HeldElsewhere);
        for (QProcess *p : {&first, &second}) {
            p->kill();
            AWAIT_END(*p);
        }
        SetInstancePlaces(existingPlaces({session, own}));
        QVERIFY(CreateInstanceMutex("Later"));
        CloseInstanceMutex();
    }

    void instanceFileNames()
    {
        QCOMPARE(HandOverSocketPaths("Duovault"), QStringList(QFile::decodeName((runtime() + "/Duovault.socket").c_str())));
        for (const char *bad : {static_cast<const char *>(nullptr), "", ".", "..", "a/b", "/etc/passwd"})
            QVERIFY2(InstanceSocketPaths(bad).empty(), bad ? bad : "null");
        QCOMPARE(AcquireInstanceLock("a/b"), InstanceLock::Unavailable);
        QVERIFY(!CreateInstanceMutex(nullptr));
    }

    // A place too deep for a local socket's address: the socket goes to a
    // short stand-in, and the hand-over still arrives.
    void tooLongPlaceGetsAShortSocket()
    {
        QTemporaryDir scratch;
        const QString deep = scratch.path() + "/" + QString(60, 'd') + "/" + QString(60, 'e');
        QVERIFY(QDir().mkpath(deep));
        const QByteArray rig = qgetenv("DUOVAULT_RIG");
        qputenv("DUOVAULT_RIG", QFile::encodeName(deep));
        const QString path = socketPath("Deep");
        QVERIFY(path.startsWith(QStringLiteral("/tmp/duovault-%1/Deep-").arg(::geteuid())));
        QVERIFY(QFile::encodeName(path).size() < 100);
        QCOMPARE(socketPath("Deep"), path);  // the same for every copy

        InstanceListener listener("Deep");
        QCOMPARE(listener.socketPath(), path);
        QSignalSpy activated(&listener, &InstanceListener::activateRequested);
        QProcess second;
        second.start(INSTANCE_HELPER, {"activate", "Deep"});  // finds the same place from DUOVAULT_RIG
        AWAIT_END(second);
        QCOMPARE(second.exitCode(), 0);
        AWAIT_COMPARE(activated.count(), 1);

        // Another deep place has a stand-in of its own.
        qputenv("DUOVAULT_RIG", QFile::encodeName(deep + "/other"));
        QVERIFY(QDir().mkpath(deep + "/other"));
        QVERIFY(socketPath("Deep") != path);
        qputenv("DUOVAULT_RIG", rig);
    }

    void lockIsRefusedWhileAnotherProcessHoldsIt()
    {
        QProcess first;
        QCOMPARE(holdInHelper(first, "LockTest"), QString("held"));
        QCOMPARE(AcquireInstanceLock("LockTest"), InstanceLock::HeldElsewhere);
        QVERIFY(!CreateInstanceMutex("LockTest"));

        // A crash (SIGKILL: nothing is cleaned up) leaves no stale lock.
        first.kill();
        AWAIT_END(first);
        QVERIFY(CreateInstanceMutex("LockTest"));

        QProcess second;
        QCOMPARE(holdInHelper(second, "LockTest"), QString("refused"));
        AWAIT_END(second);

        // A child started while the lock is held does not inherit it: once
        // this process lets go, the lock is free although the child lives on.
        QProcess other;
        QCOMPARE(holdInHelper(other, "OtherName"), QString("held"));
        CloseInstanceMutex();
        QProcess third;
        QCOMPARE(holdInHelper(third, "LockTest"), QString("held"));
        for (QProcess *p : {&other, &third}) {
            p->kill();
            AWAIT_END(*p);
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
        const std::string link = runtime() + "/Planted.lock";
        QCOMPARE(::symlink(target.c_str(), link.c_str()), 0);
        QCOMPARE(AcquireInstanceLock("Planted"), InstanceLock::Unavailable);
        QVERIFY(!QFile::exists(QFile::decodeName(target.c_str())));
    }

    void handOverReachesTheRunningCopy()
    {
        InstanceListener listener("HandOver");
        QVERIFY(listener.isListening());
        QCOMPARE(listener.socketPath(), socketPath("HandOver"));
        QCOMPARE(modeOf(str(socketPath("HandOver"))) & 077, mode_t(0));
        QSignalSpy activated(&listener, &InstanceListener::activateRequested);

        QProcess second;
        second.start(INSTANCE_HELPER, {"activate", "HandOver"});
        AWAIT_END(second);
        QCOMPARE(second.exitCode(), 0);
        AWAIT_COMPARE(activated.count(), 1);

        ActivateRunningInstance("HandOver");
        AWAIT_COMPARE(activated.count(), 2);
    }

    void nothingHappensWhenNobodyListens()
    {
        ActivateRunningInstance("NobodyHere");
        QVERIFY(!QFile::exists(socketPath("NobodyHere")));
        ActivateRunningInstance(nullptr);

        // The listener's socket goes with it.
        const QString path = socketPath("GoneAway");
        delete new InstanceListener("GoneAway");
        QVERIFY(!QFile::exists(path));
        ActivateRunningInstance("GoneAway");

        // A dead socket from a crashed run: the connection is refused.
        QVERIFY(leaveDeadSocket(socketPath("Crashed")));
        ActivateRunningInstance("Crashed");
        QVERIFY(QFile::exists(socketPath("Crashed")));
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
            RawPeer peer(socketPath("Foreign"));
            QVERIFY(peer.connected());
            QVERIFY(peer.send(bytes));
            if (bytes.size() < valid.size())
                peer.finish();
            // The listener reads, judges and hangs up.
            AWAIT_VERIFY(peer.hungUp());
        }
        QCOMPARE(activated.count(), 0);

        ActivateRunningInstance("Foreign");
        AWAIT_COMPARE(activated.count(), 1);
    }

    // The message may come in pieces; a peer that sends nothing holds up
    // nobody and is dropped in the end, by its own clock. That clock is set
    // beyond the test's patience for the peers the test watches at work, so
    // that no machine is too slow for them; a silent peer that comes after
    // has the program's own.
    void messageInPiecesArrivesSilentPeerIsDropped()
    {
        InstanceListener listener("Pieces");
        QSignalSpy activated(&listener, &InstanceListener::activateRequested);
        SetHandOverPeerTimeout(2 * kPatienceMs);
        const auto usualClock = qScopeGuard([] { SetHandOverPeerTimeout(0); });
        RawPeer silent(socketPath("Pieces"));
        QVERIFY(silent.connected());

        const QByteArray valid = HandOverMessage(WM_ACTIVATE_INSTANCE);
        RawPeer sender(socketPath("Pieces"));
        QVERIFY(sender.connected());
        for (const auto &[from, to] : {std::pair{0, 1}, {1, 9}, {9, 16}}) {
            QCOMPARE(activated.count(), 0);
            QVERIFY(sender.send(valid.mid(from, to - from)));
            AWAIT_VERIFY(sender.allRead());
        }
        AWAIT_COMPARE(activated.count(), 1);
        AWAIT_VERIFY(sender.hungUp());
        QVERIFY(!silent.hungUp());

        SetHandOverPeerTimeout(0);
        RawPeer late(socketPath("Pieces"));
        QVERIFY(late.connected());
        AWAIT_VERIFY(late.hungUp());
        QCOMPARE(activated.count(), 1);
    }

    // A listener removes its own socket file only, not one that has taken
    // its place.
    void listenerRemovesOnlyItsOwnSocket()
    {
        auto *first = new InstanceListener("Replaced");
        QVERIFY(first->isListening());
        QCOMPARE(::unlink(str(first->socketPath()).c_str()), 0);
        InstanceListener second("Replaced");
        QVERIFY(second.isListening());
        QSignalSpy activated(&second, &InstanceListener::activateRequested);
        delete first;
        ActivateRunningInstance("Replaced");
        AWAIT_COMPARE(activated.count(), 1);
    }

    void anotherUsersMessageIsIgnored()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as another user");
        // Let another user reach the socket at all, so that only the
        // listener's own check stands in the way.
        const QByteArray dirs[] = {QFile::encodeName(rig_.path()), QByteArray(runtime().c_str())};
        for (const QByteArray &dir : dirs)
            QCOMPARE(::chmod(dir.constData(), 0711), 0);
        InstanceListener listener("OtherUser");
        QSignalSpy activated(&listener, &InstanceListener::activateRequested);
        const QByteArray path = QFile::encodeName(socketPath("OtherUser"));
        QCOMPARE(::chmod(path.constData(), 0777), 0);
        const sockaddr_un address = addressOf(socketPath("OtherUser"));
        const QByteArray valid = HandOverMessage(WM_ACTIVATE_INSTANCE);

        const pid_t child = ::fork();
        if (child == 0) {
            // Only system calls from here on: the child of a Qt process.
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
                ::_exit(4);
            // The listener may judge the peer and hang up before the message
            // is sent: then the send finds the connection closed, which is
            // just as much a refusal.
            if (::send(fd, valid.constData(), static_cast<size_t>(valid.size()), MSG_NOSIGNAL) != valid.size() &&
                errno != EPIPE && errno != ECONNRESET)
                ::_exit(5);
            char byte;
            ::read(fd, &byte, 1);  // until the listener hangs up
            ::_exit(0);
        }
        QVERIFY(child > 0);
        int status = 0;
        bool reaped = false;
        const auto reap = [&] { return reaped || (reaped = ::waitpid(child, &status, WNOHANG) == child); };
        if (!AwaitPatiently(reap)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        for (const QByteArray &dir : dirs)
            QCOMPARE(::chmod(dir.constData(), 0700), 0);
        QVERIFY2(reaped, PatienceRanOut(QStringLiteral("the other user's connection to end (killed)")).constData());
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(activated.count(), 0);
    }

    void deadSocketIsReplacedLiveOneLeftAlone()
    {
        QVERIFY(leaveDeadSocket(socketPath("Stale")));
        InstanceListener fresh("Stale");
        QVERIFY(fresh.isListening());
        QSignalSpy freshActivated(&fresh, &InstanceListener::activateRequested);

        InstanceListener late("Stale");
        QVERIFY(!late.isListening());
        QSignalSpy lateActivated(&late, &InstanceListener::activateRequested);
        ActivateRunningInstance("Stale");
        AWAIT_COMPARE(freshActivated.count(), 1);
        QCOMPARE(lateActivated.count(), 0);

        // Something that is no socket is never removed.
        QFile plain(socketPath("Plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        InstanceListener blocked("Plain");
        QVERIFY(!blocked.isListening());
        QVERIFY(plain.exists());
    }

private:
    std::string runtime() const { return str(rig_.path()) + "/instance"; }

    QTemporaryDir rig_;
};

QTEST_GUILESS_MAIN(InstanceTest)
#include "instance_test.moc"
