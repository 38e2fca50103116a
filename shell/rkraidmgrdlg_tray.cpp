// The main window's tray icon and menu, showing and hiding the window, and
// the about box.
#include "rkraidmgrdlg.h"

#include "messagewindow.h"
#include "taskbar.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>

namespace {

const QString kTitle = QStringLiteral("Duovault");

const char *const kTrayIcons[] = {
    ":/Images/port_ready.png",  ":/Images/port01_error.png", ":/Images/port0_error.png",
    ":/Images/port1_error.png", ":/Images/rebuild.png",      ":/Images/port_disable.png",
};

QString aboutText()
{
    return QStringLiteral("<b>%1</b><br>Version %2<br><br>Watches the PXR58N two-port SATA RAID "
                          "controllers of this computer, shows their RAID volumes and disks, and "
                          "switches their setup.")
        .arg(kTitle, QStringLiteral(DUOVAULT_VERSION));
}

}  // namespace

int RKRaidMgrDlg::healthOfController(int c) const
{
    if (c < 0 || c >= kMaxControllers)
        return HEALTH_NOTHING;
    return raidApi.raidHealthState(&controllerBlocks[c].info);
}

QPoint RKRaidMgrDlg::popupPosition() const
{
    const QPoint p = pos();
    const QSize size = skinImages[0]->size();
    return {p.x() < 0 ? 0 : p.x() + (size.width() - 381) / 2, p.y() < 0 ? 0 : p.y() + (size.height() - 343) / 2};
}

void RKRaidMgrDlg::setTrayIconState(unsigned state)
{
    if (!trayIcon)
        return;
    trayState = static_cast<int>(state);
    const char *path = state < std::size(kTrayIcons) ? kTrayIcons[state] : kTrayIcons[HEALTH_GOOD];
    trayIcon->setIcon(QIcon(QLatin1String(path)));
}

void RKRaidMgrDlg::createTrayIcon(int state)
{
    if (trayIcon)
        return;
    aboutAction = new QAction(QIcon(QStringLiteral(":/Images/tray_about.png")), tr("&About %1").arg(kTitle), this);
    connect(aboutAction, &QAction::triggered, this, &RKRaidMgrDlg::slotShowAboutDlg);
    openAction = new QAction(QIcon(QStringLiteral(":/Images/tray_show.png")), tr("&Open window"), this);
    connect(openAction, &QAction::triggered, this, &RKRaidMgrDlg::slotTrayIconShowWnd);
    closeAction = new QAction(QIcon(QStringLiteral(":/Images/tray_close.png")), tr("&Close window"), this);
    connect(closeAction, &QAction::triggered, this, &RKRaidMgrDlg::slotTrayIconHideWnd);
    quitAction = new QAction(QIcon(QStringLiteral(":/Images/Exit.png")), tr("&Quit"), this);
    connect(quitAction, &QAction::triggered, qApp, &QCoreApplication::quit);

    trayMenu = new QMenu(this);
    trayMenu->setObjectName(QStringLiteral("trayMenu"));
    trayMenu->addAction(aboutAction);
    trayMenu->addAction(openAction);
    trayMenu->addAction(closeAction);
    trayMenu->addSeparator();
    trayMenu->addAction(quitAction);

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setObjectName(QStringLiteral("trayIcon"));
    trayIcon->setContextMenu(trayMenu);
    setTrayIconState(static_cast<unsigned>(state));
    trayIcon->setToolTip(kTitle);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &RKRaidMgrDlg::slotHandleTrayEvent);
}

// The monitor tells of a tray once it finds one, whether the program
// started hidden or shown; an icon made before (at construction, or by the
// close button) stays the only one.
void RKRaidMgrDlg::slotCreateSystemTrayIcon()
{
    if (trayIcon || !IsTaskbarPresent())
        return;
    makeTrayIcon();
}

void RKRaidMgrDlg::slotShowWithoutTray()
{
    if (trayIcon)
        return;
    if (IsTaskbarPresent())
        makeTrayIcon();
    else if (!isVisible())
        setVisible(true);
}

void RKRaidMgrDlg::makeTrayIcon()
{
    QByteArray key(6, '\0');
    raidApi.normalizeSelection(key);
    const int state = raidApi.controllerPresent() ? healthOfController(static_cast<unsigned char>(key[1]))
                                                  : HEALTH_NOTHING;
    createTrayIcon(state);
    trayIcon->show();
    // The menu's entries match the window from the start (a second start
    // may have shown the window before the icon existed).
    matchTrayMenu(isVisible());
}

void RKRaidMgrDlg::matchTrayMenu(bool windowVisible)
{
    if (!trayMenu)
        return;
    closeAction->setEnabled(windowVisible);
    openAction->setEnabled(!windowVisible);
    trayMenu->setDefaultAction(windowVisible ? closeAction : openAction);
}

void RKRaidMgrDlg::slotShowAboutDlg()
{
    if (aboutWindow) {
        aboutWindow->setOpen(true);
        if (aboutWindow->isVisible())
            aboutWindow->raise();
        else
            aboutWindow->show();
        return;
    }
    aboutWindow = new MessageWindow(aboutText(), MessageWindow::About, this, true, true);
    aboutWindow->setObjectName(QStringLiteral("aboutWindow"));
    aboutWindow->move(popupPosition());
    aboutWindow->show();
}

void RKRaidMgrDlg::slotTrayIconHideWnd()
{
    setVisible(false);
    if (aboutWindow && aboutWindow->isWindow() && aboutWindow->isOpen() && aboutWindow->isVisible())
        aboutWindow->hide();
}

// Brings the window to the front at its own size: a maximised frameless
// window of fixed size would fill the screen. An open about box comes along
// and stays above the window, where the user left it.
void RKRaidMgrDlg::slotTrayIconShowWnd()
{
    if (isMinimized())
        showNormal();
    else if (!isVisible())
        setVisible(true);
    raise();
    activateWindow();
    if (aboutWindow && aboutWindow->isWindow() && aboutWindow->isOpen()) {
        if (aboutWindow->isHidden())
            aboutWindow->show();
        aboutWindow->raise();
    }
}

void RKRaidMgrDlg::slotHandleTrayEvent(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    if (isVisible())
        slotTrayIconHideWnd();
    else
        slotTrayIconShowWnd();
}
