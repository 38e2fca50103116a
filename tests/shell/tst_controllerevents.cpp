// The main window's handling of the monitor's batches: pop-ups, event-log
// entries, the table copies, the tray state and the pages' refresh.
#include "shelltest.h"

#include "taskbar.h"

#include <QSignalSpy>
#include <QTest>

#include <thread>

using namespace shelltest;

namespace {

// Stands in for the real desktop's answer about a tray, so the results don't depend on where the
// test runs. It is a plain function because init() hands its address to SetTaskbarProbe.
bool trayAvailable()
{
    return true;
}

// Controller 0 as the service holds it now ("CUR") and as the monitor's
// previous record had it ("PRE"): a safe volume over ports 0 and 1.
CONTROLLER_INFO controllerNamed(const std::string &tag)
{
    RecordBuilder b;
    // The names given here are only placeholders: the calls below replace them with ones made from
    // the tag.
    b.disk(0, "x").disk(1, "y").raid(0, "v", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
    CONTROLLER_INFO info = b.record();
    // The tag is what tells the tables apart in a report. With "CUR" port 1 reads CUR-M1, CUR-S1
    // and the volume CURVol (CUR-T); with "PRE" the same places read PRE-M1, PRE-S1 and PREVol
    // (PRE-T). A text built from the wrong table therefore fails the comparison.
    nameDisk(info, 0, tag + "-M0", tag + "-S0");
    nameDisk(info, 1, tag + "-M1", tag + "-S1");
    nameRaid(info, 0, tag + "Vol", tag + "-T");
    return info;
}

struct Expected {
    int type;  // -1: no report
    QString popup;
    QString module;
    QString description;
};

}  // namespace

// Each test builds a window with quietWindow(), fills a Batch with previous records and entries,
// and delivers it to the window's slot. The outcome is then read back from the pop-ups, the event
// page, the log file or the window's signals. What the service holds now is set by resetService or
// setServiceControllers, apart from the batch, so current and previous data can differ.
class ControllerEventsTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and every data row. The new directory starts with no log in
    // it, which the exact line counts rely on, and the service goes back to the one controller
    // tagged CUR.
    void init()
    {
        SetTaskbarProbe(trayAvailable);
        tempDir = std::make_unique<QTemporaryDir>();
        QVERIFY(tempDir->isValid());
        resetService(dir().path(), {controllerNamed("CUR")});
    }
    // Only the probe is undone here; the directory stays until the next init() replaces it or the
    // test object goes.
    void cleanup() { SetTaskbarProbe(nullptr); }

