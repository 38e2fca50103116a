// The setup password dialog and the page's password change, against the rig.

#include "configtest.h"
#include "passwordfield.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// These texts are compared whole with what ModalScript recorded, so wording, spacing and
// punctuation must match the program's messages to the letter.
const QString kDone = QStringLiteral("Change the password for the current setup successfully!");
const QString kSame = QStringLiteral("The new password is same with the old password. Nothing is done!");
const QString kOldWrong = QStringLiteral("The old password is wrong. Please enter the correct password.");
const QString kLeft = QStringLiteral("Fail to change the password!");
const QString kAlphabet = QStringLiteral(
    "A password holds at most 8 characters, each one of these:\n0-9, A-Z, a-z and `-=[]\\;',./~!@#$%^&*()_+{}|:\"<>?"
    "\nPlease enter it again!");
// Like kAlphabet, this is shown by a click on the dialog's OK, and the dialog then stays open for
// another try.
const QString kDialogMismatch =
    QStringLiteral("The new password is different from the confirm password. Please enter it again!");

// Reads the eight bytes the rig's controller holds, not the copies kept by the page or the
// service. The explicit length of 8 keeps embedded zero bytes, so results compare with padded() or
// with eight zeros. The indexes are not checked here.
QByteArray passwordOf(const emu::Rig &rig, int controller = 0, int volume = 0)
{
    const emu::Controller c = rig.controller(controller);  // a copy, not a view
    // p refers into c, so the bytes must be copied out before c goes out of scope; the QByteArray
    // constructor makes that copy.
    const auto &p = c.volumes[volume]->password;
    return QByteArray(reinterpret_cast<const char *>(p.data()), 8);
}

// Gives the stored form of a password: padded("abc") is three letters and five zero bytes. The
// text must be at most eight characters long.
QByteArray padded(const char *text)
{
    QByteArray bytes(text);
    bytes.append(QByteArray(8 - bytes.size(), '\0'));
    return bytes;
}

}  // namespace

// Two kinds of test live here. The dialog tests build a SetupDialog directly and read its fields
// and the password result it leaves in raidApi. The page tests start a RigService on a preset,
// adjust the rig, rescan, then build a PageProbe, because the page works from what the service
// knew at that moment. Their ModalScript must be filled before the password button is clicked,
// since the click returns after the dialog and its messages have been answered. raidApi is shared
// by the whole program, so cleanup() resets the password result between runs.
class PasswordTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void dialogLayout_data();
    void dialogLayout();
    void fieldsTakeOnlyThePasswordAlphabet();
    void mismatchKeepsTheDialogOpen();
    void changes_data();
    void changes();
    void refusedInputIsExplained_data();
    void refusedInputIsExplained();
    void noSetupNoDialog();
    void threeVolumesChangeTheFirst();
    void failedReReadLeavesTheRecord();
    void rescanDuringTheDialogSendsNothing();
    void passwordBytes();
};

// QtTest calls this after each test function and data row. Without it an accepted dialog's result,
// such as the 2 left by mismatchKeepsTheDialogOpen(), would still be set when the next test
// starts.
void PasswordTest::cleanup()
{
    raidApi.setPasswordFields(0, nullptr, nullptr, nullptr);
}

// In mode 1 the number of volumes decides the rows, one field per volume. In mode 2 there are
// three rows whatever else is asked for, so the columns for rows and for the first field's state
// are kept apart.
void PasswordTest::dialogLayout_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("raids");
    QTest::addColumn<bool>("noOld");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("firstEnabled");
    QTest::newRow("one volume") << 1 << 1 << false << "Please enter the existing password."
                                << QStringList{"Password"} << true;
    QTest::newRow("two volumes") << 1 << 2 << false << "Please enter the existing password."
                                 << QStringList{"Password 1", "Password 2"} << true;
    QTest::newRow("change") << 2 << 1 << false
                            << "Please enter the old password and the new password. If you don't want to set any "
                               "password, just keep it empty."
                            << QStringList{"Old Password", "New Password", "Confirm Password"} << true;
    // Without an old password the first field is disabled but still shown, so the indexes hold in
    // both cases: 0 is old, 1 is new, 2 is confirm.
    QTest::newRow("change, no old password")
        << 2 << 1 << true
        << "Please enter the new password. If you don't want to set any password, just keep it empty."
        << QStringList{"Old Password", "New Password", "Confirm Password"} << false;
}

