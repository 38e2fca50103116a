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
    // Whether the service still holds, in slot `controller`, the controller
    // `seen` with the same volumes and passwords, so that `mode` would send
    // exactly `plan` (any plan for the password change, mode 0).
    bool stillShownController(unsigned char controller, const CONTROLLER_INFO &seen, int mode, const Plan *plan);
    void warnControllerChanged();
    void warnPreviousRunning();
    // The preview of mode button `mode` (1-4), as its click shows it.
    void showModePreview(int mode);
    void showPresentSetupAgain();
    // The disabled-Apply state: Apply and Cancel off, Password on when the
    // shown controller has a volume.
    void resetButtons();
    // After an Apply that took: whether the service's copy has moved on from
    // the setup the Apply was made over (a refresh or rescan since the commit).
    bool serviceCaughtUp() const;
    void endApplyWait();
    // The bound on the wait for the service: the controls come back with
    // the service's copy, whatever it holds.
    void applyWaitOver();
    const CONTROLLER_INFO &shownInfo() const { return blocks[currentController].info; }
    bool currentIsValid() const { return currentController < kMaxControllers; }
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
    // right after the commit, with every control off, until the service's
    // copy has moved on from the old setup or `refreshWait` runs out.
    enum class ApplyStage { Idle, Sending, AwaitingRefresh };
    ApplyStage applyStage = ApplyStage::Idle;
    QTimer refreshWait;
    static constexpr int kRefreshWaitMs = 20000;

private:
    QBitmap modeMask;
    int pageWidth = 0;
    int pageHeight = 0;
};
