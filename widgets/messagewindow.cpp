#include "messagewindow.h"

#include "skinbutton.h"
#include "skinpixmaps.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>

namespace {

// Qt wraps rich text at word boundaries only, so a word wider than the line
// (a long model name without spaces) would run out of the label. Such words
// get a zero-width break opportunity after each character; tags and
// character references are left whole.
QString breakLongWords(const QString &html, const QFontMetrics &metrics, int width)
{
    QString shown;
    QString word;
    auto endWord = [&] {
        if (metrics.horizontalAdvance(word) <= width) {
            shown += word;
        } else {
            bool inReference = false;
            for (const QChar c : word) {
                shown += c;
                if (c == QLatin1Char('&'))
                    inReference = true;
                else if (c == QLatin1Char(';'))
                    inReference = false;
                if (!inReference)
                    shown += QChar(0x200B);
            }
        }
        word.clear();
    };
    bool inTag = false;
    for (const QChar c : html) {
        if (inTag) {
            shown += c;
            inTag = c != QLatin1Char('>');
        } else if (c == QLatin1Char('<') || c.isSpace()) {
            endWord();
            shown += c;
            inTag = c == QLatin1Char('<');
        } else {
            word += c;
        }
    }
    endWord();
    return shown;
}

enum ImageIndex {
    Background,
    Mask,
    ButtonNormal,
    ButtonClick,
    ButtonRollover,
    TitleInformation,
    TitleWarning,
    TitleError,
    TitleAbout,
};

} // namespace

MessageWindow::MessageWindow(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
}

MessageWindow::MessageWindow(const QString &text, int type, QWidget *parent, bool hideOnClose,
                             bool centred)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      text(text),
      type(type),
      hideOnClose(hideOnClose)
{
    // A closed message that does not hide is of no further use: nobody keeps a
    // pointer to it, so it goes at once instead of waiting for its parent.
    setAttribute(Qt::WA_DeleteOnClose, !hideOnClose);

    initImages();
    for (int i = 0; i < ImageCount; ++i)
        images[i] = skin::pixmap(imagePaths[i]);

    skin::dressWindow(this, images[Background], imagePaths[Mask]);
    const int w = width();
    const int h = height();

    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setPixmap(titleImage());
    titleLabel->setGeometry(QRect(QPoint(130, 0), images[TitleInformation].size()));
    titleLabel->show();

    const QRect textArea(65, 85, w - 130, h - 160);
    // Warnings and errors are written in pink and red, which need a dark
    // ground to be read; information is written in blue, which needs a light
    // one. The window's picture is the light card; the darker messages sit
    // on a dark panel laid over it.
    if (type == Warning || type == Error) {
        auto *panel = new QWidget(this);
        panel->setObjectName(QStringLiteral("textPanel"));
        panel->setAttribute(Qt::WA_StyledBackground);
        panel->setAttribute(Qt::WA_TransparentForMouseEvents);
        panel->setStyleSheet(QStringLiteral("#textPanel { background-color: #0b0e12; border-radius: 8px; }"));
        panel->setGeometry(textArea.adjusted(-10, -8, 10, 0));
        panel->show();
    }

    const QFont font(QStringLiteral("Verdana"), 9, QFont::Bold, false);
    textLabel = new QLabel(breakLongWords(text, QFontMetrics(font), textArea.width()), this);
    textLabel->setObjectName(QStringLiteral("textLabel"));
    textLabel->setFont(font);
    textLabel->setWordWrap(true);
    textLabel->setAlignment(centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    textLabel->setGeometry(textArea);
    // The message is part of the body that drags the window: a rich-text
    // label would otherwise keep the mouse moves of a drag grabbed on it.
    textLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    textLabel->show();

    okButton = new SkinButton(this);
    okButton->setObjectName(QStringLiteral("okButton"));
    okButton->setImages(&images[ButtonNormal], &images[ButtonClick], &images[ButtonRollover]);
    okButton->setCaption(tr("OK"));
    okButton->setToolTip(tr("OK button"));
    connect(okButton, &QAbstractButton::clicked, this, &QWidget::close);
    const QSize button = images[ButtonNormal].size();
    okButton->setGeometry(w / 2 - button.width() / 2, h - 63, button.width(), button.height());
    okButton->show();
}

MessageWindow::~MessageWindow() = default;

void MessageWindow::initImages()
{
    imagePaths = {
        QStringLiteral(":/Images/message.bmp"),
        QStringLiteral(":/Images/message_mask.bmp"),
        QStringLiteral(":/Images/button_normal.bmp"),
        QStringLiteral(":/Images/button_click.bmp"),
        QStringLiteral(":/Images/button_rollover.bmp"),
        QStringLiteral(":/Images/title_info.bmp"),
        QStringLiteral(":/Images/title_warning.bmp"),
        QStringLiteral(":/Images/title_error.bmp"),
        QStringLiteral(":/Images/title_about.bmp"),
    };
}

const QPixmap &MessageWindow::titleImage() const
{
    switch (type) {
    case Information:
        return images[TitleInformation];
    case Warning:
        return images[TitleWarning];
    case Error:
        return images[TitleError];
    default:
        return images[TitleAbout];
    }
}

void MessageWindow::mousePressEvent(QMouseEvent *event)
{
    drag.press(event);
}

void MessageWindow::mouseMoveEvent(QMouseEvent *event)
{
    drag.move(this, event);
}

void MessageWindow::mouseReleaseEvent(QMouseEvent *)
{
    drag.release();
}

void MessageWindow::closeEvent(QCloseEvent *event)
{
    open = false;
    if (hideOnClose) {
        setVisible(false);
        event->ignore();
    } else {
        event->accept();
    }
}