void PasswordTest::dialogLayout()
{
    QFETCH(int, mode);
    QFETCH(int, raids);
    QFETCH(bool, noOld);
    QFETCH(QString, prompt);
    QFETCH(QStringList, rows);
    QFETCH(bool, firstEnabled);
    QWidget parent;
    SetupDialog dialog(mode, raids, noOld, &parent);
    QCOMPARE(dialog.size(), QSize(448, 299));
    QStringList texts, shownRows;
    // The dialog is never shown here, so isVisible() would be false for every label. isHidden()
    // tells the labels that were hidden on purpose from those that would appear.
    for (QLabel *label : dialog.findChildren<QLabel *>())
        if (!label->isHidden())
            texts << label->text();
    QVERIFY(texts.contains("Setup Password"));
    QVERIFY(texts.contains(prompt));
    const auto fields = ModalScript::fields(&dialog);
    QCOMPARE(fields.size(), rows.size());
    // Row captions are recognised by their left edge at 68. findChildren() gives no order by
    // position, so the comparison with rows also relies on the captions being created from top to
    // bottom.
    for (QLabel *label : dialog.findChildren<QLabel *>())
        if (!label->isHidden() && label->geometry().x() == 68)
            shownRows << label->text();
    QCOMPARE(shownRows, rows);
    QCOMPARE(fields[0]->isEnabled(), firstEnabled);
    QCOMPARE(fields[0]->geometry(), QRect(195, 147, 165, 23));
    for (QLineEdit *edit : fields)
        QCOMPARE(edit->echoMode(), QLineEdit::Password);
    auto *ok = dialog.findChild<SkinButton *>();
    QCOMPARE(ok->geometry(), QRect(195, 236, 59, 20));
    QCOMPARE(ok->caption(), QString("OK"));
    QCOMPARE(ok->toolTip(), QString("OK button"));
}

// Text can reach a field in three ways, each with its own rule: typed keys are refused one by one,
// inserted text is refused as a whole, and setText() bypasses the check, which leaves OK as the
// last guard.
void PasswordTest::fieldsTakeOnlyThePasswordAlphabet()
{
    QWidget parent;
    SetupDialog dialog(2, 1, false, &parent);
    const auto fields = ModalScript::fields(&dialog);
    // The literal is split after the hex escapes because the c and the 9 that follow are hex
    // digits and would be read as part of them. The two non-ASCII characters and the space are
    // dropped, leaving "abcd9".
    typeText(fields[1], QString::fromUtf8("ab\xc3\xa9" "c d\xe2\x82\xac" "9"));
    QCOMPARE(fields[1]->text(), QString("abcd9"));
    QTest::keyClicks(fields[2], "123456789");
    QCOMPARE(fields[2]->text(), QString("12345678"));
    // Pasted text goes through the same check, and is refused whole, never cut.
    fields[0]->setText(QString());
    // One bad character refuses all four, so the field stays empty rather than holding "pss".
    fields[0]->insert(QString::fromUtf8("p\xc3\xa4ss"));
    QCOMPARE(fields[0]->text(), QString());
    fields[0]->insert(QStringLiteral("abcdefghijkl"));
    QCOMPARE(fields[0]->text(), QString());
    // Exactly eight characters is the longest insertion that passes.
    fields[0]->insert(QStringLiteral("abcdefgh"));
    QCOMPARE(fields[0]->text(), QString("abcdefgh"));
    // Text set past the check is refused by OK, not taken for another password.
    raidApi.setPasswordFields(0, nullptr, nullptr, nullptr);
    fields[1]->setText(QString::fromUtf8("ab\xc3\xa9"));
    // Both fields get the same text, so a mismatch cannot be the reason for the refusal that
    // follows.
    fields[2]->setText(QString::fromUtf8("ab\xc3\xa9"));
    ModalScript script;
    script.answer(QMessageBox::Ok);
    dialog.findChild<SkinButton *>()->click();
    QCOMPARE(script.seen, QStringList{kAlphabet});
    // Rejected is also the value a QDialog starts with, so this shows that OK did not accept.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // Starting from -1 proves that the 0 compared below was written by getPasswordFields().
    int result = -1;
    raidApi.getPasswordFields(&result, nullptr, nullptr, nullptr);
    QCOMPARE(result, 0);
}

