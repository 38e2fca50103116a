#include "startup.h"

#include "crkraidapi.h"
#include "handover.h"
#include "instance.h"
#include "rigbackend.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMessageBox>
#include <QString>
#include <QThread>

#include <fontconfig/fontconfig.h>

#include <atomic>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kTitle[] = "Duovault";

// Whether the first argument left after Qt took its own asks for a hidden start.
bool startsHidden(int argc, char **argv)
{
    return argc > 1 &&
           QString::compare(QString::fromLocal8Bit(argv[1]), QLatin1String("min"), Qt::CaseInsensitive) == 0;
}

// Tells the user that the program cannot start because it cannot make its
// single-instance lock, and why (`problem`).
void showLockProblem(const QString &problem)
{
    QMessageBox::critical(
        nullptr, QString::fromLatin1(kTitle),
        QCoreApplication::translate("Startup",
                                    "Duovault cannot start: it cannot make sure that it is not running already, "
                                    "and two copies must never talk to the same disks at once.\n\n%1")
            .arg(problem));
}

// Work that Qt does on first use and that needs nothing of ours, each job
// on a thread of its own, joined when this goes. The main window's making
// meets the jobs done or under way; each calls a thread-safe entry point.
class WarmUp
{
public:
    WarmUp() = default;
    WarmUp(std::initializer_list<std::function<void()>> jobs)
    {
        for (const auto &job : jobs)
            add(job);
    }
    ~WarmUp()
    {
        for (std::thread &t : threads)
            t.join();
    }
    WarmUp(const WarmUp &) = delete;
    WarmUp &operator=(const WarmUp &) = delete;

    void add(const std::function<void()> &job) { threads.emplace_back(job); }

private:
    std::vector<std::thread> threads;
};

}  // namespace

void AvoidSessionBusLaunch()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    // libdbus's other place for the bus: the user's runtime directory.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
        st.st_uid == ::getuid())
        return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

namespace {

// The program's directory, where its files lie, as QCoreApplication will
// give it (the kernel's link to the running program, symbolic links
// resolved), known before the application exists.
QString ProgramDirectory()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
}

// The first scan on a thread of its own, from start() to finish().
//
// While it runs, a fatal error of Qt's (no display to connect to, no
// platform plugin) waits for it before the process ends: the scan puts
// back every command sector it borrows, and an ending in the middle would
// leave that to the next start's journal.
class FirstScan
{
public:
    FirstScan() = default;
    ~FirstScan() { finish(); }
    FirstScan(const FirstScan &) = delete;
    FirstScan &operator=(const FirstScan &) = delete;

    // Before any other thread of the program runs. `before` (when given)
    // runs first on the scan's thread, and this returns once it has.
    void start(const QString &programDirectory, const std::function<void()> &before)
    {
        running = this;
        previousHandler = qInstallMessageHandler(&FirstScan::handleMessage);
        std::promise<void> started;
        std::future<void> hasStarted = started.get_future();
        thread = std::thread([programDirectory, before, started = std::move(started)]() mutable {
            onScanThread = true;
            if (before)
                before();
            started.set_value();
            PrepareControllerService(programDirectory);
        });
        if (before)
            hasStarted.wait();
    }

    // Waits for the scan; the messages go back to their earlier handler.
    void finish()
    {
        if (running != this)
            return;
        join();
        qInstallMessageHandler(previousHandler);
        running = nullptr;
    }

private:
    void join()
    {
        std::call_once(joined, [this] { thread.join(); });
    }

    static void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        FirstScan *scan = running;
        if (!scan)
            return qt_message_output(type, context, message);
        if (type == QtFatalMsg && !onScanThread)
            scan->join();
        scan->previousHandler(type, context, message);
    }

    static inline std::atomic<FirstScan *> running = nullptr;
    static inline thread_local bool onScanThread = false;
    std::thread thread;
    std::once_flag joined;
    QtMessageHandler previousHandler = nullptr;
};

// Qt takes for its main thread the first thread that uses anything of it
// that keeps per-thread data (any QObject, a QFile too), not the thread that
// makes the application. The first scan uses Qt (the stamp file, a rig's
// store) while the application is being made: were its thread first, Qt
// would warn that the application was not made in the main thread, and
// forget its main thread when the scan ends. From then on the display
// connection's reader would wake no event loop, and a click would wait in
// its queue until something else woke the window's thread. Called on the
// thread of main() before any other thread starts.
void MakeThisQtsMainThread()
{
    QThread::currentThread();
}

}  // namespace

int RunDuovaultSetup(int argc, char **argv, const StartupOptions &options)
{
    // A rig named by DUOVAULT_RIG takes the place of the machine's drives;
    // nothing has touched a drive yet.
    emu::InstallRigSupport();
    Q_INIT_RESOURCE(duovault_skin);
    // Before any thread runs: it changes the environment.
    AvoidSessionBusLaunch();
    MakeThisQtsMainThread();

    // The lock and the first scan need nothing of Qt's GUI: the scan runs on
    // its own thread while the application connects to the display and
    // loads its plugins, which takes longer.
    std::string lockProblem;
    const bool locked = CreateInstanceMutex(kTitle, &lockProblem);
    FirstScan scan;
    WarmUp fontConfig;
    if (locked) {
        scan.start(ProgramDirectory(), options.beforeScan);
        // fontconfig's reading of the system's font configuration, which
        // Qt's first font needs: the same whether Qt or we ask first.
        fontConfig.add([] { FcInit(); });
    }

    QApplication app(argc, argv);
    if (!locked) {
        if (lockProblem.empty())
            ActivateRunningInstance(kTitle);
        else
            showLockProblem(QString::fromLocal8Bit(lockProblem.c_str()));
        return 1;
    }
    // Listening from here on: a second start during the first scan is
    // answered once the window exists.
    auto listener = std::make_unique<InstanceListener>(QString::fromLatin1(kTitle));

    // The session bus connection of the accessibility bridge, which the first
    // label text asks for, and Qt's font database.
    const WarmUp firstUse{[] { QDBusConnection::sessionBus(); }, [] { QFontDatabase::families(); }};
    scan.finish();

    raidApi.setShowWindow(true);
    if (startsHidden(argc, argv))
        raidApi.setShowWindow(false);

    auto window = std::make_unique<RKRaidMgrDlg>(nullptr, options.monitor);
    QObject::connect(listener.get(), &InstanceListener::activateRequested, window.get(),
                     &RKRaidMgrDlg::slotTrayIconShowWnd);
    window->setVisible(raidApi.showWindow());
    if (options.windowReady)
        options.windowReady(*window);

    const int result = app.exec();
    // No hand-over reaches a window that is going; the window stops the
    // monitor and then gives up the instance lock.
    listener.reset();
    window.reset();
    return result;
}
