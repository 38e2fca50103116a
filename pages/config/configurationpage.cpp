// Construction, layout, the controller selector and the refresh of the
// configuration page.
#include "configurationpage.h"

#include "diskchart.h"
#include "events.h"
#include "pagetexts.h"
#include "shapedbutton.h"
#include "skinpixmaps.h"
#include "tables.h"

#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

#include <algorithm>
#include <cstring>

namespace {

const QString kSelectorStyle = QStringLiteral(
    "border: 2px solid white;border-radius: 4px;padding: 2px;color: white;background-color: "
    "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #616161, stop: 0.5 #505050, stop: 0.6 #434343, stop:1 "
    "#656565);");

// Limited to QHeaderView::section so that only the header cells take these colours; the table
// itself gets its own plain background in the constructor.
const QString kHeaderStyle = QStringLiteral(
    "QHeaderView::section {background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #616161, stop: 0.5 "
    "#505050, stop: 0.6 #434343, stop:1 #656565); color: white; border: 1px solid #6c6c6c; font-family: Verdana; "
    "font-size: 8pt;}");

QFont boldFont()
{
    return QFont(QStringLiteral("Verdana"), 9, QFont::Bold, false);
}

QFont smallFont()
{
    return QFont(QStringLiteral("Verdana"), 8, QFont::Normal, false);
}

// The page's rectangles are computed from the background's size, so a small background can give a
// negative width or height. Those become 0: with a page height of 90, `h - 103` is -13 and the box
// gets height 0.
QRect box(int x, int y, int width, int height)
{
    return QRect(x, y, std::max(0, width), std::max(0, height));
}

}  // namespace

// Builds no widgets and loads no images. The destructor still walks the button and image arrays,
// so their entries must start out null.
ConfigurationPage::ConfigurationPage(QWidget *parent)
    : QWidget(parent)
{
}

