// Renders the configuration page on rigs in each mode, and the password
// dialog, to PNG files for looking at them:
//     config_page_screens OUTDIR
// Run it on a real display (xvfb-run) to see the page as the user does. The
// page sits on the main window's background where the main window puts it.

#include "configtest.h"

#include <QBitmap>
#include <QDir>
#include <QPalette>
#include <QStackedWidget>

#include <cstdio>

namespace {

QString outDir;

void save(QWidget *widget, const QString &name)
{
    QApplication::processEvents();
    QTest::qWait(50);
    const QString path = outDir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!widget->grab().save(path))
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}

// The main window's background with the page where the page stack sits.
struct Host {
    Host(unsigned char controller = 0)
    {
        const QPixmap back(QStringLiteral(":/Images/RaidGUI.bmp"));
        QPalette colours = window.palette();
        colours.setBrush(QPalette::All, window.backgroundRole(), QBrush(back));
        window.setPalette(colours);
        window.resize(back.size());
        stack = new QStackedWidget(&window);
        page = new PageProbe(background, controller, nullptr);
        stack->addWidget(page);
        stack->setGeometry(QRect(QPoint(136, 60), background.size()));
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            std::fprintf(stderr, "the window was not shown\n");
    }

    QPixmap background = pageBackground();
    QWidget window;
    QStackedWidget *stack = nullptr;
    PageProbe *page = nullptr;
};

void pageShots()
{
    {
        Host host;
        save(&host.window, QStringLiteral("page-no-controller"));
    }
    {
        RigService service;
        service.use("free-pair");
        Host host;
        save(&host.window, QStringLiteral("page-free-pair"));
        const char *modes[] = {"performance", "safe", "big"};
        for (int id = 1; id <= 3; ++id) {
            host.page->clickMode(id);
            save(&host.window, QStringLiteral("page-free-pair-preview-%1").arg(QLatin1String(modes[id - 1])));
        }
    }
    {
        RigService service;
        service.use("safe-pair");
        Host host;
        save(&host.window, QStringLiteral("page-safe-pair"));
        host.page->clickMode(4);
        save(&host.window, QStringLiteral("page-safe-pair-preview-normal"));
    }
    {
        RigService service;
        service.use("two-controllers");
        Host host(1);
        save(&host.window, QStringLiteral("page-two-controllers"));
    }
}

// Applies `mode` on the page's shown controller, answering Yes (and Ok to a
// warning), and waits for the thread.
void applyMode(PageProbe *page, int mode)
{
    ModalScript script;
    script.answer(QMessageBox::Yes);
    script.answer(QMessageBox::Ok);
    page->clickMode(mode);
    page->applyButton->click();
    page->waitForThread();
}

// The wait after an Apply and its edges.
void waitShots()
{
    {
        // Big on the free pair: shown at once, every control off until the
        // service has it; past the bound, the controls come back over it.
        RigService service;
        service.use("free-pair");
        Host host;
        applyMode(host.page, 3);
        save(&host.window, QStringLiteral("wait-big-waiting"));
        host.page->refreshWait.start(1);
        QTest::qWait(50);
        save(&host.window, QStringLiteral("wait-big-past-the-bound"));
    }
    {
        // Normal on the first of two controllers; the second shown meanwhile.
        RigService service;
        service.use("two-controllers");
        Host host;
        applyMode(host.page, 4);
        host.page->controllerCombo->setCurrentIndex(1);
        save(&host.window, QStringLiteral("wait-other-controller-shown"));
    }
    {
        // A password set elsewhere: the refusal, then the mirror as it is.
        RigService service;
        service.use("safe-pair");
        Host host;
        setVolumePassword(*service.rig, 0, 0, "s3cret");
        applyMode(host.page, 4);
        save(&host.window, QStringLiteral("wait-after-a-refusal"));
    }
    {
        // Both disks unplugged during the wait: the rescan finds nothing.
        RigService service;
        service.use("free-pair");
        Host host;
        applyMode(host.page, 3);
        service.rig->unplug(0, 0);
        service.rig->unplug(0, 1);
        service.rescan();
        host.page->slotRefreshGUIData(true);
        save(&host.window, QStringLiteral("wait-controller-lost"));
    }
}

void dialogShots()
{
    QWidget parent;
    const struct {
        int mode, raids;
        bool noOld;
        const char *name;
    } dialogs[] = {{1, 1, false, "dialog-ask-one"},
                   {1, 2, false, "dialog-ask-two"},
                   {2, 1, false, "dialog-change"},
                   {2, 1, true, "dialog-change-no-old"}};
    for (const auto &d : dialogs) {
        SetupDialog dialog(d.mode, d.raids, d.noOld, &parent);
        dialog.show();
        if (!QTest::qWaitForWindowExposed(&dialog))
            std::fprintf(stderr, "the dialog was not shown\n");
        const auto fields = ModalScript::fields(&dialog);
        if (fields.size() > 1)
            typeText(fields[1], QStringLiteral("abc"));
        save(&dialog, QString::fromLatin1(d.name));
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    pageShots();
    waitShots();
    dialogShots();
    return 0;
}
