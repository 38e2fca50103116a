// The about box on a real X display: it stays above the main window when the
// window is hidden and shown again, or brought forward while the box is open.
// The X server's stacking order is the test: a private Xvfb runs it (no
// window manager, so no other client restacks anything).
#include "patience.h"
#include "shelltest.h"

#include "taskbar.h"

#include <QGuiApplication>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace shelltest;

namespace {

// No tray: the window is hidden and shown by the same calls that the tray
// menu makes, and no tray icon talks to the desktop bus.
bool noTray()
{
    return false;
}

xcb_connection_t *connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The position of `window` among the root window's children, bottom first;
// -1 when it is not one of them.
int stackingIndex(const QWidget *window)
{
    xcb_connection_t *c = connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree)
        return -1;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    int index = -1;
    for (int i = 0; i < count; ++i)
        if (children[i] == static_cast<xcb_window_t>(window->winId()))
            index = i;
    std::free(tree);
    return index;
}

// Lets Qt send what it has queued; the query that follows is a round trip,
// so the server has carried it out before it answers.
void settle()
{
    QCoreApplication::processEvents();
    xcb_flush(connection());
}

bool aboveMainWindow(const QWidget *about, const QWidget *main)
{
    settle();
    const int a = stackingIndex(about);
    const int m = stackingIndex(main);
    return a >= 0 && m >= 0 && a > m;
}

}  // namespace

class AboutStackingTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        tempDir = std::make_unique<QTemporaryDir>();
        SetTaskbarProbe(noTray);
        resetService(tempDir->path());
    }
    void cleanup() { SetTaskbarProbe(nullptr); }

    void aboutBoxStaysAboveTheWindow_data()
    {
        QTest::addColumn<bool>("hideFirst");
        QTest::newRow("hidden and shown again") << true;
        QTest::newRow("shown again while on the screen") << false;
    }

    void aboutBoxStaysAboveTheWindow()
    {
        QFETCH(bool, hideFirst);
        auto w = quietWindow();
        w->show();
        AWAIT_EXPOSED(w.get());
        w->slotShowAboutDlg();
        auto *about = w->findChild<MessageWindow *>("aboutWindow");
        QVERIFY(about);
        AWAIT_EXPOSED(about);
        QVERIFY(aboveMainWindow(about, w.get()));

        if (hideFirst) {
            w->slotTrayIconHideWnd();
            QVERIFY(!about->isVisible());
        } else {
            w->raise();  // the user brought the main window forward
            QVERIFY(!aboveMainWindow(about, w.get()));
        }
        w->slotTrayIconShowWnd();
        QVERIFY(about->isVisible());
        QVERIFY(aboveMainWindow(about, w.get()));
        QCOMPARE(about->parentWidget(), w.get());
    }

private:
    std::unique_ptr<QTemporaryDir> tempDir;
};

QTEST_MAIN(AboutStackingTest)
#include "tst_aboutstacking.moc"
