// The main window: construction, tabs, pages, the window drag and the
// selection. The tray and the about box are in rkraidmgrdlg_tray.cpp, the
// controller events in rkraidmgrdlg_events.cpp.
#include "rkraidmgrdlg.h"

#include "eventlogpage.h"
#include "configurationpage.h"
#include "instance.h"
#include "raiddiskpage.h"
#include "shapedbutton.h"
#include "skinbutton.h"
#include "skinpixmaps.h"
#include "taskbar.h"

#include <QApplication>
#include <QBitmap>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTimer>

#include <cstring>

namespace {

constexpr int kSelectionKeySize = 6;

enum SkinImage {
    Background = 0,
    Mask = 1,
    PageBackground = 2,
    AboutNormal = 3,
    MinimizeNormal = 6,
    CloseNormal = 9,
    RaidInfoTabNormal = 12,
    EventTabNormal = 15,
    ConfigTabNormal = 18,
    TabMask = 21,
};

enum TabId { RaidInfoTabId = 10, ConfigTabId = 11, EventLogTabId = 12 };

const QString kTitle = QStringLiteral("Duovault");

}  // namespace

RKRaidMgrDlg::RKRaidMgrDlg(QWidget *parent) : RKRaidMgrDlg(parent, MonitorStart{}) {}