// Two clicks on OK inside one exec(): "abc" against "abd" is refused with the dialog left open,
// then the corrected confirmation is accepted.
void PasswordTest::mismatchKeepsTheDialogOpen()
{
    QWidget parent;
    // The parent owns the dialog and deletes it at the end of the test, so the fields can still be
    // read after exec() has returned.
    auto *dialog = new SetupDialog(2, 1, true, &parent);
    const auto fields = ModalScript::fields(dialog);
    QTest::keyClicks(fields[1], "abc");
    QTest::keyClicks(fields[2], "abd");
    ModalScript script;
    script.answer(QMessageBox::Ok);
    dialog->setProperty("answered", true);  // the test drives the dialog itself
    // Queued before exec(), this runs once the dialog's event loop has started. The captured
    // references stay valid because exec() blocks in the same function.
    QTimer::singleShot(0, dialog, [&] {
        dialog->findChild<SkinButton *>()->click();
        QVERIFY(dialog->isVisible());
        QCOMPARE(fields[2]->text(), QString("abd"));  // as typed
        fields[2]->clear();
        QTest::keyClicks(fields[2], "abc");
        dialog->findChild<SkinButton *>()->click();
    });
    QCOMPARE(dialog->exec(), int(QDialog::Accepted));
    QCOMPARE(script.seen, QStringList{kDialogMismatch});
    int result = 0;
    uint8_t old[8], fresh[8], confirm[8];
    raidApi.getPasswordFields(&result, old, fresh, confirm);
    // An accepted mode 2 dialog leaves the result 2; changes() plants the same value to imitate an
    // earlier answer.
    QCOMPARE(result, 2);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(fresh), 8), padded("abc"));
    // The old field was disabled and empty, which is stored as eight zero bytes.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(old), 8), QByteArray(8, '\0'));
    // OK leaves nothing typed in the fields.
    for (QLineEdit *edit : fields)
        QVERIFY(edit->text().isEmpty());
}

// A volume without a password has its old field disabled, so those rows type two texts and the
// others three. "after" is expected in the rig, the page and the service alike, and "sent" tells
// whether the controller received a password record at all.
void PasswordTest::changes_data()
{
    QTest::addColumn<QString>("volumePassword");
    QTest::addColumn<QStringList>("typed");  // old (when enabled), new, confirm
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("earlierResult");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("sent");

    QTest::newRow("setting a first password") << "" << QStringList{"abc", "abc"} << true << false << kDone
                                              << padded("abc") << true;
    QTest::newRow("changing it") << "old1" << QStringList{"old1", "new2", "new2"} << true << false << kDone
                                 << padded("new2") << true;
    QTest::newRow("clearing it: eight zero bytes") << "old1" << QStringList{"old1", "", ""} << true << false
                                                   << kDone << QByteArray(8, '\0') << true;
    QTest::newRow("the same password") << "old1" << QStringList{"old1", "old1", "old1"} << true << false << kSame
                                       << padded("old1") << false;
    QTest::newRow("a wrong old password") << "old1" << QStringList{"old2", "new2", "new2"} << true << false
                                          << kOldWrong << padded("old1") << false;
    // The planted earlier result is a valid change from old1 to new2. If the page took it for the
    // dismissed dialog's answer, the volume would end with new2 and a record would have been sent.
    QTest::newRow("Escape after an earlier result") << "old1" << QStringList{"old1", "new2", "new2"} << false
                                                    << true << kLeft << padded("old1") << false;
    QTest::newRow("the full eight characters") << "" << QStringList{"12345678", "12345678"} << true << false
                                               << kDone << padded("12345678") << true;
    // A ninth key is refused; BackSpace and the eighth typed again leave
    // eight allowed characters, which is what counts.
    QTest::newRow("a ninth key taken back, no old password")
        << "" << QStringList{"123456789\b8", "12345678"} << true << false << kDone << padded("12345678") << true;
    // Here both fields go through the correction: the 9 is refused at eight characters, BackSpace
    // removes the 8, and the second 8 restores "12345678".
    QTest::newRow("a ninth key taken back, with an old password")
        << "old1" << QStringList{"old1", "123456789\b8", "123456789\b8"} << true << false << kDone
        << padded("12345678") << true;
}