// Builds the page in an order its helpers depend on: images before anything that measures them,
// then labels, charts and table before the first updateView. Only the address of `background` is
// kept, so the pixmap must live as long as that pointer is used.
ConfigurationPage::ConfigurationPage(const QPixmap &background, unsigned char controller, QWidget *parent)
    : QWidget(parent), background(&background), currentController(controller)
{
    pageWidth = background.width();
    pageHeight = background.height();
    const int w = pageWidth;
    const int h = pageHeight;
    // Half the height left after 75 pixels, shared by the two boxes on the right. With h = 475, q
    // is 200: Information covers y 38 to 213, Status 216 to 440, where the Configure box ends too,
    // and the bottom buttons start at 453. The helpers below repeat this formula and must change
    // with it.
    const int q = (h - 75) / 2;

    if (raidApi.controllerPresent())
        takeServiceCopy();
    // Makes slotControllerChanged ignore selector changes until the table, charts and buttons it
    // would touch exist.
    initializing = 1;

    titleLabel = new QLabel(tr("<h3><font face=Verdana color=blue>%1 Configuration</font></h3>")
                                .arg(QStringLiteral("Duovault")),
                            this);
    titleLabel->setGeometry(35, 8, 300, 24);
    titleLabel->show();

    controllerCombo = new QComboBox(this);
    controllerCombo->setObjectName(QStringLiteral("controllerCombo"));
    connect(controllerCombo, &QComboBox::currentIndexChanged, this, &ConfigurationPage::slotControllerChanged);
    controllerCombo->setGeometry(10, 38, 150, 25);

    controllerLabel = new QLabel(this);
    controllerLabel->setObjectName(QStringLiteral("controllerLabel"));
    controllerLabel->setStyleSheet(kSelectorStyle);
    controllerLabel->setAlignment(Qt::AlignCenter);
    controllerLabel->setFont(boldFont());
    controllerLabel->setGeometry(10, 38, 150, 25);
    showSelector();

    auto *configureBox = new QGroupBox(tr("Configure"), this);
    configureBox->setAlignment(Qt::AlignHCenter);
    configureBox->setGeometry(box(10, 68, 150, h - 103));
    configureBox->show();
    createModeButtons();
    // Mode -1 latches nothing. A real mode would run a preview here, which needs the table, the
    // charts and the Apply, Cancel and Password buttons, all created further down.
    selectDefaultMode(currentController, -1);

    auto *informationBox = new QGroupBox(tr("Information"), this);
    informationBox->setAlignment(Qt::AlignHCenter);
    informationBox->setGeometry(box(175, 38, w - 201, q - 25));
    informationBox->show();
    createInfoLabels();
    showModeInfo(0);

    auto *statusBox = new QGroupBox(tr("Status"), this);
    statusBox->setAlignment(Qt::AlignHCenter);
    statusBox->setGeometry(box(175, q + 16, w - 201, q + 24));
    statusBox->show();
    createDiskCharts();

    setupTable = new QTableWidget(0, 4, this);
    setupTable->setObjectName(QStringLiteral("setupTable"));
    setupTable->verticalHeader()->hide();
    setupTable->setHorizontalHeaderLabels({tr("No."), tr("Mode"), tr("Capacity"), tr("Disk No.")});
    const int widths[4] = {40, 120, 118, 118};
    for (int c = 0; c < 4; ++c)
        setupTable->setColumnWidth(c, widths[c]);
    setupTable->horizontalHeader()->setStyleSheet(kHeaderStyle);
    setupTable->setStyleSheet(QStringLiteral("background-color: #D9D9D9"));
    setupTable->setGeometry(box(180, q + 34, w - 211, 57));
    setupTable->show();

    // The earliest point at which a view can be drawn: updateView writes to the info labels, the
    // charts and the table.
    updateView(true, currentController, -1, false);

    // Only the widths of these two pictures are used: they size the plain push buttons in the
    // bottom row.
    const int wb = images[16]->width();
    const int wl = images[19]->width();
    passwordButton = new QPushButton(tr("&Password"), this);
    passwordButton->setObjectName(QStringLiteral("passwordButton"));
    passwordButton->setFont(boldFont());
    passwordButton->setToolTip(tr("Set the password for the current setup..."));
    connect(passwordButton, &QPushButton::clicked, this, &ConfigurationPage::slotChangePassword);
    // Positions are counted from the right edge and leave 10 pixels between neighbours: Password
    // ends at w - wb - 95, Apply runs from w - wb - 85 to w - 85, and Cancel starts at w - 75.
    passwordButton->setGeometry(w - wb - wl - 95, h - 22, wl, 22);
    passwordButton->show();

    applyButton = new QPushButton(tr("&Apply"), this);
    applyButton->setObjectName(QStringLiteral("applyButton"));
    applyButton->setFont(boldFont());
    applyButton->setToolTip(tr("Apply the specified configuration..."));
    connect(applyButton, &QPushButton::clicked, this, &ConfigurationPage::slotConfigureRaid);
    applyButton->setGeometry(w - wb - 85, h - 22, wb, 22);
    applyButton->show();

    cancelButton = new QPushButton(tr("&Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setFont(boldFont());
    cancelButton->setToolTip(tr("Cancel the specified configuration..."));
    connect(cancelButton, &QPushButton::clicked, this, &ConfigurationPage::slotCancel);
    cancelButton->setGeometry(w - 75, h - 22, wb, 22);
    cancelButton->show();
    resetButtons();

    connect(&configureThread, &ConfigureRaidThread::UpdateFinishForBasicConfigure, this,
            &ConfigurationPage::slotUpdateFinish);
    refreshWait.setSingleShot(true);
    refreshWait.setInterval(kRefreshWaitMs);
    connect(&refreshWait, &QTimer::timeout, this, &ConfigurationPage::applyWaitOver);
    // Built: from now on the user's picks in the selector count, even when
    // no disk bar could be drawn yet (no controller at start).
    initializing = 0;
}

ConfigurationPage::~ConfigurationPage()
{
    // The thread object is a member and is destroyed right after this body; Qt does not allow a
    // QThread to be destroyed while it runs. Closing the page during an Apply therefore blocks
    // until the thread has finished.
    configureThread.wait();
    // The mode buttons draw the images: they go before the images do.
    for (ShapedButton *&button : modeButtons) {
        // Deleting a child widget takes it off the page's child list, so QWidget's own destructor
        // does not delete it again.
        delete button;
        button = nullptr;
    }
    for (QPixmap *image : images)
        delete image;
}

// Renews the page's copy of the controllers and moves the Apply's stage on when the service has
// caught up. The copy overwrites `blocks`, so while the service lags, the record read after the
// commit has to be laid over it again on each call. May end the wait and clear pressedMode, so
// callers read either one only afterwards.
void ConfigurationPage::takeServiceCopy()
{
    // The clamp keeps the loops and index checks that rely on controllerCount inside `blocks`,
    // whatever count comes back.
    controllerCount = std::clamp(raidApi.copyBlocks(blocks, &copiedScan), 0, kMaxControllers);
    const bool afterCommit = applyStage == ApplyStage::AwaitingRefresh || applyStage == ApplyStage::AwaitingRescan;
    if (!afterCommit)
        return;
    // A false answer also proves that the configured controller's number is below controllerCount,
    // which the last branch relies on when it writes into `blocks`.
    if (serviceMovedOn()) {
        if (applyStage == ApplyStage::AwaitingRefresh) {
            // Releases the configuring flag and stops the timer. After the bound, in
            // AwaitingRescan, applyWaitOver has already done this, so only the stage is left to
            // reset.
            endApplyWait();
            // The setup at that number changed, but no listed controller has a disk of the
            // configured one: the list does not show it yet, so another scan is asked for.
            if (!configuredControllerListed())
                raidApi.requestRescan();
        }
        applyStage = ApplyStage::Idle;
    } else if (applyStage == ApplyStage::AwaitingRescan && copiedScan.number != scanAtBound) {
        applyStage = ApplyStage::Idle;  // the rescan has answered: what it found is what is there
    } else {
        // The service has not caught up: the setup to show is the one the
        // controller answered with right after the commit, never the one
        // the Apply was made over.
        blocks[configureThread.controller()].info = configureThread.recordAfter();
    }
}

// Puts the bottom row in its state for the present setup: nothing to apply or cancel, and Password
// only where the shown controller has a volume. Apply and Cancel come back through the mode slots,
// so calling this after a preview would switch them off again.
void ConfigurationPage::resetButtons()
{
    applyButton->setEnabled(false);
    cancelButton->setEnabled(false);
    passwordButton->setEnabled(false);
    // Not while the page shows a setup the service has not caught up with
    // (after the bound): the password change checks against the service.
    const bool aheadOfService =
        applyStage == ApplyStage::AwaitingRescan && currentController == configureThread.controller();
    if (raidApi.controllerPresent() && currentIsValid() && raidApi.listRaids(&shownInfo(), nullptr) > 0 &&
        !aheadOfService)
        passwordButton->setEnabled(true);
}

// Refills the selector without telling slotControllerChanged. If `selected` is not among the
// items, the first one stays chosen, because Qt selects the first item added to an empty box.
void ConfigurationPage::fillControllerCombo(int count, unsigned char selected)
{
    // Qt fires currentIndexChanged for -1, 0 and the chosen item while the
    // box is refilled: the page moves its own selector silently.
    const QSignalBlocker silent(controllerCombo);
    controllerCombo->clear();
    const QIcon icon(skin::pixmap(QStringLiteral(":/Images/Controller.png")));
    for (int i = 0; i < std::min(count, kMaxControllers); ++i) {
        // The text counts from 1, the item's data from 0: "Controller 2" carries 1.
        // slotControllerChanged and slotUpdateSelectedInfo go by the data, not by the text.
        controllerCombo->addItem(icon, tr("Controller %1").arg(i + 1), i);
        if (i == selected)
            controllerCombo->setCurrentIndex(i);
    }
}

// Offers a choice only when there are at least two controllers; otherwise a label takes the same
// place. comboInUse records which of the two is up, for slotUpdateSelectedInfo.
void ConfigurationPage::showSelector()
{
    if (controllerCount >= 2) {
        controllerLabel->hide();
        comboInUse = 1;
        fillControllerCombo(controllerCount, currentController);
        controllerCombo->show();
    } else {
        controllerCombo->hide();
        comboInUse = 0;
        controllerLabel->setText(controllerCount == 0 ? tr("No Controller")
                                                      : tr("Controller %1").arg(currentController + 1));
        controllerLabel->show();
    }
}

// Entry 0 is the mask; after it come groups of three in the order normal, click, rollover,
// starting at 1, 4, 7, 10, 13, 16 and 19. Other methods use these starting numbers directly, so
// inserting or reordering a path means changing them as well.
void ConfigurationPage::loadImagePaths()
{
    static const char *const paths[22] = {
        ":/Images/Raid_mask.bmp",        ":/Images/Raid0_normal.bmp",     ":/Images/Raid0_click.bmp",
        ":/Images/Raid0_rollover.bmp",   ":/Images/Raid1_normal.bmp",     ":/Images/Raid1_click.bmp",
        ":/Images/Raid1_rollover.bmp",   ":/Images/Backup_normal.bmp",    ":/Images/Backup_click.bmp",
        ":/Images/Backup_rollover.bmp",  ":/Images/JBOD_normal.bmp",      ":/Images/JBOD_click.bmp",
        ":/Images/JBOD_rollover.bmp",    ":/Images/NonRaid_normal.bmp",   ":/Images/NonRaid_click.bmp",
        ":/Images/NonRaid_rollover.bmp", ":/Images/button_normal.bmp",    ":/Images/button_click.bmp",
        ":/Images/button_rollover.bmp",  ":/Images/Lbutton_normal.bmp",   ":/Images/Lbutton_click.bmp",
        ":/Images/Lbutton_rollover.bmp",
    };
    for (int i = 0; i < 22; ++i)
        imagePaths[i] = QString::fromLatin1(paths[i]);
}

void ConfigurationPage::createModeButtons()
{
    loadImagePaths();
    // The page owns these pixmaps and hands plain pointers to the buttons, so they must stay in
    // place until the destructor has deleted the buttons.
    for (int i = 0; i < 22; ++i)
        images[i] = new QPixmap(skin::pixmap(imagePaths[i]));
    modeMask = skin::maskBitmap(imagePaths[0]);

    const int w1 = images[1]->width();
    const int h1 = images[1]->height();
    // First picture of each button's group of three. The second button starts at 7, the Backup
    // pictures; showModeInfo has the same table and must agree with it.
    const int imageOf[4] = {1, 7, 10, 13};
    const int levelName[4] = {RAID_LEVEL_PERFORMANCE, RAID_LEVEL_SAFE, RAID_LEVEL_BIG, RAID_LEVEL_NORMAL};
    for (int k = 0; k < 4; ++k) {
        const int first = imageOf[k];
        // `k + 1` follows the page's mode numbers, 1 to 4: mode m belongs to modeButtons[m - 1],
        // and 0 in pressedMode means that none is latched.
        auto *button = new ShapedButton(images[first], images[first + 1], images[first + 2], &modeMask, k + 1, this);
        // Centres the button in the 150 pixel wide Configure box, which starts at x = 10: a
        // picture 100 wide goes to x = 35. Rows are one picture height plus one pixel apart.
        button->setGeometry((150 - w1) / 2 + 10, 82 + k * (h1 + 1), images[first]->width(),
                            images[first]->height());
        button->setToolTip(tr("%1").arg(raidLevelNames[levelName[k]]));
        button->setObjectName(QStringLiteral("modeButton%1").arg(k + 1));
        button->show();
        modeButtons[k] = button;
    }
    connect(modeButtons[0], &ShapedButton::clicked, this, &ConfigurationPage::slotSelectRaid0);
    connect(modeButtons[1], &ShapedButton::clicked, this, &ConfigurationPage::slotSelectRaid1);
    connect(modeButtons[2], &ShapedButton::clicked, this, &ConfigurationPage::slotSelectRaidJBOD);
    connect(modeButtons[3], &ShapedButton::clicked, this, &ConfigurationPage::slotSelectNonRaid);
    for (int k = 0; k < 4; ++k)
        connect(modeButtons[k], &ShapedButton::buttonPressed, this, &ConfigurationPage::slotCheckButtonPressed);
}

// Does what a click on the mode's button would show, including enabling Apply and Cancel and
// disabling Password. It changes neither pressedMode nor the button's pressed look;
// selectDefaultMode sets those itself. Any other number does nothing.
void ConfigurationPage::showModePreview(int mode)
{
    switch (mode) {
    case 1:
        slotSelectRaid0();
        break;
    case 2:
        slotSelectRaid1();
        break;
    case 3:
        slotSelectRaidJBOD();
        break;
    case 4:
        slotSelectNonRaid();
        break;
    }
}

// Needs the images loaded by createModeButtons, since the picture's size sets both rectangles.
void ConfigurationPage::createInfoLabels()
{
    const int w1 = images[1]->width();
    const int h1 = images[1]->height();
    const int q = (pageHeight - 75) / 2;
    modePicture = new QLabel(this);
    // Centres the picture vertically in the Information box, which starts at y = 38 and is q - 25
    // high: with q = 200 and a picture 35 high, y is 70 + 38 = 108.
    modePicture->setGeometry(box(180, (q - h1 - 25) / 2 + 38, w1, h1));
    modePicture->hide();
    infoText = new QLabel(this);
    infoText->setObjectName(QStringLiteral("infoText"));
    infoText->setFont(smallFont());
    infoText->setWordWrap(true);
    infoText->setGeometry(box(w1 + 185, 43, pageWidth - w1 - 213, q - 35));
    infoText->hide();
}

// Modes 1 to 4 show their picture with the text beside it; any other number hides the picture and
// shows text 0 across the box. The text's rectangle is set on each call because the other case,
// and updateView without a controller, move it.
void ConfigurationPage::showModeInfo(int mode)
{
    const int q = (pageHeight - 75) / 2;
    if (mode >= 1 && mode <= 4) {
        const int imageOf[4] = {1, 7, 10, 13};
        const int w1 = images[1]->width();
        modePicture->setPixmap(*images[imageOf[mode - 1]]);
        modePicture->show();
        infoText->setText(pageInfoTexts[mode]);
        infoText->setGeometry(box(w1 + 185, 43, pageWidth - w1 - 213, q - 35));
        infoText->show();
    } else {
        modePicture->hide();
        infoText->setText(pageInfoTexts[0]);
        infoText->setGeometry(box(185, 43, pageWidth - 221, q - 35));
        infoText->show();
    }
}

// Creates two rows of five charts, hidden until a view needs them. Rows are 40 high and 45 apart:
// with q = 200 they start at y 302 and 347, below the table, which ends at 291.
void ConfigurationPage::createDiskCharts()
{
    const int q = (pageHeight - 75) / 2;
    // From the second chart on, each starts where the one before ends (285 + 110 = 395, 395 + 110
    // = 505, 505 + 44 = 549), so a change to one width means moving those after it.
    const int xs[5] = {180, 285, 395, 505, 549};
    const int widths[5] = {100, 110, 110, 44, 30};
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 5; ++column) {
            auto *chart = new DiskChart(unusedSpaceColor, this);
            chart->setFont(smallFont());  // the texts of the table, so that they fit the pieces
            chart->setGeometry(xs[column], q + 102 + 45 * row, widths[column], 40);
            chart->hide();
            diskCharts[row][column] = chart;
        }
}

// Draws either the present setup (`currentSetup`, with level -1) or the preview of a new volume,
// where level 0, 1 or 2 stands for mode 1, 2 or 3. `normalMode` brings up the text of mode 4 over
// the present setup. Without a controller, or with a number out of range, the view is emptied
// instead.
void ConfigurationPage::updateView(bool currentSetup, unsigned char controller, int level, bool normalMode)
{
    if (raidApi.controllerPresent() && controller < kMaxControllers) {
        if (currentSetup)
            showModeInfo(normalMode ? 4 : 0);
        else if (level >= 0 && level <= 2)
            showModeInfo(level + 1);
        fillSetupTable(currentSetup, controller, level, normalMode);
        updateDiskCharts(currentSetup, controller, level, normalMode);
        return;
    }
    // Removed from the last row upwards, so that the rows still to go keep their numbers.
    for (int row = setupTable->rowCount() - 1; row >= 0; --row)
        setupTable->removeRow(row);
    const int widths[4] = {40, 120, 118, 118};
    for (int c = 0; c < 4; ++c)
        setupTable->setColumnWidth(c, widths[c]);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 5; ++column)
            diskCharts[row][column]->hide();
    modePicture->hide();
    const int q = (pageHeight - 75) / 2;
    infoText->setText(tr("No disk connected!"));
    infoText->setGeometry(box(185, 45, pageWidth - 221, q - 15));
    infoText->show();
}

