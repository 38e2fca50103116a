/*
 * Builds the skinned password dialog, runs it over a page and hands its entries to the caller
 * through raidApi. The static ask() clears the stored entries, runs a dialog, and reads back what
 * slotOK() stored; a result of 0 means that OK never went through. slotOK() stores and closes only
 * after the refusal check, the conversion to bytes and, outside mode 1, the comparison of the new
 * and confirmed password; otherwise the dialog stays open. The field texts are wiped both on a
 * completed OK and in the destructor.
 */
#include "setupdialog.h"

#include "crkraidapi.h"
#include "passwordfield.h"
#include "skinbutton.h"
#include "skinpixmaps.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>

#include <algorithm>

namespace {

const QString kProductTitle = QStringLiteral("Duovault");

// Label and field go together; slotOK() later uses the field's hidden state to pass over rows that
// were not asked for.
void showRow(QLabel *label, QLineEdit *edit, bool shown)
{
    label->setVisible(shown);
    edit->setVisible(shown);
}

}  // namespace

// Creates no widgets and loads no images: the pointers stay null, which the destructor allows for.
SetupDialog::SetupDialog(QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint)
{
}

// Creates all three rows in every mode, then shows, hides or greys them by mode, so slotOK() and
// wipeFields() can use the three fields without null checks.
SetupDialog::SetupDialog(int mode, int raidCount, bool noOldPassword, QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint), mode(mode), raidCount(raidCount)
{
    setModal(true);

    // The paths must be filled in before the loop below loads from them.
    initImages();
    for (int i = 0; i < 6; ++i)
        images[i] = new QPixmap(skin::pixmap(imagePaths[i]));

    skin::dressWindow(this, *images[0], imagePaths[1]);
    // The layout is measured from the background image.
    const int w = images[0]->width();
    const int h = images[0]->height();

    titleLabel = new QLabel(this);
    titleLabel->setPixmap(*images[5]);
    titleLabel->setGeometry(QRect(QPoint(130, 0), images[5]->size()));
    titleLabel->show();

    captionLabel = new QLabel(this);
    captionLabel->setFont(QFont(QStringLiteral("Verdana"), 10, QFont::Bold, false));
    captionLabel->setGeometry(65, 75, 150, 25);

    promptLabel = new QLabel(this);
    promptLabel->setFont(QFont(QStringLiteral("Verdana"), 8, QFont::Normal, false));
    promptLabel->setWordWrap(true);
    promptLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A background 400 wide gives a prompt 264 wide; the floor of 0 keeps a narrower or empty
    // image from giving a negative width.
    promptLabel->setGeometry(65, 102, std::max(0, w - 136), 43);

    QLabel **labels[3] = {&fieldLabel1, &fieldLabel2, &fieldLabel3};
    QLineEdit **edits[3] = {&passwordEdit1, &passwordEdit2, &passwordEdit3};
    for (int row = 0; row < 3; ++row) {
        QLabel *label = new QLabel(this);
        label->setFont(QFont(QStringLiteral("Verdana"), 9, QFont::Bold, false));
        label->setAlignment(Qt::AlignCenter);
        // Rows start at 147, 175 and 203: 23 high with 5 between them.
        label->setGeometry(68, 147 + 28 * row, 122, 23);
        *labels[row] = label;
        QLineEdit *edit = new QLineEdit(this);
        MakePasswordField(edit);
        edit->setGeometry(195, 147 + 28 * row, 165, 23);
        *edits[row] = edit;
    }

    captionLabel->setText(tr("Setup Password"));
    if (mode == 1) {
        promptLabel->setText(tr("Please enter the existing password."));
        if (raidCount > 1) {
            fieldLabel1->setText(tr("Password 1"));
            fieldLabel2->setText(tr("Password 2"));
            showRow(fieldLabel1, passwordEdit1, true);
            showRow(fieldLabel2, passwordEdit2, true);
        } else {
            fieldLabel1->setText(tr("Password"));
            showRow(fieldLabel1, passwordEdit1, true);
            showRow(fieldLabel2, passwordEdit2, false);
        }
        showRow(fieldLabel3, passwordEdit3, false);
    } else {
        fieldLabel1->setText(tr("Old Password"));
        fieldLabel2->setText(tr("New Password"));
        fieldLabel3->setText(tr("Confirm Password"));
        if (noOldPassword) {
            promptLabel->setText(
                tr("Please enter the new password. If you don't want to set any password, just keep it empty."));
            // A disabled field takes no typing, so the old entry stays empty.
            fieldLabel1->setEnabled(false);
            passwordEdit1->setEnabled(false);
        } else {
            promptLabel->setText(tr("Please enter the old password and the new password. If you don't want to set "
                                    "any password, just keep it empty."));
        }
        showRow(fieldLabel1, passwordEdit1, true);
        showRow(fieldLabel2, passwordEdit2, true);
        showRow(fieldLabel3, passwordEdit3, true);
    }
    captionLabel->show();
    promptLabel->show();

    okButton = new SkinButton(this);
    okButton->setImages(images[2], images[3], images[4]);
    okButton->setCaption(tr("OK"));
    okButton->setToolTip(tr("OK button"));
    connect(okButton, &SkinButton::clicked, this, &SetupDialog::slotOK);
    const QSize button = images[2]->size();
    okButton->setGeometry(w / 2 - button.width() / 2, h - 63, button.width(), button.height());
    okButton->show();
}

