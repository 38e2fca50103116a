// DuovaultSetup started as a process: each run from a private copy of the
// program (its folder holds the event log and "RK.cfg"), on a rig (which
// also holds the instance lock and hand-over socket).
#include "startup.h"

#include "patience.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A digest of every file under `dir`.
QByteArray digestOf(const QString &dir)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    for (const QString &f : files) {
        hash.addData(f.toUtf8());
        hash.addData(readAll(f));
    }
    return hash.result();
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(root->isValid());
        QVERIFY(QDir().mkpath(runtimeDir()));
        QVERIFY(QFile::setPermissions(runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qunsetenv("XDG_RUNTIME_DIR");
        makeRig("plain-beside");
    }

    void cleanup()
    {
        for (auto &p : running)
            p->kill();
        for (auto &p : running)
            AWAIT_END(*p);
        running.clear();
    }

    void firstArgumentDecidesHiddenOrShown_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("visible");
        QTest::newRow("min") << QStringList{"min"} << 0;
        QTest::newRow("MIN") << QStringList{"MIN"} << 0;
        QTest::newRow("Min") << QStringList{"Min"} << 0;
        QTest::newRow("min2") << QStringList{"min2"} << 1;
        QTest::newRow("-min") << QStringList{"-min"} << 1;
        QTest::newRow("/min") << QStringList{"/min"} << 1;
        QTest::newRow("' min'") << QStringList{" min"} << 1;
        QTest::newRow("min second") << QStringList{"x", "min"} << 1;
        QTest::newRow("none") << QStringList{} << 1;
        // Qt's own options are taken out before the first argument is looked at.
        QTest::newRow("Qt option, then min") << QStringList{"-platform", "offscreen", "min"} << 0;
    }

    void firstArgumentDecidesHiddenOrShown()
    {
        QFETCH(QStringList, args);
        QFETCH(int, visible);
        const QString folder = copyProgram(PROBE, "probe");
        if (!start(folder + "/probe", args, {"PROBE_MONITOR=off"}))
            return;
        AWAIT_VERIFY(QFile::exists(folder + "/state"));
        QCOMPARE(readAll(folder + "/state"), QStringLiteral("visible=%1 tray=-1 present=1").arg(visible).toUtf8());
        QVERIFY(QFile::exists(folder + "/RK.cfg"));
        QVERIFY(readAll(folder + "/RK.cfg").startsWith("CurrentDate="));
    }

    void secondStartHandsOverAndEnds()
    {
        const QString first = copyProgram(PROBE, "probe");
        if (!start(first + "/probe", {"min"}, {"PROBE_MONITOR=off"}))
            return;
        AWAIT_VERIFY(readAll(first + "/state").startsWith("visible=0"));
        const QByteArray rigBefore = digestOf(rigDir());

        const QString second = copyProgram(SETUP, "DuovaultSetup");
        QProcess copy;
        copy.setProcessEnvironment(environment({}));
        copy.start(second + "/DuovaultSetup", {});
        AWAIT_END(copy);
        QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.exitCode(), 1);
        QCOMPARE(QDir(second).entryList(QDir::Files), QStringList("DuovaultSetup"));
        QCOMPARE(digestOf(rigDir()), rigBefore);

        AWAIT_VERIFY(readAll(first + "/state").startsWith("visible=1"));
    }

    // The first scan runs beside the making of the application and may use
    // Qt (the stamp file, a rig's store) before it: Qt's main thread stays
    // the one that makes the application and runs the window, and a start
    // says nothing of Qt's on the error stream.
    void mainThreadIsQtsWhateverTheScanDoes_data()
    {
        QTest::addColumn<QString>("scanUsesQt");
        QTest::newRow("plain start") << "0";
        QTest::newRow("the scan uses Qt first") << "1";
    }
    void mainThreadIsQtsWhateverTheScanDoes()
    {
        QFETCH(QString, scanUsesQt);
        const QString folder = copyProgram(PROBE, "probe");
        QProcess *copy = start(folder + "/probe", {},
                               {"PROBE_MONITOR=off", "PROBE_SCAN_USES_QT=" + scanUsesQt, "XDG_RUNTIME_DIR=" + runtimeDir()},
                               QProcess::SeparateChannels);
        if (!copy)
            return;
        AWAIT_VERIFY(QFile::exists(folder + "/state"));
        QCOMPARE(readAll(folder + "/mainthread"), QByteArray("1"));
        copy->kill();
        AWAIT_END(*copy);
        QStringList said = QString::fromLocal8Bit(copy->readAllStandardError()).split('\n', Qt::SkipEmptyParts);
        // The offscreen platform's own notice.
        said.removeAll(QStringLiteral("This plugin does not support setting window masks"));
        QCOMPARE(said.join(QLatin1Char('\n')), QString());
    }

    // A hidden start whose first monitor cycle has not come yet has no tray
    // icon; a second start shows the window. With a tray on the desktop the
    // close button then makes the icon and hides the window into it, and the
    // program goes on.
    void closeBeforeTheFirstCycleHidesIntoTheTray()
    {
        const QString first = copyProgram(PROBE, "probe");
        QProcess *program = start(first + "/probe", {"min"}, {"PROBE_TRAY=1", "PROBE_CYCLE_MS=3600000"});
        if (!program)
            return;
        AWAIT_VERIFY(readAll(first + "/state").startsWith("visible=0"));

        const QString second = copyProgram(SETUP, "DuovaultSetup");
        QProcess copy;
        copy.setProcessEnvironment(environment({}));
        copy.start(second + "/DuovaultSetup", {});
        AWAIT_END(copy);
        QCOMPARE(copy.exitCode(), 1);
        AWAIT_COMPARE(readAll(first + "/state"), QByteArray("visible=1 tray=-1 present=1"));

        program->write("click closeButton\n");
        AWAIT_COMPARE(readAll(first + "/replies"), QByteArray("done click closeButton\n"));
        QCOMPARE(readAll(first + "/state"), QByteArray("visible=0 tray=0 present=1"));
        // Still running: it answers the next command.
        program->write("ping\n");
        AWAIT_VERIFY(readAll(first + "/replies").endsWith("done ping\n"));
        QCOMPARE(program->state(), QProcess::Running);
    }

    // A shown start on a desktop whose tray is not there yet: the close
    // button ends the program, since no icon could bring the window back.
    void shownStartWithoutATrayQuitsOnClose()
    {
        const QString folder = copyProgram(PROBE, "probe");
        QProcess *program = start(folder + "/probe", {}, {"PROBE_TRAY=later", "PROBE_CYCLE_MS=50"});
        if (!program)
            return;
        AWAIT_COMPARE(readAll(folder + "/state"), QByteArray("visible=1 tray=-1 present=1"));
        program->write("click closeButton\n");
        AWAIT_END(*program);
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), 0);
    }

    // The tray comes while the window is shown (a start without "min", or a
    // "min" start on a desktop without a tray, whose window shows when the
    // monitor's first cycle is due, as a start without "min" shows it there):
    // the monitor finds the tray and the window makes its icon; the close
    // button then hides the window into it.
    void windowShownGetsItsIconWhenTheTrayComes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("shown start") << QStringList{};
        QTest::newRow("hidden start without a tray") << QStringList{"min"};
    }

    void windowShownGetsItsIconWhenTheTrayComes()
    {
        QFETCH(QStringList, args);
        const QString folder = copyProgram(PROBE, "probe");
        QProcess *program = start(folder + "/probe", args, {"PROBE_TRAY=later", "PROBE_CYCLE_MS=50"});
        if (!program)
            return;
        AWAIT_COMPARE(readAll(folder + "/state"), QByteArray("visible=1 tray=-1 present=1"));
        program->write("tray\n");
        AWAIT_COMPARE(stateAsked(*program, folder), QByteArray("visible=1 tray=0 present=1"));
        program->write("click closeButton\n");
        AWAIT_VERIFY(readAll(folder + "/replies").endsWith("done click closeButton\n"));
        QCOMPARE(readAll(folder + "/state"), QByteArray("visible=0 tray=0 present=1"));
        QCOMPARE(program->state(), QProcess::Running);
    }

    // With a tray there, a "min" start stays hidden and gets the icon.
    void hiddenStartWithATrayStaysHidden()
    {
        const QString folder = copyProgram(PROBE, "probe");
        QProcess *program = start(folder + "/probe", {"min"}, {"PROBE_TRAY=1", "PROBE_CYCLE_MS=50"});
        if (!program)
            return;
        AWAIT_COMPARE(stateAsked(*program, folder), QByteArray("visible=0 tray=0 present=1"));
    }

    // A desktop start has XDG_RUNTIME_DIR, a terminal or sudo start may not:
    // they find the same lock and socket all the same.
    void secondStartFindsTheFirstWhateverTheRuntimeVariable_data()
    {
        QTest::addColumn<QString>("firstRuntime");
        QTest::addColumn<QString>("secondRuntime");
        QTest::newRow("set, then unset") << "runtime" << "";
        QTest::newRow("unset, then set") << "" << "runtime";
        QTest::newRow("two different values") << "runtime" << "other";
    }

    void secondStartFindsTheFirstWhateverTheRuntimeVariable()
    {
        QFETCH(QString, firstRuntime);
        QFETCH(QString, secondRuntime);
        QVERIFY(QDir().mkpath(root->filePath("other")));
        const auto runtimeSetting = [this](const QString &dir) {
            return dir.isEmpty() ? QStringLiteral("XDG_RUNTIME_DIR") : "XDG_RUNTIME_DIR=" + root->filePath(dir);
        };
        const QString first = copyProgram(PROBE, "probe");
        if (!start(first + "/probe", {"min"}, {"PROBE_MONITOR=off", runtimeSetting(firstRuntime)}))
            return;
        AWAIT_VERIFY(readAll(first + "/state").startsWith("visible=0"));

        const QString second = copyProgram(PROBE, "probe");
        QProcess copy;
        copy.setProcessEnvironment(environment({"PROBE_MONITOR=off", runtimeSetting(secondRuntime)}));
        copy.start(second + "/probe", {});
        AWAIT_END(copy);
        QCOMPARE(copy.exitCode(), 1);
        QVERIFY(!QFile::exists(second + "/state"));
        AWAIT_VERIFY(readAll(first + "/state").startsWith("visible=1"));
    }

    // No private place for the lock: the start ends, and says why both in a
    // message box and on the error stream.
    void startWithoutALockSaysWhy()
    {
        const QString place = rigDir() + "/instance";
        QVERIFY(QDir().mkpath(place));
        QCOMPARE(::chmod(QFile::encodeName(place).constData(), 0777), 0);  // everyone may write
        const QString folder = copyProgram(PROBE, "probe");
        QProcess copy;
        copy.setProcessEnvironment(environment({"PROBE_MONITOR=off"}));
        copy.start(folder + "/probe", {});
        AWAIT_END(copy);
        QCOMPARE(copy.exitCode(), 1);
        const QString why = place + ": other users may write to it";
        QCOMPARE(QString::fromUtf8(readAll(folder + "/box")),
                 "Duovault|Duovault cannot start: it cannot make sure that it is not running already, and two "
                 "copies must never talk to the same disks at once.\n\nno private folder for the lock (" + why + ")");
        QVERIFY(QString::fromLocal8Bit(copy.readAllStandardError()).contains(why));
        QVERIFY(!QFile::exists(folder + "/state"));
        QVERIFY(!QFile::exists(folder + "/RK.cfg"));
    }

    // FIFOs in the places of the stamp file and the event log: the start
    // neither waits on them nor writes through them, and says so.
    void fifosInPlaceOfItsFilesDoNotHoldItUp()
    {
        const QString folder = copyProgram(PROBE, "probe");
        for (const char *name : {"/RK.cfg", "/RKRaidEvent.log"})
            QCOMPARE(::mkfifo(QFile::encodeName(folder + name).constData(), 0600), 0);
        QProcess copy;
        copy.setProcessEnvironment(environment({"PROBE_MONITOR=off"}));
        copy.start(folder + "/probe", {"min"});
        AWAIT_VERIFY(QFile::exists(folder + "/state"));
        QCOMPARE(readAll(folder + "/state"), QByteArray("visible=0 tray=-1 present=1"));
        QCOMPARE(copy.state(), QProcess::Running);
        copy.kill();
        AWAIT_END(copy);
        QVERIFY(QString::fromLocal8Bit(copy.readAllStandardError())
                    .contains("cannot write the date-time stamp file " + folder + "/RK.cfg: not a regular file"));
    }

    void startOnAnEmptyRig()
    {
        makeRig("empty");
        const QString folder = copyProgram(PROBE, "probe");
        if (!start(folder + "/probe", {}, {"PROBE_TRAY=1"}))
            return;
        AWAIT_VERIFY(QFile::exists(folder + "/state"));
        QCOMPARE(readAll(folder + "/state"), QByteArray("visible=1 tray=5 present=0"));
    }

    // Qt ends a start that finds no platform to show on; the first scan,
    // under way by then, comes to its end first and puts back what it
    // borrowed: its stamp file is written and no sector is left to a journal.
    void startWithoutAPlatformEndsAfterTheScan()
    {
        const QString folder = copyProgram(SETUP, "DuovaultSetup");
        QProcess copy;
        copy.setProcessEnvironment(environment({"QT_QPA_PLATFORM=no-such-platform"}));
        copy.setStandardErrorFile(QProcess::nullDevice());
        copy.start(folder + "/DuovaultSetup", {});
        AWAIT_END(copy);
        QCOMPARE(copy.exitStatus(), QProcess::CrashExit);
        QVERIFY(QFile::exists(folder + "/RK.cfg"));
        QVERIFY(!QFile::exists(folder + "/RKSectors.journal"));
    }

    // Where the environment names no session bus, the program names one that
    // refuses at once, so that libdbus never launches a bus for it; a bus
    // the environment names stays.
    void sessionBusIsNeverLaunched_data()
    {
        QTest::addColumn<QByteArray>("address");  // "-": not set
        QTest::addColumn<QString>("runtimeBus");  // "socket", "file" or "" (no runtime directory)
        QTest::addColumn<QByteArray>("expected");  // "-": not set
        QTest::newRow("nothing named") << QByteArray("-") << QString() << QByteArray("disabled:");
        QTest::newRow("empty address") << QByteArray("") << QString() << QByteArray("disabled:");
        QTest::newRow("address named") << QByteArray("unix:path=/run/bus") << QString() << QByteArray("unix:path=/run/bus");
        QTest::newRow("runtime bus") << QByteArray("-") << QString("socket") << QByteArray("-");
        QTest::newRow("runtime file, not a bus") << QByteArray("-") << QString("file") << QByteArray("disabled:");
    }
    void sessionBusIsNeverLaunched()
    {
        QFETCH(QByteArray, address);
        QFETCH(QString, runtimeBus);
        QFETCH(QByteArray, expected);
        const bool hadAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        if (address == "-")
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        const QByteArray bus = QFile::encodeName(runtimeDir() + "/bus");
        int listener = -1;
        if (runtimeBus == "socket") {
            listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::memcpy(a.sun_path, bus.constData(), std::min<size_t>(bus.size(), sizeof a.sun_path - 1));
            QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        } else if (runtimeBus == "file") {
            QFile file(QFile::decodeName(bus));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (!runtimeBus.isEmpty())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir()));

        AvoidSessionBusLaunch();
        const QByteArray after =
            qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS") ? qgetenv("DBUS_SESSION_BUS_ADDRESS") : "-";

        if (listener >= 0)
            ::close(listener);
        ::unlink(bus.constData());
        qunsetenv("XDG_RUNTIME_DIR");
        if (hadAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", before);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        QCOMPARE(after, expected);
    }

    // The program itself: it runs until it is ended, its stamp file beside it.
    void programRunsFromItsOwnFolder()
    {
        const QString folder = copyProgram(SETUP, "DuovaultSetup");
        QProcess *p = start(folder + "/DuovaultSetup", {"min"}, {});
        if (!p)
            return;
        AWAIT_VERIFY(QFile::exists(folder + "/RK.cfg"));
        QCOMPARE(p->state(), QProcess::Running);
    }