// Handles the user's own pick: shows that controller's present setup, drops any latched mode and
// tells the other listeners. Choosing the controller already shown does nothing.
void ConfigurationPage::slotControllerChanged(int nCurrentIndex)
{
    if (initializing || nCurrentIndex < 0)
        return;
    bool ok = false;
    const int c = controllerCombo->itemData(nCurrentIndex, Qt::UserRole).toInt(&ok);
    if (!ok || c < 0 || c >= kMaxControllers || c == currentController)
        return;
    currentController = static_cast<unsigned char>(c);
    selectDefaultMode(currentController, -1);
    updateView(true, currentController, -1, false);
    resetButtons();
    // Has to come last: selectDefaultMode and resetButtons may have enabled buttons that must stay
    // off while this controller is being configured.
    holdControlsDuringWait();
    // Byte 1 carries the controller, the same place slotUpdateSelectedInfo reads it from; the
    // other fields say that nothing else is selected.
    const char key[6] = {SELECT_CONTROLLER, static_cast<char>(currentController), kSelectNone,
                         kSelectNone,       kSelectNone,                         kSelectNone};
    // The length is given because the array has no terminating zero and controller 0 puts a zero
    // byte in second place, where a C string would end.
    emit ControllerChanged(QByteArray(key, sizeof key));
}