void PasswordTest::changes()
{
    QFETCH(QString, volumePassword);
    QFETCH(QStringList, typed);
    QFETCH(bool, ok);
    QFETCH(bool, earlierResult);
    QFETCH(QString, message);
    QFETCH(QByteArray, after);
    QFETCH(bool, sent);

    RigService service;
    service.use("safe-pair");
    setVolumePassword(*service.rig, 0, 0, volumePassword.toLatin1());
    // The password was put into the rig behind the service's back; the rescan makes the service
    // read it before the page is built.
    service.rescan();
    if (earlierResult) {
        // The arrays are filled up with zeros, so old holds "old1" and four zero bytes, the same
        // form as padded("old1").
        const uint8_t old[8] = {'o', 'l', 'd', '1'}, fresh[8] = {'n', 'e', 'w', '2'};
        raidApi.setPasswordFields(2, old, fresh, fresh);
    }

    PageProbe page(pageBackground(), 0, nullptr);
    QVERIFY(page.passwordButton->isEnabled());
    ModalScript script;
    script.passwords(typed, ok).answer(QMessageBox::Ok);
    page.passwordButton->click();
    QCOMPARE(script.seen, QStringList({"dialog", message}));
    QCOMPARE(passwordOf(*service.rig), after);
    // The record stays empty until a password reaches the controller, so this separates a change
    // that was refused from one that was sent with the same bytes.
    QCOMPARE(!service.rig->controller(0).lastPasswordRecord.empty(), sent);
    if (sent) {
        // Exactly the eight bytes, in the record's last eight.
        const auto record = service.rig->controller(0).lastPasswordRecord;
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(record.data()) + 68, 8), after);
    }
    // The page and the service know the new password at once.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(page.blocks[0].info.raids[0].password), 8), after);
    CONTROLLER_BLOCK copy[kMaxControllers];
    raidApi.copyBlocks(copy);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(copy[0].info.raids[0].password), 8), after);
    int result = -1;
    raidApi.getPasswordFields(&result, nullptr, nullptr, nullptr);
    // Whatever the outcome, the page must leave no answer behind for the next change to pick up.
    QCOMPARE(result, 0);
}

// In several rows the text left in the new field equals the confirmation: "123456789" leaves
// "12345678". OK must still refuse, because the user would otherwise get a password other than the
// one typed. In the last row BackSpace comes before the refused character, so "acd" is left and
// the refusal still counts.
void PasswordTest::refusedInputIsExplained_data()
{
    QTest::addColumn<QString>("volumePassword");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QString>("confirmText");
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QList<bool>>("wiped");  // new, confirm
    const QString accented = QString::fromUtf8("\xc3\xa9\xc3\xa8\xc3\xaa");
    QTest::newRow("every typed character refused, no old password")
        << "" << accented << accented << false << QList<bool>{true, true};
    QTest::newRow("one refused character among others")
        << "old1" << QString::fromUtf8("n\xc3\xa9w") << "nw" << false << QList<bool>{true, false};
    QTest::newRow("a ninth typed character") << "old1" << "123456789" << "12345678" << false
                                             << QList<bool>{true, false};
    QTest::newRow("a paste of twelve characters") << "" << "abcdefghijkl" << "abcdefghijkl" << true
                                                  << QList<bool>{true, true};
    // Only what is taken out after a refusal makes up for it.
    QTest::newRow("a refused character after a correction")
        << "old1" << QString::fromUtf8("ab\bc\xc3\xa9" "d") << "acd" << false << QList<bool>{true, false};
}