    // One row for each code, all with an entry on controller 0, RAID 0, port 1. Reports of
    // something plugged in or rebuilt carry the CUR names, reports of a member or disk unplugged
    // the PRE names, so each row also fixes which table the text is read from.
    void everyCodeGivesItsReport_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("popup");
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("description");
        const QString none;
        // Names the row after its code, so a failure shows up as, for example, "code 6".
        auto row = [](int code, int type, const QString &popup, const QString &module, const QString &description) {
            QTest::addRow("code %d", code) << code << type << popup << module << description;
        };
        row(0, -1, none, none, none);
        // Codes 1 and 2 concern the whole controller: the module is its number, and neither a disk
        // nor a volume is named.
        row(1, 0,
            "<font color=blue>Plug in a new Duovault controller!<br>The Duovault setup and disk info is updated.</font>",
            "Controller 0", "Plug in a new Duovault controller.");
        row(2, 1,
            "<font color=pink>Unplug the existing Duovault controller!<br>The Duovault setup and disk info is "
            "updated.</font>",
            "Controller 0", "Unplug the existing Duovault controller.");
        row(3, 0,
            "<font color=blue> A member disk (CUR-M1, CUR-S1) is plugged in.<br>CURVol (CUR-T) is in NORMAL state "
            "now.</font>",
            "CURVol (CUR-T)", "A member disk (CUR-M1, CUR-S1) is plugged in. CURVol (CUR-T) is in NORMAL state.");
        row(4, 0,
            "<font color=blue>CURVol (CUR-T) has been rebuilt successfully.<br>It is in NORMAL state now.</font>",
            "CURVol (CUR-T)", "CURVol (CUR-T) has been rebuilt successfully.");
        row(5, 0,
            "<font color=blue> A member disk (CUR-M1, CUR-S1) is plugged in.<br>But CURVol (CUR-T) is still in "
            "BROKEN state.</font>",
            "CURVol (CUR-T)",
            "A member disk (CUR-M1, CUR-S1) is plugged in. But CURVol (CUR-T) is still in BROKEN state.");
        // The first of the two codes with type 2, logged as Error. The state in the text belongs
        // to the code, not to a record: the PRE volume itself was built as NORMAL.
        row(6, 2,
            "<font color=red> A member disk (PRE-M1, PRE-S1) is unplugged.<br>PREVol (PRE-T) is in BROKEN "
            "state.</font>",
            "PREVol (PRE-T)", "A member disk (PRE-M1, PRE-S1) is unplugged. PREVol (PRE-T) is in BROKEN state.");
        row(7, 2,
            "<font color=red> A member disk (PRE-M1, PRE-S1) is unplugged.<br>PREVol (PRE-T) is in BROKEN "
            "state.<br>The rebuilding process is suspended.</font>",
            "PREVol (PRE-T)",
            "A member disk (PRE-M1, PRE-S1) is unplugged. PREVol (PRE-T) is in BROKEN state. The rebuilding "
            "process is suspended.");
        row(8, 0,
            "<font color=blue> A member disk (CUR-M1, CUR-S1) is plugged in.<br>CURVol (CUR-T) is in DEGRADED "
            "state.</font>",
            "CURVol (CUR-T)", "A member disk (CUR-M1, CUR-S1) is plugged in. CURVol (CUR-T) is in DEGRADED state.");
        row(9, 1,
            "<font color=pink> A member disk (PRE-M1, PRE-S1) is unplugged.<br>PREVol (PRE-T) is in DEGRADED "
            "state.</font>",
            "PREVol (PRE-T)", "A member disk (PRE-M1, PRE-S1) is unplugged. PREVol (PRE-T) is in DEGRADED state.");
        row(10, 1,
            "<font color=pink> A member disk (PRE-M1, PRE-S1) is unplugged.<br>PREVol (PRE-T) is in DEGRADED "
            "state.<br>The rebuilding process is suspended.</font>",
            "PREVol (PRE-T)",
            "A member disk (PRE-M1, PRE-S1) is unplugged. PREVol (PRE-T) is in DEGRADED state. The rebuilding "
            "process is suspended.");
        row(11, 0,
            "<font color=blue> A member disk (CUR-M1, CUR-S1) is plugged in.<br>CURVol (CUR-T) is in REBUILDING "
            "state.</font>",
            "CURVol (CUR-T)",
            "A member disk (CUR-M1, CUR-S1) is plugged in. CURVol (CUR-T) is in REBUILDING state.");
        row(12, 1,
            "<font color=pink> A member disk (PRE-M1, PRE-S1) is unplugged.<br>But PREVol (PRE-T) is still in "
            "REBUILDING state.</font>",
            "PREVol (PRE-T)",
            "A member disk (PRE-M1, PRE-S1) is unplugged. But PREVol (PRE-T) is still in REBUILDING state.");
        row(13, -1, none, none, none);
        // Codes 14 and 15 concern a disk without its volume, so the module is the disk itself and
        // the text has no volume state.
        row(14, 0, "<font color=blue>The disk (CUR-M1, CUR-S1) is just plugged in.</font>", "DISK (CUR-M1, CUR-S1)",
            "The disk (CUR-M1, CUR-S1) is plugged in.");
        row(15, 1, "<font color=pink>The disk (PRE-M1, PRE-S1) is just unplugged.</font>", "DISK (PRE-M1, PRE-S1)",
            "The disk (PRE-M1, PRE-S1) is unplugged.");
        row(16, -1, none, none, none);
        // Codes 17 to 19 carry disk-area bits; none are set here.
        row(17, -1, none, none, none);
        row(18, -1, none, none, none);
        row(19, -1, none, none, none);
        row(20, -1, none, none, none);
        row(21, 0,
            "<font color=blue> A member disk (CUR-M1, CUR-S1) is plugged in.<br>CURVol (CUR-T) is in Backup "
            "state.</font>",
            "CURVol (CUR-T)", "A member disk (CUR-M1, CUR-S1) is plugged in. CURVol (CUR-T) is in Backup state.");
        row(22, -1, none, none, none);
        // A code far beyond the others must fall through without a report, like the unused ones.
        row(255, -1, none, none, none);
    }

    void everyCodeGivesItsReport()
    {
        QFETCH(int, code);
        QFETCH(int, type);
        QFETCH(QString, popup);
        QFETCH(QString, module);
        QFETCH(QString, description);

        auto window = quietWindow();
        QSignalSpy info(window.get(), &RKRaidMgrDlg::InfoChanged);
        Batch batch;
        // The previous record that comes with the batch; the service still holds CUR from init().
        batch.record(0, controllerNamed("PRE"));
        // A code-20 entry with a second entry is no rescan announcement.
        batch.event(0, code, 0, 0, 1);
        if (code == EVT_RESCAN)
            batch.event(0, EVT_NONE, 0, 0, 1);
        batch.deliver(*window);

        const auto shown = popups(*window);
        // The pages are told once for the whole batch, with true, and this holds for the codes
        // without a report too.
        QCOMPARE(info.count(), 1);
        QCOMPARE(info.at(0).at(0).toBool(), true);
        // The tray follows the table the service holds, not the text of the event: code 6 reports
        // a BROKEN volume, yet the CUR volume is NORMAL and the state stays good.
        QCOMPARE(window->trayIconState(), int(HEALTH_GOOD));
        // These rows must end here: the checks below read the first pop-up and use the type as a
        // list index, and -1 is no index.
        if (type < 0) {
            QVERIFY(shown.isEmpty());
            QVERIFY(pageEvents(*window).isEmpty());
            QVERIFY(logLines(dir().path()).isEmpty());
            return;
        }
        // QCOMPARE leaves the function when it fails, so checking the size first keeps shown[0]
        // from being read on an empty list.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0]->messageType(), type);
        QCOMPARE(shown[0]->message(), popup);
        QVERIFY(shown[0]->isVisible());
        QCOMPARE(pageEvents(*window).size(), 1);
        const EventEntry entry = pageEvents(*window).first();
        // One number serves three places: the pop-up's type, the page entry's severity and, below,
        // the word in the log.
        QCOMPARE(int(entry.severity), type);
        QCOMPARE(entry.module, module);
        QCOMPARE(entry.description, description);
        const QStringList lines = logLines(dir().path());
        QCOMPARE(lines.size(), 1);
        // A log line is module;time;severity;description. Splitting it gives exactly four fields
        // because no name or text in these rows contains a semicolon.
        const QStringList fields = lines[0].split(QLatin1Char(';'));
        QCOMPARE(fields.size(), 4);
        QCOMPARE(fields[0], module);
        // The log repeats the page entry's own time, to the second, rather than taking a new one.
        QCOMPARE(fields[1], entry.time.toString("yyyy/MM/dd hh:mm:ss"));
        QCOMPARE(fields[2], QStringList({"Info", "Warning", "Error"}).at(type));
        QCOMPARE(fields[3], description);
    }

    // Two records: record by record in entry order, then the created RAIDs,
    // then the deleted ones; times never go back.
    void reportsComeRecordByRecordThenCreatedThenDeleted()
    {
        CONTROLLER_INFO second = controllerNamed("TWO");
        // Gives controller 1 a second volume by copying RAID 0 and renaming the copy. Area 2 of
        // port 0 is then pointed at it, so that this one disk lies in both RAIDs 0 and 1.
        second.raids[1] = second.raids[0];
        nameRaid(second, 1, "NewVol", "NEW-T");
        second.ports[0].area2InUse = 1;
        second.ports[0].area2RaidIndex = 1;
        resetService(dir().path(), {controllerNamed("CUR"), second});
        auto window = quietWindow();

        // GoneVol exists only in this previous record, reached through area 2 of port 1. The
        // service's table has no such volume, so its name can come from nowhere else.
        CONTROLLER_INFO previousSecond = controllerNamed("OLD");
        nameRaid(previousSecond, 2, "GoneVol", "GONE-T");
        previousSecond.ports[1].area2RaidIndex = 2;
        Batch batch;
        batch.record(0, controllerNamed("PRE"));
        // The created RAID is put first in its record on purpose: its report must still wait until
        // the ordinary entries of both records are done.
        batch.event(0, EVT_RAID_CREATED, 0, 1, 0)  // RAID 0 of controller 0
            .event(0, EVT_DISK_UNPLUGGED, 0, 0, 1)
            .event(0, EVT_MEMBER_PLUGGED_REBUILDING, 0, 0, 0);
        batch.record(1, previousSecond);
        // For created and deleted RAIDs the fourth argument is a set of area bits: 1 is area 1, 2
        // is area 2, and 3 is both. The deletion comes first here and must be reported last.
        batch.event(1, EVT_RAID_DELETED, 1, 2, 1)   // area 2 of port 1: RAID 2 of the previous record
            .event(1, EVT_RAID_CREATED, 1, 3, 0)    // areas 1 and 2 of port 0: RAIDs 0 and 1
            .event(1, EVT_DISK_PLUGGED, 1, 0, 0);
        batch.deliver(*window);

        QStringList modules;
        for (const EventEntry &e : pageEvents(*window))
            modules << e.module;
        // Six entries give seven reports, since the one with both area bits set names two volumes.
        // First come the three ordinary entries, two of record 0 and one of record 1, then the
        // three created volumes in controller and RAID order, then the deleted one.
        QCOMPARE(modules, QStringList({"DISK (PRE-M1, PRE-S1)", "CURVol (CUR-T)", "DISK (TWO-M0, TWO-S0)",
                                       "CURVol (CUR-T)", "TWOVol (TWO-T)", "NewVol (NEW-T)", "GoneVol (GONE-T)"}));
        // The module CURVol (CUR-T) occurs twice in the list, at 1 for the rebuilding and at 3 for
        // the creation; only the description tells them apart.
        QCOMPARE(pageEvents(*window)[3].description, QString("CURVol (CUR-T) is created."));
        QCOMPARE(pageEvents(*window)[6].description, QString("GoneVol (GONE-T) is deleted."));
        // Neighbouring reports may carry the same time, so equality is allowed.
        for (int i = 1; i < pageEvents(*window).size(); ++i)
            QVERIFY(pageEvents(*window)[i - 1].time <= pageEvents(*window)[i].time);
        QCOMPARE(popups(*window).size(), 7);
        QCOMPARE(logLines(dir().path()).size(), 7);
    }

    void createdAndDeletedReportsName_data()
    {
        // Four numbers make one entry: 18, 0, 1, 1 is code 18 on controller 0, area bit 1, port 1.
        QTest::addColumn<QList<int>>("entries");  // code, controller, areas, port; repeated
        QTest::addColumn<QStringList>("reports");
        // Two disks that join one new RAID: one report.
        QTest::newRow("two disks, one RAID") << QList<int>{18, 0, 1, 0, 18, 0, 1, 1} << QStringList{"C0Vol0 (C0-T0) is created."};
        // Two controllers that each gain RAID 0: a report for each.
        QTest::newRow("two controllers, RAID 0 each")
            << QList<int>{18, 0, 1, 0, 18, 1, 1, 0}
            << QStringList{"C0Vol0 (C0-T0) is created.", "C1Vol0 (C1-T0) is created."};
        // One disk whose areas lie in RAIDs 0 and 1: two reports, RAID 0 first.
        QTest::newRow("areas in two RAIDs") << QList<int>{17, 0, 3, 0}
                                            << QStringList{"C0Vol0 (C0-T0) is created.", "C0Vol1 (C0-T1) is created."};
        // The volume is found only through the area bits, so with none set there is nothing to
        // name and no report.
        QTest::newRow("no area bits") << QList<int>{18, 0, 0, 0, 19, 0, 0, 0} << QStringList{};
        // Ports 1 and 0 both had area 1 in RAID 0 of controller 1, so the two entries come down to
        // one report. The name is P1Vol0, from the previous record, as the volume is looked up
        // where it still existed.
        QTest::newRow("deleted") << QList<int>{19, 1, 1, 1, 19, 1, 1, 0} << QStringList{"P1Vol0 (P1-T0) is deleted."};
        // Indexes that name no record are skipped before any table is read.
        QTest::newRow("port 5") << QList<int>{18, 0, 1, 5, 19, 0, 1, 7} << QStringList{};
        // The last group, code 6 on controller 4, shows that an ordinary report checks the
        // controller number too.
        QTest::newRow("controller 4") << QList<int>{18, 4, 1, 0, 19, 200, 1, 0, 6, 4, 0, 0} << QStringList{};
    }

    void createdAndDeletedReportsName()
    {
        QFETCH(QList<int>, entries);
        QFETCH(QStringList, reports);
        // Each controller has RAID 0 on area 1 of ports 0 and 1 and RAID 1 on
        // area 2 of port 0.
        auto named = [](const std::string &tag) {
            RecordBuilder b;
            b.disk(0, "a").disk(1, "b").raid(0, "v", RAID_LEVEL_SAFE, RAID_STATE_NORMAL, {{0, 0}, {1, 0}});
            // The pair is port 0, area index 1, the second area. Port 0 thus belongs to both
            // volumes while port 1 belongs to RAID 0 alone, which is why area bits 3 on port 0
            // give two reports.
            b.raid(1, "w", RAID_LEVEL_BIG, RAID_STATE_NORMAL, {{0, 1}});
            CONTROLLER_INFO info = b.record();
            nameRaid(info, 0, tag + "Vol0", tag + "-T0");
            nameRaid(info, 1, tag + "Vol1", tag + "-T1");
            return info;
        };
        resetService(dir().path(), {named("C0"), named("C1")});
        auto window = quietWindow();
        Batch batch;
        // The service's tables are tagged C and the previous ones P, so the first letter of a
        // reported name shows its source.
        batch.record(0, named("P0"));
        batch.record(1, named("P1"));
        // The batch has records 0 and 1 only, so an entry for controller 4 or 200 is filed under
        // record 0. Its own controller number is passed on unchanged, and that is the one the
        // window must reject.
        for (int i = 0; i + 3 < entries.size(); i += 4)
            batch.event(entries[i + 1] == 1 ? 1 : 0, entries[i], entries[i + 1], entries[i + 2], entries[i + 3]);
        batch.deliver(*window);

        QStringList shown;
        for (const EventEntry &e : pageEvents(*window))
            shown << e.description;
        // The lists are compared in order, so a duplicate or a swapped pair fails as well as a
        // missing report.
        QCOMPARE(shown, reports);
        QCOMPARE(popups(*window).size(), reports.size());
    }

    // A report of a removal reads the monitor's previous record, even when
    // the window's own previous table is older.
    void removalReadsTheMonitorsPreviousRecord()
    {
        auto window = quietWindow();
        // The first batch brings the OLD record with two entries that report nothing. Whatever the
        // window keeps from it is then older than the PRE record of the second batch.
        Batch first;
        first.record(0, controllerNamed("OLD"));
        first.event(0, EVT_NONE, 0, 0, 0);
        first.event(0, EVT_REBUILD_PROGRESS, 0, 0, 0);
        first.deliver(*window);
        QVERIFY(popups(*window).isEmpty());

        Batch second;
        second.record(0, controllerNamed("PRE"));
        second.event(0, EVT_MEMBER_UNPLUGGED_DEGRADED, 0, 0, 0);
        second.deliver(*window);
        // The single report comes from the second batch, as the first left none; an OLD name in it
        // would mean that the window's own copy was read.
        QCOMPARE(pageEvents(*window).size(), 1);
        QCOMPARE(pageEvents(*window)[0].description,
                 QString("A member disk (PRE-M0, PRE-S0) is unplugged. PREVol (PRE-T) is in DEGRADED state."));
    }

    // Indexes that name no record give no report, and nothing outside the
    // tables is read for them.
    void indexesOutsideTheTablesAreSkipped()
    {
        CONTROLLER_INFO odd = controllerNamed("CUR");
        // Both areas of port 0 now name RAIDs outside the table, so an entry with a valid port
        // still leads to a bad index one step later.
        odd.ports[0].area1RaidIndex = 5;
        odd.ports[0].area2RaidIndex = 200;
        resetService(dir().path(), {odd});
        auto window = quietWindow();
        Batch batch;
        // The same odd record serves as previous and current, so both created and deleted RAIDs
        // meet the bad indexes, whichever table they are looked up in.
        batch.record(0, odd);
        batch.event(0, EVT_MEMBER_UNPLUGGED_BROKEN, 0, 5, 0)   // RAID 5
            .event(0, EVT_MEMBER_PLUGGED_NORMAL, 0, 0, 5)      // port 5
            .event(0, EVT_REBUILD_FINISHED, 0, 255, 0)
            .event(0, EVT_DISK_UNPLUGGED, 0, 0, 255)
            .event(0, EVT_MEMBER_PLUGGED_BACKUP, 0, 9, 1)
            .event(0, EVT_RAID_CREATED, 0, 3, 0)               // areas in RAIDs 5 and 200
            .event(0, EVT_RAID_DELETED, 0, 3, 0)
            .event(0, EVT_DISK_PLUGGED, 0, 0, 1);              // the one report
        batch.deliver(*window);
        const QList<EventEntry> shown = pageEvents(*window);
        // The one valid entry is the last, so its report also shows that a skipped entry does not
        // end the batch.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].module, QString("DISK (CUR-M1, CUR-S1)"));
        QCOMPARE(popups(*window).size(), 1);
    }

    void batchOfProgressOnlyReportsNothing()
    {
        auto window = quietWindow();
        QSignalSpy info(window.get(), &RKRaidMgrDlg::InfoChanged);
        Batch batch;
        batch.record(0, controllerNamed("PRE"));
        batch.event(0, EVT_REBUILD_PROGRESS, 0, 0, 0).event(0, EVT_REBUILD_PROGRESS, 0, 1, 0);
        batch.deliver(*window);
        QVERIFY(popups(*window).isEmpty());
        QVERIFY(pageEvents(*window).isEmpty());
        // No report does not mean no refresh: the pages are still told once that the data changed.
        QCOMPARE(info.count(), 1);
        QCOMPARE(info.at(0).at(0).toBool(), true);
    }

    // Controller texts are shown as written: never markup, never another field.
    void hostileTextsShowLiterally()
    {
        CONTROLLER_INFO hostile = controllerNamed("CUR");
        // The texts hold tags, an entity and place markers such as %1 and %2. If a name were
        // filled in before a later marker is replaced, the marker inside the name would be
        // replaced too.
        nameDisk(hostile, 1, "<b>%2</b>&amp;", "%1<i>");
        nameRaid(hostile, 0, "<a href=x>%3", "%4;x");
        resetService(dir().path(), {hostile});
        auto window = quietWindow();
        Batch batch;
        batch.record(0, hostile);
        batch.event(0, EVT_MEMBER_PLUGGED_NORMAL, 0, 0, 1);
        batch.deliver(*window);

        QCOMPARE(popups(*window).size(), 1);
        const QString html = popups(*window)[0]->message();
        // The pop-up is rich text, so the names arrive escaped: the ampersand of the entity is
        // escaped once more, and the reader sees the entity as it was written. The colour and line
        // break of the report itself remain markup.
        QCOMPARE(html, QString("<font color=blue> A member disk (&lt;b&gt;%2&lt;/b&gt;&amp;amp;, %1&lt;i&gt;) is "
                               "plugged in.<br>&lt;a href=x&gt;%3 (%4;x) is in NORMAL state now.</font>"));
        QVERIFY(shownText(html).contains("(<b>%2</b>&amp;, %1<i>)"));
        // The event page gets plain text, so here the names stand unescaped.
        QCOMPARE(pageEvents(*window)[0].description,
                 QString("A member disk (<b>%2</b>&amp;, %1<i>) is plugged in. <a href=x>%3 (%4;x) is in NORMAL state."));
        QCOMPARE(pageEvents(*window)[0].module, QString("<a href=x>%3 (%4;x)"));
    }

    void rescanTakesTheNewTableAndAnnouncesTheSelection()
    {
        auto window = quietWindow();
        QSignalSpy info(window.get(), &RKRaidMgrDlg::InfoChanged);
        QSignalSpy unplugged(window.get(), &RKRaidMgrDlg::CurrentControllerUnplugged);
        // The length has to be given: the key contains a zero byte, at which a QByteArray made
        // from a bare string literal would stop.
        window->slotUpdateSelectedInfo(QByteArray("\x02\x00\x00\x7f\x7f\x7f", 6));

        // The RAID is gone: the selection falls back to its controller.
        RecordBuilder bare;
        // One disk and no volume, so the RAID selected above no longer exists when the window
        // reads the service again.
        bare.disk(0, "a");
        setServiceControllers({bare.record()});
        // Cleared beforehand, so that finding it set afterwards shows that the rescan did it.
        raidApi.setControllerPresent(false);
        Batch batch;
        batch.record(0);
        // A rescan entry alone in its record is the announcement. With a second entry beside it,
        // as in everyCodeGivesItsReport, the batch is handled as an ordinary one.
        batch.event(0, EVT_RESCAN, 0, 0, 0);
        batch.deliver(*window);

        QVERIFY(raidApi.controllerPresent());
        QCOMPARE(info.count(), 1);
        // A rescan sends false where an ordinary batch sends true, so receivers can tell the two
        // apart.
        QCOMPARE(info.at(0).at(0).toBool(), false);
        QCOMPARE(unplugged.count(), 1);
        const QByteArray key = unplugged.at(0).at(0).toByteArray();
        QCOMPARE(key, QByteArray("\x01\x00\x7f\x7f\x7f\x7f", 6));
        // The key announced and the window's own selection must agree, or the pages would follow a
        // different item than the window.
        QCOMPARE(window->selection(), key);
        // A controller without any volume still counts as good.
        QCOMPARE(window->trayIconState(), int(HEALTH_GOOD));
        QVERIFY(popups(*window).isEmpty());
        QVERIFY(pageEvents(*window).isEmpty());
    }

    // The configuring flag alone keeps no table: only a configuration under
    // way whose own controller a scan could not reach does (the renumbering
    // it causes; shell_apply_wait runs those on a rig).
    void rescanDuringAConfiguration_data()
    {
        // The number of controllers the rescan finds, where the window started with two.
        QTest::addColumn<int>("found");
        QTest::addColumn<bool>("kept");
        QTest::newRow("fewer controllers: the new table") << 1 << false;
        QTest::newRow("as many: the new table") << 2 << false;
    }

    void rescanDuringAConfiguration()
    {
        QFETCH(int, found);
        QFETCH(bool, kept);
        resetService(dir().path(), {controllerNamed("A"), controllerNamed("B")});
        // The window is built while the service still holds A and B; the service changes only
        // afterwards, so the rescan has something new to take over.
        auto window = quietWindow();
        QSignalSpy info(window.get(), &RKRaidMgrDlg::InfoChanged);
        QSignalSpy unplugged(window.get(), &RKRaidMgrDlg::CurrentControllerUnplugged);
        if (found == 1)
            setServiceControllers({controllerNamed("C")});
        else
            setServiceControllers({controllerNamed("C"), controllerNamed("D")});
        // Only the flag is set; no Apply was made on a page, so there is no configured controller
        // the scan could have missed.
        raidApi.setConfiguring(true);
        Batch batch;
        batch.record(0);
        batch.event(0, EVT_RESCAN, 0, 0, 0);
        batch.deliver(*window);
        // Cleared before the comparisons, since a failing one leaves the function at once and the
        // flag would stay set in the shared raidApi.
        raidApi.setConfiguring(false);

        QCOMPARE(info.count(), kept ? 0 : 1);
        QCOMPARE(unplugged.count(), kept ? 0 : 1);

        QCOMPARE(popups(*window).size(), 0);
    }

    void noControllerLeft_data()
    {
        QTest::addColumn<bool>("configuring");
        QTest::newRow("the configuring flag alone: cleared") << true;
        QTest::newRow("otherwise: cleared") << false;
    }

    void noControllerLeft()
    {
        QFETCH(bool, configuring);
        auto window = quietWindow();
        QSignalSpy info(window.get(), &RKRaidMgrDlg::InfoChanged);
        raidApi.setConfiguring(configuring);
        setServiceControllers({});
        // With no controller there is no batch either: the slot gets false, a null array and a
        // count of 0, and must not read the array.
        window->slotUpdateControllerState(false, nullptr, 0);
        raidApi.setConfiguring(false);
        QVERIFY(!raidApi.controllerPresent());
        // The pages are told once even though nothing is left, so that they can empty themselves,
        // and the tray shows the state for no controller.
        QCOMPARE(info.count(), 1);
        QCOMPARE(window->trayIconState(), int(HEALTH_NOTHING));
    }

    // The array of a batch goes also when the slot has nothing to do with it.
    void arrayIsReleasedOnEveryPath()
    {
        // The slot owns the array it is handed. The batch is delivered once with the configuring
        // flag set and once without, and neither way may leave the array behind.
        auto window = quietWindow();
        raidApi.setConfiguring(true);
        Batch batch;
        batch.record(0);
        batch.event(0, EVT_RESCAN, 0, 0, 0);
        batch.deliver(*window, false);  // during a configuration
        raidApi.setConfiguring(false);
        batch.deliver(*window, false);
        // Under AddressSanitizer a leak of either array fails the run.
        QVERIFY(popups(*window).isEmpty());
    }

    // A batch still on its way when the window goes is reported, not lost.
    void batchInFlightAtTheEndIsReported()
    {
        auto window = quietWindow();
        // The signal comes from another thread, as the real monitor's would, so the window's slot
        // is queued for this thread instead of being called at once.
        std::thread monitor([&window] {
            // Ownership passes along with the signal, so the test never deletes the array. The
            // braces zero the record, leaving the entries beyond the first empty.
            auto *records = new PXR58N_EVENTINFO[1]{};
            records[0].previousInfo = controllerNamed("PRE");
            records[0].itemCount = 1;
            records[0].items[0] = EVENT_ITEM{EVT_DISK_UNPLUGGED, 0, 0, 1};
            emit window->monitor().controllerStateChanged(true, records, 1);
        });
        // The thread uses the window by reference and has to end before the window goes. No events
        // are processed in between, so the batch is still queued when the window is destroyed.
        monitor.join();
        window.reset();
        // The pop-ups and the event page went with the window; the log file is the one place left
        // to look.
        const QStringList log = logLines(dir().path());
        QCOMPARE(log.size(), 1);
        QVERIFY(log[0].startsWith("DISK (PRE-M1, PRE-S1);"));
    }

    void popupPlacement_data()
    {
        // On screen a pop-up sits 203 right of and 92 below the window: (100, 50) gives (303,
        // 142). A negative window coordinate gives 0 on its own axis instead of the sum: at x =
        // -10 the pop-up is at 0, not 193, while y is still 40 + 92 = 132.
        QTest::addColumn<QPoint>("window");
        QTest::addColumn<QPoint>("popup");
        QTest::newRow("partly off the left") << QPoint(-10, 40) << QPoint(0, 132);
        QTest::newRow("on screen") << QPoint(100, 50) << QPoint(303, 142);
        QTest::newRow("above the top") << QPoint(20, -3) << QPoint(223, 0);
    }

    void popupPlacement()
    {
        QFETCH(QPoint, window);
        QFETCH(QPoint, popup);
        auto w = quietWindow();
        w->move(window);
        Batch batch;
        batch.record(0, controllerNamed("PRE"));
        // Two reports in one batch, to show that the second pop-up takes the same place as the
        // first and is not shifted.
        batch.event(0, EVT_DISK_UNPLUGGED, 0, 0, 0).event(0, EVT_DISK_UNPLUGGED, 0, 0, 1);
        batch.deliver(*w);
        const auto shown = popups(*w);
        QCOMPARE(shown.size(), 2);
        for (MessageWindow *m : shown) {
            QCOMPARE(m->pos(), popup);
            // As a child of the window, a pop-up still open is deleted together with it.
            QCOMPARE(m->parentWidget(), w.get());
        }
    }

    void rebuildProgressTakesOneRecord()
    {
        auto window = quietWindow();
        QSignalSpy rebuild(window.get(), &RKRaidMgrDlg::RebuildDataChanged);
        CONTROLLER_INFO changed = controllerNamed("CUR");
        changed.raids[0].rebuildProgress = 1234;
        nameDisk(changed, 0, "OTHER", "OTHER");
        // Changed after the window was built, so the value 1234 can reach the signal only if the
        // slot asks the service again.
        setServiceControllers({changed});
        window->slotUpdateRebuildingProgress(0, 0);
        // RAID 5 and, in the next call, controller 4 lie outside the tables; both calls must
        // return without a signal, which leaves the count at 1.
        window->slotUpdateRebuildingProgress(0, 5);
        window->slotUpdateRebuildingProgress(4, 0);
        QCOMPARE(rebuild.count(), 1);
        // The signal carries controller, RAID index and a pointer to the record, in that order.
        auto *record = rebuild.at(0).at(2).value<RAID_PORT *>();
        QCOMPARE(record->rebuildProgress, 1234u);
        QCOMPARE(rebuild.at(0).at(0).toInt(), 0);
        QCOMPARE(rebuild.at(0).at(1).toInt(), 0);
    }

private:
    // Valid only once init() has made the directory.
    const QTemporaryDir &dir() const { return *tempDir; }
    std::unique_ptr<QTemporaryDir> tempDir;
};

// QSignalSpy keeps a signal's arguments as QVariant; the declaration lets the record pointer be
// taken out again with value().
Q_DECLARE_METATYPE(RAID_PORT *)

QTEST_MAIN(ControllerEventsTest)
#include "tst_controllerevents.moc"