// Follows a selection made elsewhere. It emits nothing and moves the selector silently; otherwise
// the change would be sent out again as if the user had made it here.
void ConfigurationPage::slotUpdateSelectedInfo(QByteArray currentItem)
{
    if (currentItem.size() < 2)
        return;
    const auto c = static_cast<unsigned char>(currentItem[1]);
    if (c == currentController || c >= kMaxControllers)
        return;
    currentController = c;
    selectDefaultMode(c, -1);
    updateView(true, c, -1, false);
    if (comboInUse) {
        controllerLabel->hide();
        const QSignalBlocker silent(controllerCombo);
        // findData gives -1 for a controller that is not in the list, which leaves the box with no
        // choice shown.
        controllerCombo->setCurrentIndex(controllerCombo->findData(int(c)));
        controllerCombo->show();
    } else {
        controllerCombo->hide();
        controllerLabel->setText(tr("Controller %1").arg(c + 1));
        controllerLabel->show();
    }
    resetButtons();
    holdControlsDuringWait();
}

// Redraws from a fresh copy but keeps the user's latched mode where the controller still allows
// it, so a refresh does not throw away a preview about to be applied.
void ConfigurationPage::slotRefreshGUIData(bool)
{
    takeServiceCopy();
    // With no Apply under way on this page and its thread stopped, a configuring flag still set
    // would block each further Apply, so it is cleared. Tested after the copy, which may just have
    // changed the stage.
    if (applyStage == ApplyStage::Idle && raidApi.isConfiguring() && !configureThread.isRunning())
        endApplyWait();
    // Read only now, since both steps above may end the wait and clear it.
    const int latched = pressedMode;
    bool showPresent = true;
    if (latched >= 1 && latched <= 4) {
        selectDefaultMode(currentController, latched);
        // selectDefaultMode unlatches first and latches again only if the mode is still possible.
        // If mode 1 was latched and one disk is left, pressedMode is now 0, so the present setup
        // is drawn; if it is still 1, the preview is already up and resetButtons would wrongly
        // disable Apply.
        showPresent = pressedMode != latched;
    } else {
        selectDefaultMode(currentController, -1);
    }
    if (showPresent) {
        updateView(true, currentController, -1, false);
        resetButtons();
    }
    showSelector();
    // During an Apply the latched mode's preview has just enabled Apply and Cancel again; this
    // switches them off once more.
    holdControlsDuringWait();
}

