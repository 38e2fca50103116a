// DuovaultSetup's start-up with a window that reports its state: whenever
// the main window is shown or hidden, and once it is ready, the file "state"
// beside the program says "visible=V tray=T present=P" (V 1 or 0, T the tray
// state or -1 without an icon, P the service's flag of controllers present).
//
// PROBE_TRAY=1 makes a system tray available, PROBE_TRAY=later from the
// command "tray" on; PROBE_MONITOR=off keeps the
// monitor from starting; PROBE_CYCLE_MS sets the monitor's sleep before each
// cycle (and with it how long a hidden start waits for a tray). PROBE_SCAN_USES_QT=1 has the first scan's thread make a Qt object
// before the application is made. Once the window is ready, the file
// "mainthread" says 1 when Qt's main thread is the one that runs the window
// (the thread whose event loop Qt wakes for the display's events), else 0.
//
// Lines on standard input are commands: "click NAME" clicks the main window's
// button of that object name, "tray" brings the system tray of PROBE_TRAY=later,
// "state" writes the file "state" again, "ping" does nothing. Each command done
// appends "done COMMAND" to the file "replies" beside the program.
//
// Whenever a tab has taken a click (after its release) and whenever the page
// stack shows another page, the file "page" says "PAGE TABS": the object
// name of the page shown and those of the latched tabs, comma-separated.
//
// A message box is answered at once, and the file "box" beside the program
// says what it showed: "TITLE|TEXT".
#include "crkraidapi.h"
#include "shapedbutton.h"
#include "startup.h"
#include "taskbar.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QThread>

#include <atomic>

#include <unistd.h>

namespace {

std::atomic<bool> trayUp{false};

bool trayPresent()
{
    return trayUp.load();
}

class StateWriter : public QObject {
public:
    explicit StateWriter(RKRaidMgrDlg &window) : window_(window) { window.installEventFilter(this); }

    void write()
    {
        QSaveFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/state"));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("visible=%1 tray=%2 present=%3")
                       .arg(window_.isVisible() ? 1 : 0)
                       .arg(window_.trayIconState())
                       .arg(raidApi.controllerPresent() ? 1 : 0)
                       .toUtf8());
        file.commit();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide)
            write();
        return false;
    }

private:
    RKRaidMgrDlg &window_;
};

// Writes the file "page" (see above) when the window's pages or tabs change.
class PageReporter : public QObject {
public:
    explicit PageReporter(RKRaidMgrDlg &window) : QObject(&window)
    {
        stack_ = window.findChild<QStackedWidget *>(QStringLiteral("pageStack"));
        tabs_ = window.findChildren<ShapedButton *>(Qt::FindDirectChildrenOnly);
        connect(stack_, &QStackedWidget::currentChanged, this, &PageReporter::write);
        for (ShapedButton *tab : tabs_)
            tab->installEventFilter(this);
        write();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Once the release has done its work: the latch, the page.
        if (event->type() == QEvent::MouseButtonRelease)
            QMetaObject::invokeMethod(this, &PageReporter::write, Qt::QueuedConnection);
        return false;
    }

private:
    void write()
    {
        QStringList latched;
        for (ShapedButton *tab : tabs_)
            if (tab->isPressed())
                latched << tab->objectName();
        QSaveFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/page"));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write((stack_->currentWidget()->objectName() + QLatin1Char(' ') + latched.join(QLatin1Char(','))).toUtf8());
        file.commit();
    }

    QStackedWidget *stack_ = nullptr;
    QList<ShapedButton *> tabs_;
};

// Runs the commands of standard input on the main window.
class CommandReader : public QObject {
public:
    CommandReader(RKRaidMgrDlg &window, StateWriter &writer)
        : QObject(&window), window_(window), writer_(writer), notifier_(STDIN_FILENO, QSocketNotifier::Read, this)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, &CommandReader::readCommands);
    }

private:
    void readCommands()
    {
        char chunk[256];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            notifier_.setEnabled(false);
            return;
        }
        pending_.append(chunk, n);
        qsizetype end;
        while ((end = pending_.indexOf('\n')) >= 0) {
            const QByteArray line = pending_.left(end).trimmed();
            pending_.remove(0, end + 1);
            run(line);
        }
    }

    void run(const QByteArray &line)
    {
        if (line.startsWith("click ")) {
            auto *button = window_.findChild<QAbstractButton *>(QString::fromLatin1(line.mid(6)));
            if (!button)
                return;
            button->click();
        } else if (line == "tray") {
            trayUp.store(true);
        } else if (line == "state") {
            writer_.write();
        } else if (line != "ping") {
            return;
        }
        QFile replies(QCoreApplication::applicationDirPath() + QStringLiteral("/replies"));
        if (replies.open(QIODevice::Append))
            replies.write("done " + line + "\n");
    }

    RKRaidMgrDlg &window_;
    StateWriter &writer_;
    QSocketNotifier notifier_;
    QByteArray pending_;
};

// Answers every message box, noting what it said.
class BoxAnswerer : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show) {
            QSaveFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/box"));
            if (file.open(QIODevice::WriteOnly)) {
                file.write((box->windowTitle() + QLatin1Char('|') + box->text()).toUtf8());
                file.commit();
            }
            QMetaObject::invokeMethod(box, [box] { box->done(0); }, Qt::QueuedConnection);
        }
        return false;
    }
};

void answerMessageBoxes()
{
    auto *answerer = new BoxAnswerer;
    answerer->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(answerer);
}
Q_COREAPP_STARTUP_FUNCTION(answerMessageBoxes)

}  // namespace

int main(int argc, char **argv)
{
    const QByteArray tray = qgetenv("PROBE_TRAY");
    if (tray == "1" || tray == "later") {
        trayUp.store(tray == "1");
        SetTaskbarProbe(trayPresent);
    }
    StartupOptions options;
    options.monitor.run = qgetenv("PROBE_MONITOR") != "off";
    bool timed = false;
    const int cycle = qEnvironmentVariableIntValue("PROBE_CYCLE_MS", &timed);
    if (timed)
        options.monitor.timings.cycle = cycle;
    if (qgetenv("PROBE_SCAN_USES_QT") == "1")
        options.beforeScan = [] { QObject onTheScanThread; };
    options.windowReady = [](RKRaidMgrDlg &window) {
        QSaveFile mainThread(QCoreApplication::applicationDirPath() + QStringLiteral("/mainthread"));
        if (mainThread.open(QIODevice::WriteOnly)) {
            QAbstractEventDispatcher *woken = QCoreApplication::eventDispatcher();
            mainThread.write(woken && woken == QThread::currentThread()->eventDispatcher() ? "1" : "0");
            mainThread.commit();
        }
        auto *writer = new StateWriter(window);
        writer->setParent(&window);
        writer->write();
        new CommandReader(window, *writer);  // the window owns it
        new PageReporter(window);
    };
    return RunDuovaultSetup(argc, argv, options);
}