private:
    QString runtimeDir() const { return root->filePath("runtime"); }
    QString rigDir() const { return root->filePath("rig"); }

    void makeRig(const QString &preset)
    {
        QDir(rigDir()).removeRecursively();
        QProcess tool;
        tool.start(RIG_TOOL, {"create", rigDir(), preset});
        AWAIT_END(tool);
        QCOMPARE(tool.exitCode(), 0);
    }

    // A private copy of `program` in a folder of its own; the folder.
    QString copyProgram(const QString &program, const QString &name)
    {
        const QString folder = root->filePath(QStringLiteral("copy%1").arg(++copies));
        if (!QDir().mkpath(folder) || !QFile::copy(program, folder + "/" + name))
            return {};
        return folder;
    }

    QProcessEnvironment environment(const QStringList &extra) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("DUOVAULT_RIG", rigDir());
        // "NAME=VALUE" sets a variable, a bare "NAME" takes it away.
        for (const QString &e : extra) {
            if (e.contains('='))
                env.insert(e.section('=', 0, 0), e.section('=', 1));
            else
                env.remove(e);
        }
        return env;
    }

    // Starts `program`, which runs until the test's cleanup; null when it did
    // not start, and the test has failed saying why.
    QProcess *start(const QString &program, const QStringList &args, const QStringList &extra,
                    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment(extra));
        p->setProcessChannelMode(channels);
        p->start(program, args);
        const QByteArray problem = AwaitStart(*p);
        running.push_back(std::move(p));
        if (!problem.isEmpty()) {
            QTest::qFail(problem.constData(), __FILE__, __LINE__);
            return nullptr;
        }
        return running.back().get();
    }

    // The probe's state file, after asking it to write it again.
    static QByteArray stateAsked(QProcess &probe, const QString &folder)
    {
        probe.write("state\n");
        return readAll(folder + "/state");
    }

    std::unique_ptr<QTemporaryDir> root;
    std::vector<std::unique_ptr<QProcess>> running;
    int copies = 0;
};

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