RKRaidMgrDlg::RKRaidMgrDlg(QWidget *parent, const MonitorStart &start)
    : QWidget(parent, Qt::FramelessWindowHint), monitorThread(nullptr), validateThread(nullptr)
{
    // The controller table.
    if (raidApi.controllerPresent()) {
        controllerCount = raidApi.copyBlocks(controllerBlocks);
    } else {
        std::memset(controllerBlocks, 0, sizeof controllerBlocks);
        controllerCount = 0;
    }
    std::memset(previousControllerBlocks, 0, sizeof previousControllerBlocks);

    // The default selection.
    QByteArray key(kSelectionKeySize, '\0');
    raidApi.normalizeSelection(key);
    currentSelection = key;
    const auto defaultController = static_cast<unsigned char>(currentSelection[1]);
    const auto defaultRaid = static_cast<unsigned char>(currentSelection[2]);

    // The skin.
    initImagePaths();
    for (int i = 0; i < SkinImageCount; ++i) {
        skinImages[i] = i == TabMask || i == Mask ? std::make_unique<QBitmap>(skin::maskBitmap(skinImagePaths[i]))
                                                  : std::make_unique<QPixmap>(skin::pixmap(skinImagePaths[i]));
    }
    skin::dressWindow(this, *skinImages[Background], skinImagePaths[Mask]);
    setWindowTitle(kTitle);
    setWindowIcon(QIcon(skin::pixmap(QStringLiteral(":/Images/Raidlogo.png"))));

    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    const QPixmap title = skin::pixmap(QStringLiteral(":/Images/RaidAPTitle.bmp"));
    titleLabel->setPixmap(title);
    titleLabel->setGeometry(QRect(QPoint(200, 0), title.size()));
    titleLabel->show();

    // The caption buttons.
    minimizeButton = new SkinButton(this);
    closeButton = new SkinButton(this);
    aboutButton = new SkinButton(this);
    const struct {
        SkinButton *button;
        int firstImage;
        int x;
        const char *name;
    } captionButtons[] = {
        {minimizeButton, MinimizeNormal, 651, "minimizeButton"},
        {closeButton, CloseNormal, 682, "closeButton"},
        {aboutButton, AboutNormal, 716, "aboutButton"},
    };
    for (const auto &b : captionButtons) {
        b.button->setObjectName(QLatin1String(b.name));
        b.button->setImages(skinImages[b.firstImage].get(), skinImages[b.firstImage + 1].get(),
                            skinImages[b.firstImage + 2].get());
        b.button->setGeometry(QRect(QPoint(b.x, 0), skinImages[b.firstImage]->size()));
        b.button->show();
    }
    minimizeButton->setToolTip(tr("Minimize window"));
    closeButton->setToolTip(tr("Close window"));
    aboutButton->setToolTip(tr("About %1 ...").arg(kTitle));

    connect(minimizeButton, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(closeButton, &QAbstractButton::clicked, this, &RKRaidMgrDlg::slotCloseClicked);
    connect(aboutButton, &QAbstractButton::clicked, this, &RKRaidMgrDlg::slotShowAboutDlg);

    // The tabs.
    auto *tabMask = static_cast<QBitmap *>(skinImages[TabMask].get());
    auto makeTab = [&](int firstImage, int id, const char *name) {
        auto *tab = new ShapedButton(skinImages[firstImage].get(), skinImages[firstImage + 1].get(),
                                     skinImages[firstImage + 2].get(), tabMask, id, this);
        tab->setObjectName(QLatin1String(name));
        return tab;
    };
    raidInfoTab = makeTab(RaidInfoTabNormal, RaidInfoTabId, "raidInfoTab");
    eventLogTab = makeTab(EventTabNormal, EventLogTabId, "eventLogTab");
    configTab = makeTab(ConfigTabNormal, ConfigTabId, "configTab");
    const struct {
        ShapedButton *tab;
        int firstImage;
        int y;
    } tabs[] = {{raidInfoTab, RaidInfoTabNormal, 90}, {configTab, ConfigTabNormal, 156}, {eventLogTab, EventTabNormal, 222}};
    for (const auto &t : tabs) {
        t.tab->setGeometry(QRect(QPoint(33, t.y), skinImages[t.firstImage]->size()));
        t.tab->show();
    }
    raidInfoTab->setToolTip(QStringLiteral("%1 information").arg(kTitle));
    configTab->setToolTip(QStringLiteral("%1 configuration...").arg(kTitle));
    eventLogTab->setToolTip(tr("Event log viewer"));

    connect(raidInfoTab, &QAbstractButton::clicked, this, &RKRaidMgrDlg::slotShowRaidDiskPage);
    connect(configTab, &QAbstractButton::clicked, this, &RKRaidMgrDlg::slotShowConfigRaidPage);
    connect(eventLogTab, &QAbstractButton::clicked, this, &RKRaidMgrDlg::slotShowEventLogPage);
    for (ShapedButton *tab : {raidInfoTab, configTab, eventLogTab})
        connect(tab, &ShapedButton::buttonPressed, this, &RKRaidMgrDlg::slotCheckButtonPressed);

    // The pages.
    pageStack = new QStackedWidget(this);
    pageStack->setObjectName(QStringLiteral("pageStack"));
    buildInformationPage(defaultController, defaultRaid);
    pageStack->setGeometry(QRect(QPoint(136, 60), skinImages[PageBackground]->size()));
    // A hidden start has no first paint to wait for (see paintEvent).
    if (!raidApi.showWindow())
        ensurePages();
    slotShowRaidDiskPage();
    pressedTabId = RaidInfoTabId;
    raidInfoTab->setPressed(true);
    pageStack->show();

    // The tray icon: now on a shown start when the desktop has a tray; else
    // when the monitor finds one (a hidden start, or a tray that comes later).
    if (raidApi.showWindow() && IsTaskbarPresent())
        makeTrayIcon();
    connect(&monitorThread, &StateMonitorThread::createSystemTrayIcon, this, &RKRaidMgrDlg::slotCreateSystemTrayIcon);
    // A hidden start waits for a tray as long as the monitor's first look at
    // it (a start at login may come before the desktop's tray), then shows
    // the window if there is still none: hidden without an icon, it could
    // only be shown by a second start.
    if (!raidApi.showWindow() && start.run)
        QTimer::singleShot(start.timings.cycle, this, &RKRaidMgrDlg::slotShowWithoutTray);

    connect(&monitorThread, &StateMonitorThread::controllerStateChanged, this,
            &RKRaidMgrDlg::slotUpdateControllerState);
    connect(&monitorThread, &StateMonitorThread::RebuildProgressChanged, this,
            &RKRaidMgrDlg::slotUpdateRebuildingProgress);
    monitorThread.setTimings(start.timings);
    if (start.run)
        monitorThread.start(QThread::InheritPriority);
}

RKRaidMgrDlg::~RKRaidMgrDlg()
{
    // The monitor goes first: a new copy of the program may start as soon as
    // the instance lock is free, and must not find this one still polling.
    monitorThread.stop();
    validateThread.stop();
    // News the monitor sent before it stopped is still reported (and the
    // arrays it handed over are released).
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    CloseInstanceMutex();
}

// The pages, in the order of their indexes in the stack: information (0),
// configuration (1), event log (2), and their connections. The window comes
// up with the information page; the other two are made after its first
// paint, or at once when something needs them before (ensurePages).
void RKRaidMgrDlg::buildInformationPage(unsigned char controller, unsigned char raid)
{
    raidDiskPage = new RaidDiskPage(*skinImages[PageBackground], controller, raid, nullptr);
    raidDiskPage->setObjectName(QStringLiteral("raidDiskPage"));
    pageStack->addWidget(raidDiskPage);
    connect(raidDiskPage, &RaidDiskPage::SelectedTreeItemChanged, this, &RKRaidMgrDlg::slotUpdateSelectedInfo);
    connect(this, &RKRaidMgrDlg::CurrentControllerUnplugged, raidDiskPage, &RaidDiskPage::slotUpdateSelectedInfo);
    connect(this, &RKRaidMgrDlg::InfoChanged, raidDiskPage, &RaidDiskPage::slotRefreshGUIData);
    connect(this, &RKRaidMgrDlg::RebuildDataChanged, raidDiskPage, &RaidDiskPage::slotUpdateRebuildProgress);
}

void RKRaidMgrDlg::ensurePages()
{
    if (configurationPage)
        return;
    const QPixmap &background = *skinImages[PageBackground];
    // The selection the information page and the window keep now.
    configurationPage = new ConfigurationPage(background, static_cast<unsigned char>(currentSelection[1]), nullptr);
    configurationPage->setObjectName(QStringLiteral("configurationPage"));
    eventLogPage = new EventLogPage(background, nullptr);
    eventLogPage->setObjectName(QStringLiteral("eventLogPage"));
    pageStack->addWidget(configurationPage);
    pageStack->addWidget(eventLogPage);

    connect(raidDiskPage, &RaidDiskPage::SelectedTreeItemChanged, configurationPage,
            &ConfigurationPage::slotUpdateSelectedInfo);
    connect(configurationPage, &ConfigurationPage::ControllerChanged, this, &RKRaidMgrDlg::slotUpdateSelectedInfo);
    connect(configurationPage, &ConfigurationPage::ControllerChanged, raidDiskPage,
            &RaidDiskPage::slotUpdateSelectedInfo);
    connect(this, &RKRaidMgrDlg::CurrentControllerUnplugged, configurationPage,
            &ConfigurationPage::slotUpdateSelectedInfo);
    connect(this, &RKRaidMgrDlg::InfoChanged, configurationPage, &ConfigurationPage::slotRefreshGUIData);
    connect(this, &RKRaidMgrDlg::InfoChanged, eventLogPage, &EventLogPage::slotRefreshGUIData);
}

void RKRaidMgrDlg::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // The rest of the pages once the first picture is on the screen.
    if (!configurationPage)
        QTimer::singleShot(0, this, &RKRaidMgrDlg::ensurePages);
}