void ConfigurationPage::slotUpdateFinish(bool bSuccess, int)
{
    if (!bSuccess) {
        // Nothing changed on the controller (or nothing could be told): the
        // page is free again at once, with the setup the service holds. On
        // a refusal the thread had the service read the controller again;
        // the monitor's next check rescans as well, so that the other pages
        // and the tray get it as it is too.
        endApplyWait();
        // Tells a controller that no longer had the confirmed setup from any other failure: the
        // first needs a rescan and its own message.
        const bool changed = configureThread.outcome() == ConfigureRaidThread::Outcome::SetupChanged;
        if (changed)
            raidApi.requestRescan();
        // Drawn before the message box, whose event loop keeps the page live behind it: by then
        // the stage, buttons and view already agree.
        showPresentSetupAgain();
        if (changed)
            warnControllerChanged();
        else
            warn(tr("Fail to apply the configuration!"));
        return;
    }
    // The controller took the setup on screen. The page shows what it
    // answered right after the commit; the controls come back once the
    // service has moved on too (its drives may have been renumbered, and
    // the next Apply is checked against it), or at the latest at the bound.
    applyStage = ApplyStage::AwaitingRefresh;
    // Cleared so that the refresh below draws the new setup instead of the preview that was just
    // applied.
    pressedMode = 0;
    // Started before the refresh: if the service has already moved on, takeServiceCopy ends the
    // wait there and stops this timer. Started afterwards, it would run on with nothing to wait
    // for.
    refreshWait.start();
    slotRefreshGUIData(false);
}

