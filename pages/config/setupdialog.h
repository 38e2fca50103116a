// The small skinned dialog that asks for the setup password of a controller's
// volumes (mode 1) or for the old, new and confirmed password (mode 2). It
// does not talk to the controller: OK hands the entries to the service
// object, where the caller reads them after the dialog has closed.
#pragma once

#include "windowdrag.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QMouseEvent;
class QPixmap;
class SkinButton;
struct PasswordBytes;

class SetupDialog : public QDialog
{
    Q_OBJECT

public:
    // Mode 1 asks for the passwords of `raidCount` volumes (one field, or two
    // when raidCount is above 1); any other mode asks for a new password, the
    // old-password row greyed out when `noOldPassword`.
    SetupDialog(int mode, int raidCount, bool noOldPassword, QWidget *parent);
    explicit SetupDialog(QWidget *parent);
    ~SetupDialog() override;

    // Moves the dialog over `parent`'s parent widget (the parent itself when
    // it has none): to that widget's offset in its window, negative
    // coordinates taken as 0, wherever the window is on the screen; and runs it.
    int execOver(QWidget *parent);

    // Runs one dialog over `page` and takes what its OK stored: returns the
    // stored result (the mode, or 0 when the dialog was left another way)
    // with the three entries. The service's stored entries are cleared before
    // the dialog opens and again after they are read.
    static int ask(int mode, int raidCount, bool noOldPassword, QWidget *page, PasswordBytes entries[3]);

public slots:
    void slotOK();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

    void initImages();

    int mode = 1;
    int raidCount = 0;
    QLabel *titleLabel = nullptr;
    QLabel *captionLabel = nullptr;
    QLabel *promptLabel = nullptr;
    QLabel *fieldLabel1 = nullptr;
    QLabel *fieldLabel2 = nullptr;
    QLabel *fieldLabel3 = nullptr;
    QLineEdit *passwordEdit1 = nullptr;
    QLineEdit *passwordEdit2 = nullptr;
    QLineEdit *passwordEdit3 = nullptr;
    SkinButton *okButton = nullptr;
    QPixmap *images[6] = {};
    QString imagePaths[6];
    WindowDrag drag;

private:
    void wipeFields();
};