void PasswordTest::refusedInputIsExplained()
{
    QFETCH(QString, volumePassword);
    QFETCH(QString, newText);
    QFETCH(QString, confirmText);
    QFETCH(bool, pasted);
    QFETCH(QList<bool>, wiped);

    RigService service;
    service.use("safe-pair");
    setVolumePassword(*service.rig, 0, 0, volumePassword.toLatin1());
    service.rescan();
    PageProbe page(pageBackground(), 0, nullptr);
    ModalScript script;
    // Runs while the dialog is open, inside the button click further down, so the captured locals
    // are still alive.
    script.then([&](QWidget *dialog) {
        const auto fields = ModalScript::fields(dialog);
        if (fields[0]->isEnabled())
            typeText(fields[0], volumePassword);
        const QString texts[2] = {newText, confirmText};
        for (int i = 0; i < 2; ++i) {
            // insert() stands for a paste and is checked as one piece; typeText() enters the
            // characters one after the other.
            if (pasted)
                fields[1 + i]->insert(texts[i]);
            else
                typeText(fields[1 + i], texts[i]);
        }
        auto *ok = dialog->findChild<SkinButton *>();
        ok->click();  // the rule is shown (answered below); the dialog stays
        QVERIFY(dialog->isVisible());
        for (int i = 0; i < 2; ++i)
            QCOMPARE(fields[1 + i]->text().isEmpty(), wiped[i] || texts[i].isEmpty());
        // Typed again within the rule, it goes through.
        for (int i = 1; i < 3; ++i) {
            // A field that was not wiped still holds its text. On top of "12345678" the new
            // letters would be refused for length.
            fields[i]->clear();
            typeText(fields[i], "abc");
        }
        ok->click();
    });
    // Two answers are needed: one for the rule shown by the first OK, one for the success message
    // after the second.
    script.answer(QMessageBox::Ok).answer(QMessageBox::Ok);
    page.passwordButton->click();
    QCOMPARE(script.seen, QStringList({"dialog", kAlphabet, kDone}));
    QCOMPARE(passwordOf(*service.rig), padded("abc"));
}

// A disabled button ignores click(), so the slot is called directly to show that it checks for a
// setup by itself and opens no dialog.
void PasswordTest::noSetupNoDialog()
{
    RigService service;
    service.use("free-pair");
    PageProbe page(pageBackground(), 0, nullptr);
    QVERIFY(!page.passwordButton->isEnabled());
    ModalScript script;
    script.answer(QMessageBox::Ok);
    page.slotChangePassword();
    QCOMPARE(script.seen, QStringList{"No Setup! Fail to change the password!"});
}

void PasswordTest::threeVolumesChangeTheFirst()
{
    RigService service;
    service.use("free-pair");
    // Three two-member volumes over the two disks' areas would not fit; the
    // rig takes records as given.
    service.rig->edit([](emu::RigState &s) {
        emu::Controller &c = *s.controller(0);
        // The areas start at 0, 100 and 200 and are 100 long, so the three volumes do not overlap
        // on the disks.
        for (int r = 0; r < 3; ++r) {
            emu::Volume v = emu::MakeVolume(c, emu::LevelPerformance, {0, 1});
            v.name = "V" + std::to_string(r);
            v.text = "T" + std::to_string(r);
            for (auto &m : v.members)
                m.size = 100, m.start = 100 * r;
            c.volumes[r] = v;
        }
    });
    service.rescan();
    PageProbe page(pageBackground(), 0, nullptr);
    ModalScript script;
    script.passwords({"pw", "pw"}).answer(QMessageBox::Ok);
    page.passwordButton->click();
    QCOMPARE(script.seen, QStringList({"dialog", kDone}));
    QCOMPARE(passwordOf(*service.rig, 0, 0), padded("pw"));
    QCOMPARE(passwordOf(*service.rig, 0, 1), QByteArray(8, '\0'));
}