// Compares with the setup from before the Apply, not with the one hoped for: any difference counts
// as moved on, and so does a controller number no longer in the list. With one controller listed
// and number 1 configured, the answer is true without looking into `blocks`.
bool ConfigurationPage::serviceMovedOn() const
{
    const uint8_t c = configureThread.controller();
    return c >= controllerCount || !SameSetupAnyId(blocks[c].info, configureThread.expectedSetup());
}

// Looks for the configured controller by its disks rather than its number, which a rescan may have
// changed. One disk in common is enough.
bool ConfigurationPage::configuredControllerListed() const
{
    for (int i = 0; i < controllerCount; ++i)
        if (SharesDisk(blocks[i].info, configureThread.recordAfter()))
            return true;
    return false;
}

// Takes back what slotConfigureRaid set: the stage, the service's configuring flag and the latched
// mode. It redraws nothing and enables no button, so callers refresh the page themselves.
void ConfigurationPage::endApplyWait()
{
    applyStage = ApplyStage::Idle;
    refreshWait.stop();
    raidApi.setConfiguring(false);
    pressedMode = 0;
}

// AwaitingRescan is left out on purpose of the test: after the bound the controls are usable
// again, although slotConfigureRaid still refuses a new Apply until that stage ends.
bool ConfigurationPage::waiting() const
{
    return applyStage == ApplyStage::Sending || applyStage == ApplyStage::AwaitingRefresh;
}

