// The Password button: changing the setup password of the shown controller.
#include "configurationpage.h"

#include "devicelock.h"
#include "passwordfield.h"
#include "queries.h"
#include "setupdialog.h"

#include <QMessageBox>

#include <algorithm>

// The password is checked and changed for the first listed volume alone. The entries are tested in
// a fixed order, old against present, new against confirmed, old against new, so the user hears of
// the first mismatch and nothing is sent before all three pass.
void ConfigurationPage::slotChangePassword()
{
    if (!currentIsValid())
        return;
    const unsigned char controller = currentController;
    // A copy, kept to tell after the dialog whether the page still shows the same controller and
    // volumes.
    const CONTROLLER_INFO seen = shownInfo();
    RAID_LIST raids;
    int count = raidApi.listRaids(&seen, &raids);
    if (count == 0) {
        warn(tr("No Setup! Fail to change the password!"));
        return;
    }
    count = std::min(count, 2);
    const uint8_t raidIndex = raids.raidIndex[0];
    PasswordBytes present;
    std::copy(raids.raids[0].password, raids.raids[0].password + kPasswordLength, present.bytes);
    // The list carries password bytes, so it is wiped before the dialog waits for the user.
    WipeBytes(&raids, sizeof raids);

    PasswordBytes entries[3];
    // A zero first byte means no password is set, because the text starts at byte 0; the
    // old-password row is then greyed out.
    const int result = SetupDialog::ask(2, count, present.bytes[0] == 0, this, entries);
    const PasswordBytes &oldPassword = entries[0];
    const PasswordBytes &newPassword = entries[1];
    const PasswordBytes &confirmPassword = entries[2];
    if (result != 2) {
        warn(tr("Fail to change the password!"));
        return;
    }
    // All 8 bytes count: "abc" against "abcd" differs at the fourth byte, zero against "d".
    if (oldPassword != present) {
        warn(tr("The old password is wrong. Please enter the correct password."));
        return;
    }
    if (newPassword != confirmPassword) {
        warn(tr("The new password is different from the confirm password."));
        return;
    }
    if (oldPassword == newPassword) {
        warn(tr("The new password is same with the old password. Nothing is done!"));
        return;
    }
    // The dialog ran an event loop: send only to the controller and volume
    // the user saw.
    if (!stillShownController(controller, seen)) {
        warnControllerChanged();
        showPresentSetupAgain();
        return;
    }

    RAID_PORT reread{};
    bool changed = false;
    {
        // One hold: no rescan between the check, the command and the re-read.
        DeviceLayerLock hold;
        // Each step runs only if the one before it succeeded, and the change counts only when the
        // record read back holds the new password.
        changed = ControllerStillIs(controller, IdentityOf(seen)) &&
                  raidApi.setPassword(controller, raidIndex, newPassword.bytes) &&
                  GetRaidInfo(controller, raidIndex, &reread) && newPassword == reread.password;
    }
    if (!changed) {
        warn(tr("Fail to change the password for the current setup!"));
        return;
    }
    // The page shows and checks the new password at once.
    raidApi.updateRaidRecord(controller, raidIndex, reread);
    blocks[controller].info.raids[raidIndex] = reread;
    WipeBytes(&reread, sizeof reread);
    QMessageBox::information(this, QStringLiteral("%1 Configuration").arg(QStringLiteral("Duovault")),
                             tr("Change the password for the current setup successfully!"), QMessageBox::Ok);
}
