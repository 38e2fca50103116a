// DuovaultSetup's start-up with a window that reports its state: whenever
// the main window is shown or hidden, and once it is ready, the file "state"
// beside the program says "visible=V tray=T present=P" (V 1 or 0, T the tray
// state or -1 without an icon, P the service's flag of controllers present).
//
// PROBE_TRAY=1 makes a system tray available; PROBE_MONITOR=off keeps the
// monitor from starting.
//
// A message box is answered at once, and the file "box" beside the program
// says what it showed: "TITLE|TEXT".
#include "crkraidapi.h"
#include "startup.h"
#include "taskbar.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QSaveFile>

namespace {

bool trayPresent()
{
    return true;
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
    if (qgetenv("PROBE_TRAY") == "1")
        SetTaskbarProbe(trayPresent);
    StartupOptions options;
    options.monitor.run = qgetenv("PROBE_MONITOR") != "off";
    options.windowReady = [](RKRaidMgrDlg &window) {
        auto *writer = new StateWriter(window);
        writer->setParent(&window);
        writer->write();
    };
    return RunDuovaultSetup(argc, argv, options);
}
