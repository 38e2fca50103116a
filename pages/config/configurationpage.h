// The RAID configuration page: for one controller at a time it shows the
// present setup (a table of the volumes and a bar per disk), lets the user
// preview one of four setup modes, applies the chosen one in a background
// thread after the checks and confirmations, and changes the setup password.
//
// The page draws only from its own copy of the service's controller blocks,
// renewed by slotRefreshGUIData.
#pragma once

#include "configure.h"
#include "configureraidthread.h"
#include "crkraidapi.h"

#include <QBitmap>
#include <QByteArray>
#include <QString>
#include <QTimer>
#include <QWidget>

class DiskChart;
class QComboBox;
class QLabel;
class QPixmap;
class QPushButton;
class QTableWidget;
class ShapedButton;

class ConfigurationPage : public QWidget
{
    Q_OBJECT

public:
    // `background` is the page background (only its size is used, for the
    // layout); `controller` the index of the controller to show first.
    ConfigurationPage(const QPixmap &background, unsigned char controller, QWidget *parent);
    explicit ConfigurationPage(QWidget *parent);
    // Waits for a configuration in progress before the page goes.
    ~ConfigurationPage() override;

    void fillControllerCombo(int count, unsigned char selected);
    // Mode 1-4 shows that mode's picture and description; anything else the help text.
    void showModeInfo(int mode);
    // Redraws the Information box, the setup table and the disk bars: the
    // present setup of `controller` (currentSetup), a preview of a new volume
    // of `level` (0-2), or with normalMode the Normal preview.
    void updateView(bool currentSetup, unsigned char controller, int level, bool normalMode);
    void fillSetupTable(bool currentSetup, unsigned char controller, int level, bool normalMode);
    void updateDiskCharts(bool currentSetup, unsigned char controller, int level, bool normalMode);
    // Enables the mode buttons the controller's disks and volumes allow and,
    // with `mode` 1-4 and that button enabled, latches it and previews it.
    void selectDefaultMode(unsigned char controller, int mode);
    void disableControls();
    // The controller an Apply is being sent to or waited on, as the record
    // the user confirmed it over; false when no Apply is under way.
    bool configuringController(CONTROLLER_INFO *shown) const;

signals:
    void ControllerChanged(QByteArray currentItem);

public slots:
    void slotSelectRaid0();
    void slotSelectRaid1();
    void slotSelectRaidJBOD();
    void slotSelectNonRaid();
    void slotCheckButtonPressed(int nPressedTabButtonID);
    void slotChangePassword();
    void slotCancel();
    void slotConfigureRaid();
    void slotRefreshGUIData(bool bNeedDefaultController);
    void slotUpdateSelectedInfo(QByteArray currentItem);
    void slotUpdateFinish(bool bSuccess, int nConfigureType);
    void slotControllerChanged(int nCurrentIndex);

protected:
    // What one Apply sends, built from one controller record.
    struct Plan {
        VOLUME_DESC newList[kMaxVolumes];
        int newCount;
        VOLUME_DESC oldList[kMaxVolumes];
        int oldCount;
        int configureType;
    };

    void loadImagePaths();
    void createModeButtons();
    void createInfoLabels();
    void createDiskCharts();

