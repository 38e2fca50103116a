// The mode buttons, Cancel and Apply: previews, checks, confirmations, and
// handing the configuration to the page's thread.
#include "configurationpage.h"

#include "passwordfield.h"
#include "pagetexts.h"
#include "setupdialog.h"
#include "shapedbutton.h"

#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

const QString kProductTitle = QStringLiteral("Duovault");

QString boxTitle()
{
    return QStringLiteral("%1 Configuration").arg(kProductTitle);
}

// The members of `raid` that a configuration hands on: present (status not
// 0) on a port whose disk is a RAID member. Returns how many were added.
int collectMembers(const CONTROLLER_INFO &info, const RAID_PORT &raid, VOLUME_DESC *into)
{
    int n = 0;
    for (int k = 0; k < std::min<int>(raid.memberCount, kMembers); ++k) {
        const RAID_MEMBER &m = raid.members[k];
        if (m.status == 0 || m.port >= kPorts || info.ports[m.port].diskState != DISK_STATE_MEMBER)
            continue;
        into->memberPort[n] = m.port;
        into->memberArea[n] = m.area;
        into->memberSize[n] = m.size;
        into->memberStart[n] = m.start;
        ++n;
    }
    return n;
}

bool isBackupVolume(const RAID_PORT &raid)
{
    return raid.level == RAID_LEVEL_SAFE && raid.volumeFlag == 1;
}

}  // namespace

void ConfigurationPage::slotSelectRaid0()
{
    updateView(false, currentController, 0, false);
    applyButton->setEnabled(true);
    cancelButton->setEnabled(true);
    passwordButton->setEnabled(false);
}

void ConfigurationPage::slotSelectRaid1()
{
    updateView(false, currentController, 1, false);
    applyButton->setEnabled(true);
    cancelButton->setEnabled(true);
    passwordButton->setEnabled(false);
}

void ConfigurationPage::slotSelectRaidJBOD()
{
    updateView(false, currentController, 2, false);
    applyButton->setEnabled(true);
    cancelButton->setEnabled(true);
    passwordButton->setEnabled(false);
}

void ConfigurationPage::slotSelectNonRaid()
{
    updateView(true, currentController, -1, true);
    applyButton->setEnabled(true);
    cancelButton->setEnabled(true);
    passwordButton->setEnabled(false);
}

void ConfigurationPage::slotCheckButtonPressed(int nPressedTabButtonID)
{
    if (nPressedTabButtonID == pressedMode)
        return;
    const int old = pressedMode;
    pressedMode = nPressedTabButtonID;
    if (old >= 1 && old <= 4)
        modeButtons[old - 1]->setPressed(false);
}

void ConfigurationPage::selectDefaultMode(unsigned char controller, int mode)
{
    if (controller >= kMaxControllers)
        controller = 0;
    const CONTROLLER_INFO &info = blocks[controller].info;
    backupSupported = raidApi.isBackupSupported(&info) ? 1 : 0;
    pressedMode = 0;
    for (ShapedButton *button : modeButtons)
        button->setPressed(false);
    const int disks = raidApi.listDisks(&info, nullptr);
    const int raids = raidApi.listRaids(&info, nullptr);

    const bool pairs = disks >= 2;
    for (int k = 0; k < 3; ++k)
        modeButtons[k]->setEnabled(pairs);
    if (pairs && mode >= 1 && mode <= 3) {
        pressedMode = mode;
        showModePreview(mode);
        modeButtons[mode - 1]->setPressed(true);
    }
    modeButtons[3]->setEnabled(raids > 0);
    if (raids > 0 && mode == 4) {
        pressedMode = 4;
        slotSelectNonRaid();
        modeButtons[3]->setPressed(true);
    }
}

void ConfigurationPage::disableControls()
{
    for (ShapedButton *button : modeButtons)
        button->setEnabled(false);
    applyButton->setEnabled(false);
    cancelButton->setEnabled(false);
    passwordButton->setEnabled(false);
}

void ConfigurationPage::slotCancel()
{
    if (pressedMode >= 1 && pressedMode <= 4)
        modeButtons[pressedMode - 1]->setPressed(false);
    selectDefaultMode(currentController, -1);
    updateView(true, currentController, -1, false);
    resetButtons();
}

