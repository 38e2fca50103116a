// DuovaultSetup started as a process: each run from a private copy of the
// program (its folder holds the event log and "RK.cfg"), with a private
// runtime directory (the instance lock and hand-over socket) and a rig.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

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
        makeRig("plain-beside");
    }

    void cleanup()
    {
        for (auto &p : running) {
            p->kill();
            p->waitForFinished();
        }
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
        start(folder + "/probe", args, {"PROBE_MONITOR=off"});
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(folder + "/state"); }, 30000));
        QCOMPARE(readAll(folder + "/state"), QStringLiteral("visible=%1 tray=-1 present=1").arg(visible).toUtf8());
        QVERIFY(QFile::exists(folder + "/RK.cfg"));
        QVERIFY(readAll(folder + "/RK.cfg").startsWith("CurrentDate="));
    }

    void secondStartHandsOverAndEnds()
    {
        const QString first = copyProgram(PROBE, "probe");
        start(first + "/probe", {"min"}, {"PROBE_MONITOR=off"});
        QVERIFY(QTest::qWaitFor([&] { return readAll(first + "/state").startsWith("visible=0"); }, 30000));
        const QByteArray rigBefore = digestOf(rigDir());

        const QString second = copyProgram(SETUP, "DuovaultSetup");
        QProcess copy;
        copy.setProcessEnvironment(environment({}));
        copy.start(second + "/DuovaultSetup", {});
        QVERIFY(copy.waitForFinished(60000));
        QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy.exitCode(), 1);
        QCOMPARE(QDir(second).entryList(QDir::Files), QStringList("DuovaultSetup"));
        QCOMPARE(digestOf(rigDir()), rigBefore);

        QVERIFY(QTest::qWaitFor([&] { return readAll(first + "/state").startsWith("visible=1"); }, 30000));
    }

    // A hidden start whose first monitor cycle has not come yet has no tray
    // icon; a second start shows the window. With a tray on the desktop the
    // close button then hides the window, and the program goes on.
    void closeBeforeTheFirstCycleHidesIntoTheTray()
    {
        const QString first = copyProgram(PROBE, "probe");
        QProcess *program = start(first + "/probe", {"min"}, {"PROBE_TRAY=1", "PROBE_CYCLE_MS=3600000"});
        QVERIFY(QTest::qWaitFor([&] { return readAll(first + "/state").startsWith("visible=0"); }, 30000));

        const QString second = copyProgram(SETUP, "DuovaultSetup");
        QProcess copy;
        copy.setProcessEnvironment(environment({}));
        copy.start(second + "/DuovaultSetup", {});
        QVERIFY(copy.waitForFinished(60000));
        QCOMPARE(copy.exitCode(), 1);
        QVERIFY(QTest::qWaitFor([&] { return readAll(first + "/state") == "visible=1 tray=-1 present=1"; }, 30000));

        program->write("click closeButton\n");
        QVERIFY(QTest::qWaitFor([&] { return readAll(first + "/replies") == "done click closeButton\n"; }, 30000));
        QCOMPARE(readAll(first + "/state"), QByteArray("visible=0 tray=-1 present=1"));
        // Still running: it answers the next command.
        program->write("ping\n");
        QVERIFY(QTest::qWaitFor([&] { return readAll(first + "/replies").endsWith("done ping\n"); }, 30000));
        QCOMPARE(program->state(), QProcess::Running);
    }

    void startOnAnEmptyRig()
    {
        makeRig("empty");
        const QString folder = copyProgram(PROBE, "probe");
        start(folder + "/probe", {}, {"PROBE_TRAY=1"});
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(folder + "/state"); }, 30000));
        QCOMPARE(readAll(folder + "/state"), QByteArray("visible=1 tray=5 present=0"));
    }

    // The program itself: it runs until it is ended, its stamp file beside it.
    void programRunsFromItsOwnFolder()
    {
        const QString folder = copyProgram(SETUP, "DuovaultSetup");
        QProcess *p = start(folder + "/DuovaultSetup", {"min"}, {});
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(folder + "/RK.cfg"); }, 30000));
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
        QVERIFY(tool.waitForFinished(60000));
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
        env.insert("XDG_RUNTIME_DIR", runtimeDir());
        env.insert("DUOVAULT_RIG", rigDir());
        for (const QString &e : extra)
            env.insert(e.section('=', 0, 0), e.section('=', 1));
        return env;
    }

    QProcess *start(const QString &program, const QStringList &args, const QStringList &extra)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment(extra));
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(program, args);
        p->waitForStarted();
        running.push_back(std::move(p));
        return running.back().get();
    }

    std::unique_ptr<QTemporaryDir> root;
    std::vector<std::unique_ptr<QProcess>> running;
    int copies = 0;
};

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