    // Apply's steps.
    // The password check before a configuration: true when no volume has a
    // password or the user entered every one correctly.
    bool askPasswords(const RAID_LIST &raids, int raidCount);
    bool confirm(int textIndex);
    void warn(const QString &text);
    // The volumes to send for `mode`, from `info`; `created` is the previewed
    // volume for modes 1-3. False when there is nothing to send.
    bool buildPlan(const CONTROLLER_INFO &info, int mode, const VOLUME_DESC &created, unsigned char backup,
                   Plan *plan);
    // Whether the page still shows `controller` and the service still holds
    // it, in that slot, with the setup `seen` (SameSetup).
    bool stillShownController(unsigned char controller, const CONTROLLER_INFO &seen);
    void warnControllerChanged();
    void warnPreviousRunning();
    // The preview of mode button `mode` (1-4), as its click shows it.
    void showModePreview(int mode);
    void showPresentSetupAgain();
    // The disabled-Apply state: Apply and Cancel off, Password on when the
    // shown controller has a volume and the page does not show a setup the
    // service has not caught up with yet.
    void resetButtons();
    // After an Apply that took, on a fresh copy of the service's table:
    // whether it has moved on from the setup the Apply was made over (a
    // refresh or rescan since the commit) or lost that controller. A rescan
    // that found fewer controllers read the configured one afresh too, and
    // so ends the wait, unless it ran before the commit: its copy still
    // shows the old setup, which the page never shows as the present one.
    bool serviceMovedOn() const;
    // Whether the service's table holds the controller the last Apply went
    // to (one of its disks).
    bool configuredControllerListed() const;
    void endApplyWait();
    // The bound on the wait for the service: the controls come back, over
    // the record read after the commit until the service has moved on too.
    void applyWaitOver();
    // Whether an Apply is being sent or waited on (Sending, AwaitingRefresh).
    bool waiting() const;
    // Whether the controls of the shown controller are held by the wait:
    // only the controller the Apply is for is.
    bool waitHoldsShownController() const;
    // Turns every control off when the wait holds the shown controller.
    void holdControlsDuringWait();
    const CONTROLLER_INFO &shownInfo() const { return blocks[currentController].info; }
    bool currentIsValid() const { return currentController < kMaxControllers; }
    // Renews `blocks` from the service. After an Apply that took, the record
    // read after the commit stands in for the service's older one until the
    // service has moved on (which ends the wait) or, after the bound, its
    // rescan has answered.
    void takeServiceCopy();
    void showSelector();

    // Disk bars.
    void drawDiskBox(int row, int place, unsigned char port, uint32_t capacity);
    void drawPiece(int row, int column, int place, int *x, int width, const QBrush &brush, const QString &text);

    QPixmap *images[22] = {};
    QString imagePaths[22];
    unsigned char backupSupported = 0;
    const QPixmap *background = nullptr;
    QLabel *titleLabel = nullptr;
    QTableWidget *setupTable = nullptr;
    QComboBox *controllerCombo = nullptr;
    QPushButton *applyButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *passwordButton = nullptr;
    QLabel *controllerLabel = nullptr;
    QLabel *modePicture = nullptr;
    QLabel *infoText = nullptr;
    ShapedButton *modeButtons[4] = {};
    int pressedMode = 0;
    int controllerCount = 0;
    CONTROLLER_BLOCK blocks[kMaxControllers] = {};
    VOLUME_DESC newVolume = {};
    unsigned char currentController = 0;
    DiskChart *diskCharts[5][5] = {};
    ConfigureRaidThread configureThread;
    unsigned char initializing = 1;
    unsigned char comboInUse = 0;

    // Where an Apply stands. Sending: the thread runs. AwaitingRefresh: the
    // controller took the configuration; the page shows the record read
    // right after the commit, with the controls of that controller off,
    // until the service's copy has moved on from the old setup or
    // `refreshWait` runs out. AwaitingRescan: it ran out; the controls are
    // back, and the record read after the commit is still shown until the
    // service has moved on or the rescan asked for then has answered.
    // Sending and AwaitingRefresh are the wait: the service's configuring
    // flag is set and another Apply is refused.
    enum class ApplyStage { Idle, Sending, AwaitingRefresh, AwaitingRescan };
    ApplyStage applyStage = ApplyStage::Idle;
    QTimer refreshWait;
    static constexpr int kRefreshWaitMs = 20000;
    // The scan that made the table the page last took, and the one it held
    // when the bound ran out.
    ScanMark copiedScan;
    uint32_t scanAtBound = 0;

private:
    QBitmap modeMask;
    int pageWidth = 0;
    int pageHeight = 0;
};
