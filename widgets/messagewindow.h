// The program's own message box: a frameless window drawn from bitmaps with
// a title image for the kind of message, a rich-text message and one OK
// button. It is modeless; the owner places it with move() and shows it.
#pragma once

#include "windowdrag.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <array>

class QLabel;
class SkinButton;

class MessageWindow : public QWidget
{
    Q_OBJECT

public:
    enum Type { Information = 0, Warning = 1, Error = 2, About = 3 };
    static constexpr int ImageCount = 9;

    // Only the empty shell: no images and no children.
    explicit MessageWindow(QWidget *parent = nullptr);
    // The whole window, hidden and unplaced. `type` 0 information, 1 warning,
    // 2 error, anything else about. With `hideOnClose` a close request only
    // hides the window, which can be shown again; otherwise the window closes
    // and is deleted. `centred` centres the text instead of starting it at the
    // top left.
    MessageWindow(const QString &text, int type, QWidget *parent, bool hideOnClose, bool centred);
    ~MessageWindow() override;

    void setOpen(bool open) { this->open = open; }
    bool isOpen() const { return open; }

    QString message() const { return text; }
    int messageType() const { return type; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void initImages();
    const QPixmap &titleImage() const;

    QString text;
    int type = Information;
    QLabel *titleLabel = nullptr;
    QLabel *textLabel = nullptr;
    SkinButton *okButton = nullptr;
    std::array<QPixmap, ImageCount> images;
    std::array<QString, ImageCount> imagePaths;
    WindowDrag drag;
    bool hideOnClose = false;
    bool open = true;
};