// The password write succeeds and the read that follows fails. The page must report failure, and
// both its own record and the service's must stay as they were.
void PasswordTest::failedReReadLeavesTheRecord()
{
    RigService service;
    service.use("safe-pair");
    PageProbe page(pageBackground(), 0, nullptr);
    CONTROLLER_BLOCK before[kMaxControllers];
    raidApi.copyBlocks(before);
    // The controller takes the password but then answers nothing more.
    emu::Rig &rig = *service.rig;
    rig.setIoHook([&](int, emu::Io direction, uint64_t) {
        // The hook fires on the first read after the password record has arrived, and silences all
        // the drives. The faults check keeps it from setting the same faults again on later reads.
        if (direction == emu::Io::Read && !rig.controller(0).lastPasswordRecord.empty() && !rig.faults(0).any()) {
            emu::Faults faults;
            faults.neverReply = true;
            for (const auto &d : rig.drives())
                rig.setFaultsByKey(d.key, faults);
        }
    });
    ModalScript script;
    script.passwords({"abc", "abc"}).answer(QMessageBox::Ok);
    page.passwordButton->click();
    // The hook goes first: with it still in place, the next read after clearFaults() would find a
    // record and no faults, and silence the drives again.
    rig.setIoHook({});
    rig.clearFaults();
    QCOMPARE(script.seen, QStringList({"dialog", "Fail to change the password for the current setup!"}));
    CONTROLLER_BLOCK after[kMaxControllers];
    raidApi.copyBlocks(after);
    // The whole info record is compared byte for byte, not just the password.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&after[0].info), sizeof after[0].info),
             QByteArray(reinterpret_cast<const char *>(&before[0].info), sizeof before[0].info));
    QCOMPARE(page.blocks[0].info.raids[0].password[0], uint8_t(0));
}

// The page remembers a controller by what it saw before the dialog. When another one has taken its
// slot meanwhile, the change must stop before a password goes to the wrong controller.
void PasswordTest::rescanDuringTheDialogSendsNothing()
{
    RigService service;
    service.use("two-controllers");
    PageProbe page(pageBackground(), 0, nullptr);
    ModalScript script;
    script.then([&](QWidget *dialog) {
        // The monitor rescans while the dialog is open: the controllers swap slots.
        service.rig->edit([](emu::RigState &s) { std::swap(s.attachments[0], s.attachments[1]); });
        service.rescan();
        const auto fields = ModalScript::fields(dialog);
        typeText(fields[1], "abc");
        typeText(fields[2], "abc");
        dialog->findChild<SkinButton *>()->click();
    });
    script.answer(QMessageBox::Ok);
    page.passwordButton->click();
    QCOMPARE(script.seen.size(), 2);
    QVERIFY(script.seen[1].startsWith("The controller has changed"));
    // After the swap either controller could have been addressed by mistake, so both are checked.
    for (int c = 0; c < 2; ++c)
        QVERIFY(service.rig->controller(c).lastPasswordRecord.empty());
}

void PasswordTest::passwordBytes()
{
    PasswordBytes bytes;
    QVERIFY(bytes.assign("Ab1~"));
    QCOMPARE(QByteArray(reinterpret_cast<char *>(bytes.bytes), 8), padded("Ab1~"));
    QVERIFY(!bytes.assign(QString::fromUtf8("\xc3\xa9t\xc3\xa9")));  // no character is cut into another
    // The refusal also removed the "Ab1~" held before, so stale bytes cannot be used by accident.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(bytes.bytes), 8), QByteArray(8, '\0'));
    QVERIFY(!bytes.assign("123456789"));
    // An empty password is valid and has the same eight zeros as a refused one; the return value
    // alone tells them apart.
    QVERIFY(bytes.assign(""));
    const uint8_t zeros[8] = {};
    QVERIFY(bytes == zeros);
    // A null pointer does not count as equal, even to a password of zeros.
    QVERIFY(bytes != nullptr);
}

QTEST_MAIN(PasswordTest)
#include "tst_password.moc"
