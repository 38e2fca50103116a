// The whole road of one controller event: a member disk unplugged on a rig
// by the rig tool, seen by the running monitor, reported by the main window.
#include "patience.h"
#include "shelltest.h"

#include "rigbackend.h"
#include "taskbar.h"

#include <QProcess>
#include <QTest>

using namespace shelltest;

namespace {

// Answers yes whatever the desktop, so what the test expects of the tray icon does not hang on
// where it runs.
bool trayPresent()
{
    return true;
}

// What went wrong when the rig tool ran with `args`; empty when it did its work.
QByteArray runTool(const QStringList &args)
{
    QProcess tool;
    tool.start(RIG_TOOL, args);
    const QByteArray problem = AwaitEnd(tool);
    // One return serves two outcomes: a problem AwaitEnd found is passed on, and after a normal
    // exit with code 0 `problem` is empty, which means success. A crash or another exit code falls
    // through to the tool's own stderr.
    if (!problem.isEmpty() || (tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0))
        return problem;
    return ProcessName(tool).toUtf8() + " failed: " + tool.readAllStandardError();
}

}  // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void memberDiskUnpluggedOnTheRig()
    {
        QTemporaryDir dir;
        const QString rig = dir.filePath("rig");
        QCOMPARE(runTool({"create", rig, "plain-beside"}), QByteArray());
        osdrive::setBackend(emu::OpenRigBackend(rig.toStdString()));
        SetTaskbarProbe(trayPresent);
        raidApi.events.clear();
        raidApi.setShowWindow(true);
        QCOMPARE(PrepareControllerService(dir.path()), 1);

        RKRaidMgrDlg::MonitorStart start;
        start.timings = {50, 50, 10, 10};
        auto window = std::make_unique<RKRaidMgrDlg>(nullptr, start);
        window->show();
        QCOMPARE(window->trayIconState(), int(HEALTH_GOOD));

        QCOMPARE(runTool({"unplug", rig, "0", "1"}), QByteArray());
        // The only wait after the unplugging. Log, page, list and tray icon are then compared at
        // once, so all of them must be up to date by the time the popup exists.
        AWAIT_VERIFY(!popups(*window).isEmpty());

        const QString popup = QStringLiteral(
            "<font color=pink> A member disk (ST1000DM010-2EP102, Z9A4K1QF) is unplugged.<br>RAID 1 Volume "
            "(PXRV-9E3779B1) is in DEGRADED state.</font>");
        // The same two sentences as the popup, without the font tag and with a space where the
        // popup has <br>.
        const QString description = QStringLiteral(
            "A member disk (ST1000DM010-2EP102, Z9A4K1QF) is unplugged. RAID 1 Volume (PXRV-9E3779B1) is in "
            "DEGRADED state.");
        const auto shown = popups(*window);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0]->message(), popup);
        QCOMPARE(shown[0]->messageType(), int(MessageWindow::Warning));
        QVERIFY(shown[0]->isVisible());

        const QStringList log = logLines(dir.path());
        QCOMPARE(log.size(), 1);
        // Only the start and the end of the line are compared, because the time between them is
        // not known beforehand.
        QVERIFY(log[0].startsWith("RAID 1 Volume (PXRV-9E3779B1);"));
        QVERIFY(log[0].endsWith(";Warning;" + description));

        const QList<EventEntry> rows = pageEvents(*window);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].module, QString("RAID 1 Volume (PXRV-9E3779B1)"));
        QCOMPARE(rows[0].description, description);
        QVERIFY(raidApi.events.isEmpty());

        QCOMPARE(window->trayIconState(), int(HEALTH_DEGRADE_PORT1_MISSING));

        // The window goes first, while the probe and the backend it was started with are still
        // set.
        window.reset();
        SetTaskbarProbe(nullptr);
        osdrive::setBackend(nullptr);
    }
};

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