// Only the controller being configured has its controls held; after switching to another one, its
// setups can still be previewed, though Apply there is refused while the configuring flag is set.
bool ConfigurationPage::waitHoldsShownController() const
{
    return waiting() && currentController == configureThread.controller();
}

void ConfigurationPage::holdControlsDuringWait()
{
    if (waitHoldsShownController())
        disableControls();
}

// Hands out the setup the running Apply was confirmed over, not the one it is making. `*shown` is
// written only when the answer is true and must point to a record.
bool ConfigurationPage::configuringController(CONTROLLER_INFO *shown) const
{
    if (!waiting())
        return false;
    *shown = configureThread.expectedSetup();
    return true;
}

void ConfigurationPage::applyWaitOver()
{
    // The wait may have ended by another path before this call; then there is nothing left to
    // release.
    if (applyStage != ApplyStage::AwaitingRefresh)
        return;
    takeServiceCopy();  // the service may have moved on since the last refresh
    if (applyStage == ApplyStage::AwaitingRefresh) {
        endApplyWait();
        // The page keeps the record read after the commit until the service
        // has moved on or the rescan asked for here has answered: the setup
        // from before the Apply never comes back on screen.
        applyStage = ApplyStage::AwaitingRescan;
        // The number of the scan the page has now. takeServiceCopy leaves AwaitingRescan as soon
        // as it copies a different one: with 7 kept here, a copy numbered 8 counts as the answer.
        scanAtBound = copiedScan.number;
    }
    showPresentSetupAgain();
    // Whatever the service passed over while the configuration ran is looked
    // at again now that nothing runs: the main window and the pages get the
    // controllers as they are at the monitor's next check.
    raidApi.requestRescan();
}

// Drops any latched mode and draws what is there now, where slotRefreshGUIData would keep the
// preview. The copy comes first because it can change the stage, which resetButtons and
// holdControlsDuringWait go by.
void ConfigurationPage::showPresentSetupAgain()
{
    if (raidApi.controllerPresent())
        takeServiceCopy();
    pressedMode = 0;
    selectDefaultMode(currentController, -1);
    updateView(true, currentController, -1, false);
    resetButtons();
    showSelector();
    holdControlsDuringWait();
}