SetupDialog::~SetupDialog()
{
    // Null after the constructor that takes only a parent, which makes no fields to wipe.
    if (passwordEdit1)
        wipeFields();
    // The button draws the images: it goes before they do.
    delete okButton;
    for (QPixmap *image : images)
        delete image;
}

// The order is fixed by use: 0 background, 1 its mask, 2 to 4 the button's normal, clicked and
// rollover looks, 5 the title.
void SetupDialog::initImages()
{
    const char *paths[6] = {":/Images/message.bmp",       ":/Images/message_mask.bmp",
                            ":/Images/button_normal.bmp", ":/Images/button_click.bmp",
                            ":/Images/button_rollover.bmp", ":/Images/title_about.bmp"};
    for (int i = 0; i < 6; ++i)
        imagePaths[i] = QString::fromLatin1(paths[i]);
}

int SetupDialog::execOver(QWidget *parent)
{
    QWidget *anchor = parent && parent->parentWidget() ? parent->parentWidget() : parent;
    if (anchor) {
        // The anchor's place in its window (the page stack's offset in the
        // main window), on the screen where that window is now.
        const QPoint offset(std::max(0, anchor->x()), std::max(0, anchor->y()));
        // A window's offset already is a screen position. An anchor that is not a window has a
        // parent widget, so the call through it needs no check. An anchor at (-5, 40) in its
        // parent counts as (0, 40).
        move(anchor->isWindow() ? offset : anchor->parentWidget()->mapToGlobal(offset));
    }
    return exec();
}

// The return value of exec is not used: clearing the stored mode first is what makes 0 mean that
// the dialog was left without a completed OK.
int SetupDialog::ask(int mode, int raidCount, bool noOldPassword, QWidget *page, PasswordBytes entries[3])
{
    raidApi.setPasswordFields(0, nullptr, nullptr, nullptr);
    {
        // The inner block destroys the dialog, and with it the typed text, before the entries are
        // read.
        SetupDialog dialog(mode, raidCount, noOldPassword, page);
        dialog.execOver(page);
    }
    int result = 0;
    raidApi.getPasswordFields(&result, entries[0].bytes, entries[1].bytes, entries[2].bytes);
    raidApi.setPasswordFields(0, nullptr, nullptr, nullptr);
    return result;
}

void SetupDialog::wipeFields()
{
    WipePasswordField(passwordEdit1);
    WipePasswordField(passwordEdit2);
    WipePasswordField(passwordEdit3);
}

void SetupDialog::slotOK()
{
    // A field that refused what the user typed or pasted, and was not
    // corrected since, does not hold what the user meant; nor does one that
    // holds text the rule does not allow. Say what a password may hold and
    // let it be typed again.
    QLineEdit *refused = nullptr;
    // The loop does not stop at the first hit, so every refused field in use is emptied at once,
    // while the focus goes to the first of them.
    for (QLineEdit *edit : {passwordEdit1, passwordEdit2, passwordEdit3})
        if (PasswordFieldRefused(edit)) {
            // Emptying the field is not enough to lift the refusal: a 9-character paste into an
            // empty field leaves it empty, so setText changes nothing and the validator hears of
            // no change.
            ForgetPasswordRefusal(edit);
            if (!edit->isHidden() && edit->isEnabled()) {
                WipePasswordField(edit);
                if (!refused)
                    refused = edit;
            }
        }
    if (refused) {
        refused->setFocus();
        QMessageBox::warning(this, QStringLiteral("%1 Configuration").arg(kProductTitle),
                             tr("A password holds at most 8 characters, each one of these:\n%1\nPlease enter it "
                                "again!")
                                 .arg(PasswordAlphabetText()),
                             QMessageBox::Ok);
        return;
    }

    PasswordBytes first, second, third;
    // The fields take only the password alphabet as the user types; text
    // set otherwise is not checked by them, and is refused here rather than
    // taken for another password.
    const bool twoFields = mode != 1 || raidCount > 1;
    // A field not asked for is skipped and its entry stays zero: mode 1 with one volume converts
    // the first alone. A failed conversion leaves the dialog open with nothing stored.
    const bool taken = first.assign(passwordEdit1->text()) &&
                       (!twoFields || second.assign(passwordEdit2->text())) &&
                       (mode == 1 || third.assign(passwordEdit3->text()));
    if (!taken)
        return;
    if (mode != 1 && second != third) {
        QMessageBox::warning(this, QStringLiteral("%1 Configuration").arg(kProductTitle),
                             tr("The new password is different from the confirm password. Please enter it again!"),
                             QMessageBox::Ok);
        return;
    }
    // Stored before accept(), since the caller reads the entries once exec has returned; the mode
    // doubles as the nonzero result.
    raidApi.setPasswordFields(mode, first.bytes, second.bytes, third.bytes);
    wipeFields();
    accept();
}

void SetupDialog::mousePressEvent(QMouseEvent *event)
{
    // The window is frameless and has no title bar to drag, so the three mouse handlers move it.
    drag.press(event);
}

void SetupDialog::mouseMoveEvent(QMouseEvent *event)
{
    drag.move(this, event);
}

void SetupDialog::mouseReleaseEvent(QMouseEvent *)
{
    drag.release();
}