void ConfigurationPage::warn(const QString &text)
{
    QMessageBox::warning(this, boxTitle(), text, QMessageBox::Ok, QMessageBox::NoButton);
}

bool ConfigurationPage::confirm(int textIndex)
{
    return QMessageBox::information(this, boxTitle(), confirmTexts[textIndex], QMessageBox::Yes | QMessageBox::No,
                                    QMessageBox::No) == QMessageBox::Yes;
}

void ConfigurationPage::warnPreviousRunning()
{
    warn(QStringLiteral("The previous %1 Configuration has not finished yet.\nPlease do it again when the previous "
                        "%2 Configuration has finished.")
             .arg(kProductTitle, kProductTitle));
}

void ConfigurationPage::warnControllerChanged()
{
    warn(tr("The controller has changed while the configuration was being confirmed. Nothing is done!\nPlease "
            "check the present setup and do it again."));
}

bool ConfigurationPage::askPasswords(const RAID_LIST &raids, int raidCount)
{
    bool anyPassword = false;
    for (int i = 0; i < std::min(raidCount, kRaids); ++i)
        anyPassword = anyPassword || raids.raids[i].password[0] != 0;
    if (raidCount <= 0 || !anyPassword)
        return true;

    PasswordBytes entries[3];
    if (SetupDialog::ask(1, raidCount, false, this, entries) != 1) {
        warn(tr("Fail to get the password!"));
        return false;
    }
    if (entries[0] != raids.raids[0].password || (raidCount > 1 && entries[1] != raids.raids[1].password)) {
        warn(tr("The password is wrong. Please enter the correct password."));
        return false;
    }
    return true;
}

bool ConfigurationPage::buildPlan(const CONTROLLER_INFO &info, int mode, const VOLUME_DESC &created,
                                  unsigned char backup, Plan *plan)
{
    std::memset(plan, 0, sizeof *plan);
    RAID_LIST raids;
    const int raidCount = raidApi.listRaids(&info, &raids);

    if (mode == 4) {
        plan->configureType = 2;
        for (int i = 0; i < raidCount; ++i) {
            const RAID_PORT &raid = raids.raids[i];
            VOLUME_DESC &entry = plan->newList[plan->newCount];
            const int collected = collectMembers(info, raid, &entry);
            if (collected == 0)
                continue;
            entry.level = raid.level;
            entry.memberCount = static_cast<uint8_t>(collected);
            entry.capacity = raid.capacity;
            entry.backup = isBackupVolume(raid) ? 1 : 0;
            ++plan->newCount;
        }
        return plan->newCount > 0;
    }

    plan->configureType = 1;
    if (created.memberCount < 2)
        return false;  // no preview, or a single disk: no volume to make
    VOLUME_DESC &volume = plan->newList[0];
    volume = created;
    plan->newCount = 1;
    if (raidCount > 0)
        std::memcpy(volume.password, raids.raids[0].password, sizeof volume.password);
    if (volume.level == RAID_LEVEL_SAFE && backup == 1) {
        volume.backup = 1;
        const uint8_t port = volume.memberPort[0];
        volume.backupParameter = port < kPorts ? info.ports[port].capacityRemainder : 0;
    }
    const bool newIsBackup = volume.level == RAID_LEVEL_SAFE && backup == 1;
    for (int i = 0; i < raidCount; ++i) {
        const RAID_PORT &raid = raids.raids[i];
        // A new Backup volume goes with every other volume; any other new
        // volume takes over only the Backup volumes.
        if (isBackupVolume(raid) == newIsBackup)
            continue;
        VOLUME_DESC &entry = plan->oldList[plan->oldCount];
        const int collected = collectMembers(info, raid, &entry);
        if (collected == 0) {
            std::memset(&entry, 0, sizeof entry);
            continue;
        }
        entry.level = raid.level;
        entry.memberCount = static_cast<uint8_t>(collected);
        entry.capacity = raid.capacity;
        entry.backup = newIsBackup ? 0 : 1;
        ++plan->oldCount;
    }
    return true;
}

