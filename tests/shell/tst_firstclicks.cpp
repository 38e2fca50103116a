// The first clicks on the real window, on a private X display: a tab clicked
// at any moment from the window's first map on (at once, while the later
// pages are made and the event log fills in, after) shows its page and
// stays latched, in every start. The clicks are the X server's own input
// (XTest), as from a user's mouse, and the window reports what it shows
// (the probe's file "page") only once it has handled them.
#include "patience.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <poll.h>

namespace {

struct Tab {
    const char *name;
    const char *page;
    int y;  // the tab's centre in the window; x is 83 for every tab
};
const Tab kInformation{"raidInfoTab", "raidDiskPage", 123};
const Tab kConfiguration{"configTab", "configurationPage", 189};
const Tab kEventLog{"eventLogTab", "eventLogPage", 255};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An event log of `lines` lines as the program writes them.
QByteArray eventLog(int lines)
{
    QByteArray log;
    char line[160];
    for (int i = 0; i < lines; ++i) {
        const int n = std::snprintf(line, sizeof line,
                                    "DISK (WDC WD10EZEX, WCC3F%04d);2012/%02d/%02d %02d:%02d:%02d;Warning;"
                                    "The disk (WDC WD10EZEX, WCC3F%04d) is unplugged.\n",
                                    i % 10000, 1 + i / 2500 % 12, 1 + i / 90 % 28, i / 60 % 24, i % 60, i % 60,
                                    i % 10000);
        log.append(line, n);
    }
    return log;
}

// The test's own connection to the display: it watches the top-level
// windows being mapped and moves and clicks the pointer.
class Display
{
public:
    Display() : c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(c))
            return;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &events);
        xcb_flush(c);
    }
    ~Display() { xcb_disconnect(c); }
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    bool usable() const { return !xcb_connection_has_error(c); }

    // Forgets the windows mapped so far.
    void forget()
    {
        while (xcb_generic_event_t *e = xcb_poll_for_event(c))
            std::free(e);
    }

    // Waits for the first map of a top-level window of `size`; the window,
    // or 0 when none came within the tests' patience.
    xcb_window_t waitForMap(QSize size)
    {
        const QDeadlineTimer end(kPatienceMs);
        while (!end.hasExpired()) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
                xcb_window_t mapped = 0;
                if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY)
                    mapped = reinterpret_cast<xcb_map_notify_event_t *>(e)->window;
                std::free(e);
                if (mapped && sizeOf(mapped) == size)
                    return mapped;
            }
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, 10);
        }
        return 0;
    }

    // Presses and releases the first button at `at` in `window`.
    void click(xcb_window_t window, QPoint at)
    {
        xcb_translate_coordinates_reply_t *place = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, root, int16_t(at.x()), int16_t(at.y())), nullptr);
        if (!place)
            return;
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, place->dst_x, place->dst_y, 0);
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(place);
        xcb_flush(c);
    }

private:
    QSize sizeOf(xcb_window_t window)
    {
        xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
        if (!g)
            return {};
        const QSize size(g->width, g->height);
        std::free(g);
        return size;
    }

    xcb_connection_t *c;
    xcb_window_t root = 0;
};

}  // namespace

class FirstClicksTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        QVERIFY(display.usable());
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(QFile::copy(PROBE, program()));
        QProcess tool;
        tool.start(RIG_TOOL, {"create", root.filePath("rig"), "free-pair"});
        AWAIT_END(tool);
        QCOMPARE(tool.exitCode(), 0);
    }

    // One start a row: the first click `moment` ms after the window's first
    // map, on the configuration or the event log tab, then the other two
    // tabs, each as soon as the one before has shown its page. Half the
    // starts have the first scan use Qt before the application is made;
    // half find a log of years, which the event log page reads when it is
    // made and fills in afterwards; half have a monitor that looks every
    // 50 ms, the others one that sleeps through the test (nothing then wakes
    // the window but the clicks themselves).
    void eachClickShowsItsPage_data()
    {
        QTest::addColumn<int>("moment");
        QTest::addColumn<bool>("scanUsesQt");
        QTest::addColumn<int>("logLines");
        QTest::addColumn<int>("cycle");
        for (const int moment : {0, 10, 40, 120, 300})
            for (const bool scanUsesQt : {false, true})
                for (const int logLines : {0, 30000})
                    for (const int cycle : {3600000, 50})
                        QTest::addRow("%d ms%s%s%s", moment, scanUsesQt ? ", scan uses Qt first" : "",
                                      logLines ? ", long log" : "", cycle < 1000 ? ", busy monitor" : "")
                            << moment << scanUsesQt << logLines << cycle;
    }

    void eachClickShowsItsPage()
    {
        QFETCH(int, moment);
        QFETCH(bool, scanUsesQt);
        QFETCH(int, logLines);
        QFETCH(int, cycle);
        // Each start has its own log, the same every time.
        {
            QFile log(folder() + "/RKRaidEvent.log");
            QVERIFY(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
            log.write(eventLog(logLines));
        }
        QFile::remove(folder() + "/page");
        // Every moment has starts that click either tab first.
        const bool firstConfiguration = scanUsesQt == (logLines == 0);
        const Tab order[] = {firstConfiguration ? kConfiguration : kEventLog,
                             firstConfiguration ? kEventLog : kConfiguration, kInformation};

        display.forget();
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DUOVAULT_RIG", root.filePath("rig"));
        env.insert("XDG_RUNTIME_DIR", runtimeDir());
        env.insert("PROBE_SCAN_USES_QT", scanUsesQt ? "1" : "0");
        env.insert("PROBE_CYCLE_MS", QString::number(cycle));
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(program(), {});
        AWAIT_START(probe);
        // A row that failed leaves no program behind for the next one.
        const auto end = qScopeGuard([&] {
            if (probe.state() != QProcess::NotRunning) {
                probe.kill();
                probe.waitForFinished(kPatienceMs);
            }
        });

        const xcb_window_t window = display.waitForMap(QSize(788, 527));
        QVERIFY2(window, PatienceRanOut(QStringLiteral("the program's window to be mapped")).constData());
        std::this_thread::sleep_for(std::chrono::milliseconds(moment));
        for (const Tab &tab : order) {
            display.click(window, QPoint(83, tab.y));
            const QByteArray shown = QByteArray(tab.page) + ' ' + tab.name;
            // A click the window never handles leaves the page as it was.
            AWAIT_COMPARE(readAll(folder() + "/page"), shown);
        }
        // The program ends by its close button (there is no tray).
        probe.write("click closeButton\n");
        AWAIT_END(probe);
    }

private:
    QString folder() const { return root.filePath("program"); }
    QString program() const { return folder() + "/probe"; }
    QString runtimeDir() const
    {
        const QString dir = root.filePath("runtime");
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return dir;
    }

    QTemporaryDir root;
    Display display;
};

QTEST_GUILESS_MAIN(FirstClicksTest)
#include "tst_firstclicks.moc"
