// The program's main window: a frameless window drawn from the skin, with
// three page tabs, the pages, the tray icon and its menu, the about box, and
// the handling of what the monitor thread learns about the controllers.
#pragma once

#include "crkraidapi.h"
#include "statemonitorthread.h"
#include "windowdrag.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>

class ConfigurationPage;
class EventLogPage;
class MessageWindow;
class QAction;
class QLabel;
class QMenu;
class QPixmap;
class QStackedWidget;
class RaidDiskPage;
class ShapedButton;
class SkinButton;

class RKRaidMgrDlg : public QWidget
{
    Q_OBJECT

public:
    static constexpr int SkinImageCount = 22;

    // How the constructor starts the monitor thread: with these timings, or
    // not at all (tests then drive the monitor's cycles themselves, and a
    // hidden start's look for a tray, slotShowWithoutTray, too).
    struct MonitorStart {
        bool run = true;
        StateMonitorThread::Timings timings;
    };

    explicit RKRaidMgrDlg(QWidget *parent = nullptr);
    RKRaidMgrDlg(QWidget *parent, const MonitorStart &start);
    ~RKRaidMgrDlg() override;

    // Shows or hides the window; with a tray menu, its Open and Close entries
    // follow the window's state.
    void setVisible(bool visible) override;

    StateMonitorThread &monitor() { return monitorThread; }
    QByteArray selection() const { return currentSelection; }
    // The tray icon (null until made) and the state it shows (-1 before).
    QSystemTrayIcon *systemTrayIcon() const { return trayIcon; }
    int trayIconState() const { return trayState; }

signals:
    void InfoChanged(bool bNeedDefaultController);
    void RebuildDataChanged(unsigned char nController, unsigned char nRaidPort, RAID_PORT *raidPortInfo);
    void CurrentControllerUnplugged(QByteArray currentItem);

public slots:
    void slotShowAboutDlg();
    void slotTrayIconShowWnd();
    void slotTrayIconHideWnd();
    void slotShowRaidDiskPage();
    void slotShowEventLogPage();
    void slotShowConfigRaidPage();
    void slotCheckButtonPressed(int nPressedTabButtonID);
    void slotUpdateSelectedInfo(QByteArray listCurrentItem);
    void slotUpdateControllerState(bool bUpdate, PXR58N_EVENTINFO *event, int nCount);
    void slotUpdateRebuildingProgress(unsigned char nController, unsigned char nRaidPort);
    void slotHandleTrayEvent(QSystemTrayIcon::ActivationReason reason);
    void slotCreateSystemTrayIcon();
    // A hidden start's look for a tray, when the monitor's first cycle is
    // due: with a tray on the desktop, the icon (unless made already); without
    // one, the window is shown, as a start without "min" shows it there.
    void slotShowWithoutTray();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void initImagePaths();
    void buildInformationPage(unsigned char controller, unsigned char raid);
    // Makes the configuration and event log pages unless they are made.
    void ensurePages();
    void slotCloseClicked();
    void setTrayIconState(unsigned state);
    void createTrayIcon(int state);
    // Makes the tray icon with the state of the default selection's
    // controller, shows it, and sets its menu to the window's state.
    void makeTrayIcon();
    // The tray menu's Open and Close entries, and its default one, for a
    // window shown (true) or hidden; nothing without a menu.
    void matchTrayMenu(bool windowVisible);
    // The tray state of controller `c` of the main window's table: its
    // health, or 5 when there is no such controller.
    int healthOfController(int c) const;
    // Where a pop-up of the main window goes.
    QPoint popupPosition() const;
    void reportControllerEvent(int code, unsigned char controllerIndex, unsigned char raidOrArea,
                               unsigned char port);
    // Whether a rescan made during a configuration that found fewer than the
    // window's `held` controllers (`found` of them, made by `scan`) may be the
    // renumbering the configuration causes, which the window does not show.
    bool mayBeRenumbering(const CONTROLLER_BLOCK *held, int heldCount, const CONTROLLER_BLOCK *found,
                          int foundCount, const ScanMark &scan) const;

    SkinButton *minimizeButton = nullptr;
    SkinButton *closeButton = nullptr;
    SkinButton *aboutButton = nullptr;
    ShapedButton *raidInfoTab = nullptr;
    ShapedButton *eventLogTab = nullptr;
    ShapedButton *configTab = nullptr;
    QStackedWidget *pageStack = nullptr;
    RaidDiskPage *raidDiskPage = nullptr;
    EventLogPage *eventLogPage = nullptr;
    ConfigurationPage *configurationPage = nullptr;
    QLabel *titleLabel = nullptr;
    std::unique_ptr<QPixmap> skinImages[SkinImageCount];  // entries 1 and 21 (the masks) are QBitmaps
    QString skinImagePaths[SkinImageCount];
    int pressedTabId = 10;
    int controllerCount = 0;
    int previousControllerCount = 0;
    CONTROLLER_BLOCK controllerBlocks[kMaxControllers];
    CONTROLLER_BLOCK previousControllerBlocks[kMaxControllers];
    WindowDrag drag;
    QAction *openAction = nullptr;
    QAction *closeAction = nullptr;
    QAction *aboutAction = nullptr;
    QAction *quitAction = nullptr;
    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayMenu = nullptr;
    MessageWindow *aboutWindow = nullptr;
    StateMonitorThread monitorThread;
    ValidateAPThread validateThread;
    QByteArray currentSelection;
    int trayState = -1;
};