void RKRaidMgrDlg::initImagePaths()
{
    static const char *const names[SkinImageCount] = {
        "RaidGUI.bmp",       "RaidGUI_mask.bmp",    "subpage_bg.bmp",      "about_normal.bmp",
        "about_click.bmp",   "about_rollover.bmp",  "mini_normal.bmp",     "mini_click.bmp",
        "mini_rollover.bmp", "close_normal.bmp",    "close_click.bmp",     "close_rollover.bmp",
        "RaidST_normal.bmp", "RaidST_click.bmp",    "RaidST_rollover.bmp", "Event_normal.bmp",
        "Event_click.bmp",   "Event_rollover.bmp",  "Config_normal.bmp",   "Config_click.bmp",
        "Config_rollover.bmp", "TabButton_mask.bmp",
    };
    for (int i = 0; i < SkinImageCount; ++i)
        skinImagePaths[i] = QStringLiteral(":/Images/") + QLatin1String(names[i]);
}

void RKRaidMgrDlg::setVisible(bool visible)
{
    matchTrayMenu(visible);
    QWidget::setVisible(visible);
}

// The close button hides the window into the tray icon, and otherwise ends
// the program: a hidden window without an icon could only be shown again by
// a second start. A tray that is there without the icon yet (the monitor
// tells of it at its next cycle) gets the icon now. It looks when it is
// clicked: a tray may come or go while the program runs.
void RKRaidMgrDlg::slotCloseClicked()
{
    if (!IsTaskbarPresent()) {
        QApplication::quit();
        return;
    }
    if (!trayIcon)
        makeTrayIcon();
    slotTrayIconHideWnd();
}

void RKRaidMgrDlg::slotShowRaidDiskPage()
{
    pageStack->setCurrentIndex(0);
    if (raidInfoTab->hasFocus())
        raidInfoTab->clearFocus();
}

void RKRaidMgrDlg::slotShowConfigRaidPage()
{
    ensurePages();
    pageStack->setCurrentIndex(1);
    if (configTab->hasFocus())
        configTab->clearFocus();
}

void RKRaidMgrDlg::slotShowEventLogPage()
{
    ensurePages();
    pageStack->setCurrentIndex(2);
    if (eventLogTab->hasFocus())
        eventLogTab->clearFocus();
}

void RKRaidMgrDlg::slotCheckButtonPressed(int nPressedTabButtonID)
{
    if (nPressedTabButtonID == pressedTabId)
        return;
    const int previous = pressedTabId;
    pressedTabId = nPressedTabButtonID;
    for (ShapedButton *tab : {raidInfoTab, eventLogTab, configTab}) {
        if (tab->id() == previous) {
            tab->setPressed(false);
            break;
        }
    }
}

void RKRaidMgrDlg::slotUpdateSelectedInfo(QByteArray listCurrentItem)
{
    QByteArray key = currentSelection;
    key.resize(kSelectionKeySize);
    const int n = static_cast<int>(qMin<qsizetype>(listCurrentItem.size(), kSelectionKeySize));
    std::memcpy(key.data(), listCurrentItem.constData(), static_cast<size_t>(n));
    raidApi.normalizeSelection(key);
    currentSelection = key;
}

void RKRaidMgrDlg::mousePressEvent(QMouseEvent *event)
{
    drag.press(event);
}

void RKRaidMgrDlg::mouseMoveEvent(QMouseEvent *event)
{
    drag.move(this, event);
}

void RKRaidMgrDlg::mouseReleaseEvent(QMouseEvent *)
{
    drag.release();
}