bool ConfigurationPage::stillShownController(unsigned char controller, const CONTROLLER_INFO &seen)
{
    if (controller != currentController)
        return false;  // the page moved to another controller meanwhile
    auto now = std::make_unique<CONTROLLER_BLOCK[]>(kMaxControllers);
    const int count = raidApi.copyBlocks(now.get());
    // The setup holds everything a plan is made of (the disks, their areas
    // and backup flags, the volumes and their passwords): the same setup
    // gives the same plan. A page that shows the record read after a commit
    // the service has not caught up with yet sends nothing either.
    return controller < count && SameSetup(now[controller].info, seen);
}

void ConfigurationPage::slotConfigureRaid()
{
    // After the bound, until the service has the setup the last Apply made
    // (the rescan asked for then answers at the monitor's next check), the
    // page shows a setup that neither the service nor the device layer's
    // view of the drives has yet: that configuration has not finished.
    if (raidApi.isConfiguring() || configureThread.isRunning() || applyStage == ApplyStage::AwaitingRescan) {
        warnPreviousRunning();
        return;
    }
    const int mode = pressedMode;
    if (mode < 1 || mode > 4 || !currentIsValid()) {
        warn(tr("No button is selected. Fail to apply the configuration!"));
        return;
    }
    // What the screen shows is what is confirmed and sent: the latched
    // button's preview, for the controller as the page holds it now. The
    // message boxes below run event loops that may renew the page's copy.
    showModePreview(mode);
    const unsigned char controller = currentController;
    const CONTROLLER_INFO seen = shownInfo();
    const VOLUME_DESC created = newVolume;
    const unsigned char backup = backupSupported;

    RAID_LIST raids;
    const int raidCount = raidApi.listRaids(&seen, &raids);
    uint8_t ports[kPorts] = {};
    int portCount = 0;
    auto addPort = [&](uint8_t port) {
        if (portCount < kPorts && std::find(ports, ports + portCount, port) == ports + portCount)
            ports[portCount++] = port;
    };
    if (mode == 4) {
        for (int i = 0; i < raidCount; ++i)
            for (int k = 0; k < std::min<int>(raids.raids[i].memberCount, kMembers); ++k)
                if (raids.raids[i].members[k].status != 0)
                    addPort(raids.raids[i].members[k].port);
    } else {
        for (int k = 0; k < std::min<int>(created.memberCount, kMembers); ++k)
            addPort(created.memberPort[k]);
    }

    const QString systemWarning =
        tr("Mode change might damage the operating system when the operating system is already installed on one "
           "of the SATA_E1 & SATA_E2 hard disks.\nFor your system safety, the Bayline user interface cannot allow "
           "you to do mode change. Please do the mode change in BIOS setup environment if necessary.");
    if (raidApi.isSystemOnController(controller, portCount, ports)) {
        warn(systemWarning);
        return;
    }
    if (!askPasswords(raids, raidCount))
        return;

    const int confirmation = mode == 4 ? 4 : mode == 1 ? 1 : mode == 3 ? 3 : backup == 1 ? 2 : 5;
    if (!confirm(confirmation))
        return;

    Plan plan;
    if (!buildPlan(seen, mode, created, backup, &plan)) {
        if (mode == 4)
            warn(tr("Detect no RAID!"));
        return;
    }

    // The dialogs above ran event loops: the monitor may have rescanned and
    // renumbered the controllers, or the page moved on. Send only to the
    // controller the user confirmed, with the setup that was previewed.
    if (!stillShownController(controller, seen)) {
        warnControllerChanged();
        showPresentSetupAgain();
        return;
    }
    if (raidApi.isSystemOnController(controller, portCount, ports)) {
        // A disk that went during the dialogs cannot be looked at for the
        // system either: that refusal is the controller having changed.
        if (!ControllerStillIs(controller, IdentityOf(seen))) {
            warnControllerChanged();
            showPresentSetupAgain();
            return;
        }
        warn(systemWarning);
        return;
    }
    if (raidApi.isConfiguring() || configureThread.isRunning()) {
        warnPreviousRunning();  // another Apply got in during the dialogs
        return;
    }

    configureThread.setParameters(controller, plan.newList, plan.newCount, plan.oldCount > 0 ? plan.oldList : nullptr,
                                  plan.oldCount, plan.configureType);
    configureThread.setExpectedSetup(seen);
    raidApi.setConfiguring(true);
    applyStage = ApplyStage::Sending;
    configureThread.start(QThread::InheritPriority);
    disableControls();
}
