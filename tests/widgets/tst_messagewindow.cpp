// MessageWindow: its layout, title per type, text placement, closing and
// hiding, and dragging by its body.

#include "messagewindow.h"
#include "patience.h"
#include "skinbutton.h"
#include "widgettest.h"

#include <QLabel>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextDocumentFragment>
#include <QWindow>
#include <QtTest>

namespace {

// Builds message windows of several types and checks their geometry, title image, painted text,
// closing and dragging. Tests that need real pixels or mouse events go through shown(), which
// places the window, shows it and waits until it is exposed; the others construct it directly and
// read its properties. All share the `message` pointer, which becomes null when a window deletes
// itself. Text is located by colour: reports are written in magenta or red, and the pixels that
// match are searched in a grab of this rectangle, the text label's place in window coordinates.
const QRect textArea(65, 85, 318, 139);

// Wide limits instead of an exact match, because smoothed glyph edges blend the text colour with
// what lies beneath: (200, 60, 200) still counts as magenta.
bool isMagenta(const QColor &c)
{
    return c.red() > 140 && c.blue() > 140 && c.green() < 110;
}

// The upper limit on blue keeps magenta text from passing as red.
bool isRed(const QColor &c)
{
    return c.red() > 150 && c.green() < 100 && c.blue() < 100;
}

} // namespace

class MessageWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void layout();
    void titleByType_data();
    void titleByType();
    void textPlacement_data();
    void textPlacement();
    void longTextWraps();
    void longWordsWrapAnywhere();
    void redReportOnTwoLines();
    void okHidesAWindowThatHidesOnClose();
    void okClosesOtherWindows();
    void dragsByItsBody();
    void dragsFromAnyPointOfItsBody_data();
    void dragsFromAnyPointOfItsBody();
    void pressOnOkStartsNoDrag();
    void emptyShell();

private:
    // The message window of `text`, shown and exposed; null, with the test
    // failed, when it was not exposed within the tests' patience.
    MessageWindow *shown(const QString &text, int type = MessageWindow::Information,
                         bool hideOnClose = false, bool centred = false);
    // Looks the label up by its object name. The result is null when there is no such child, as in
    // the window of emptyShell(), so callers that use it directly need a window built with a text.
    QLabel *child(const char *name) const { return message->findChild<QLabel *>(name); }
    SkinButton *okButton() const { return message->findChild<SkinButton *>("okButton"); }
    // Where the message text paints pixels that `match` accepts, in window pixels.
    template <typename Match>
    QRect textPixels(Match match) const
    {
        // The grabbed image starts at (0, 0), whatever part of the window it shows, so the bounds
        // have to be shifted by the corner of textArea to be window coordinates again.
        return boundsOf(message->grab(textArea).toImage(), match).translated(textArea.topLeft());
    }

    // Becomes null by itself when the window is destroyed. okClosesOtherWindows() checks exactly
    // that, and cleanup() may then still delete it, as deleting null does nothing.
    QPointer<MessageWindow> message;
};

void MessageWindowTest::cleanup()
{
    delete message;
}

MessageWindow *MessageWindowTest::shown(const QString &text, int type, bool hideOnClose,
                                        bool centred)
{
    message = new MessageWindow(text, type, nullptr, hideOnClose, centred);
    // Away from the screen's edges, so that a drag by (-30, 5) still ends at positive coordinates.
    message->move(100, 100);
    message->show();
    if (!QTest::qWaitForWindowExposed(message, kPatienceMs)) {
        // qFail() records the failure but does not leave the calling test. Callers therefore wrap
        // shown() in QVERIFY, which stops them at the null returned here.
        QTest::qFail(PatienceRanOut(QStringLiteral("the message window to be exposed")).constData(), __FILE__, __LINE__);
        return nullptr;
    }
    return message;
}

void MessageWindowTest::layout()
{
    message = new MessageWindow(QStringLiteral("Disk Inserted"), 0, nullptr, false, false);
    // Being open is a state of its own, apart from being visible: a window that has not been shown
    // yet already counts as open.
    QVERIFY(!message->isVisible());
    QVERIFY(message->isOpen());
    QVERIFY(message->windowFlags().testFlag(Qt::Window));
    QVERIFY(message->windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(message->size(), QSize(448, 299));

    // Its shape has rounded corners.
    const QRegion shape = message->mask();
    // In a window of 448 x 299 the last pixel is (447, 298). Two opposite corners must be cut away
    // while the middle stays.
    QVERIFY(!shape.contains(QPoint(0, 0)));
    QVERIFY(!shape.contains(QPoint(447, 298)));
    QVERIFY(shape.contains(QPoint(224, 150)));

    QCOMPARE(child("titleLabel")->geometry(), QRect(130, 0, 195, 27));
    QLabel *text = child("textLabel");
    // Ties the label to the rectangle that the pixel tests grab; if the label moved, they would
    // search in the wrong place.
    QCOMPARE(text->geometry(), textArea);
    QCOMPARE(text->text(), QStringLiteral("Disk Inserted"));
    QVERIFY(text->wordWrap());
    QCOMPARE(text->font().family(), QStringLiteral("Verdana"));
    QCOMPARE(text->font().pointSize(), 9);
    QCOMPARE(text->font().weight(), QFont::Bold);

    SkinButton *ok = okButton();
    QCOMPARE(ok->geometry(), QRect(195, 236, 59, 20));
    QCOMPARE(ok->caption(), QStringLiteral("OK"));
    QCOMPARE(ok->toolTip(), QStringLiteral("OK button"));
}

void MessageWindowTest::titleByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("image");
    QTest::newRow("information") << 0 << ":/Images/title_info.bmp";
    QTest::newRow("warning") << 1 << ":/Images/title_warning.bmp";
    QTest::newRow("error") << 2 << ":/Images/title_error.bmp";
    QTest::newRow("about") << 3 << ":/Images/title_about.bmp";
    // Numbers beyond the known types, above or below, get the about title.
    QTest::newRow("4: about") << 4 << ":/Images/title_about.bmp";
    QTest::newRow("-1: about") << -1 << ":/Images/title_about.bmp";
}

void MessageWindowTest::titleByType()
{
    QFETCH(int, type);
    QFETCH(QString, image);
    message = new MessageWindow(QStringLiteral("x"), type, nullptr, false, false);
    // The number comes back as it was given, even where the title falls back to the about image.
    QCOMPARE(message->messageType(), type);
    const QImage title = child("titleLabel")->pixmap().toImage();
    // Two QImages of different formats compare as unequal even when they look the same, so both
    // are brought to one format first.
    QCOMPARE(title.convertToFormat(QImage::Format_RGB32),
             QImage(image).convertToFormat(QImage::Format_RGB32));
}

void MessageWindowTest::textPlacement_data()
{
    QTest::addColumn<bool>("centred");
    QTest::newRow("top left") << false;
    QTest::newRow("centred") << true;
}

void MessageWindowTest::textPlacement()
{
    QFETCH(bool, centred);
    QVERIFY(shown(QStringLiteral("<font color=#ff00ff>Controller Inserted</font>"), 0, false, centred));
    const QRect text = textPixels(isMagenta);
    QVERIFY(!text.isNull());
    if (centred) {
        // A few pixels of tolerance, since the bounds enclose the painted glyphs and not the
        // line's full box. The centre of textArea is (223, 154).
        QVERIFY(qAbs(text.center().x() - textArea.center().x()) <= 3);
        QVERIFY(qAbs(text.center().y() - textArea.center().y()) <= 4);
    } else {
        // Glyphs start a little below the top of their line, hence the larger allowance downwards.
        QVERIFY(text.left() - textArea.left() <= 3);
        QVERIFY(text.top() - textArea.top() <= 6);
    }
}

void MessageWindowTest::longTextWraps()
{
    QVERIFY(shown(QStringLiteral("<font color=#ff00ff>The disk on the SATA_E2 (port 1) connector of "
                                 "Controller 1 has been removed while the RAID was rebuilding.</font>")));
    const QRect text = textPixels(isMagenta);
    const int lineHeight = QFontMetrics(child("textLabel")->font()).height();
    // More than two line heights of painted text means that it took at least three lines.
    QVERIFY(text.height() > 2 * lineHeight);
    QVERIFY(textArea.contains(text));
}

// A model name of 40 characters without a space is wider than the line: it
// is broken inside rather than cut off, and the rest still wraps at spaces.
void MessageWindowTest::longWordsWrapAnywhere()
{
    // The entity &amp; counts as one of the 40 characters but takes five in the source. A break
    // placed inside it would spoil it, which the check for an intact &amp; further down would
    // catch.
    const QString model = QStringLiteral("WDC&amp;WD40EZRZ00GBGB0SAMSUNGHD204UIHITACHI");
    const QString report = QStringLiteral("<font color=pink>The disk (%1, 5VMJ2ZKA) is just unplugged.</font>").arg(model);
    message = new MessageWindow(report, 1, nullptr, false, false);
    QLabel *label = child("textLabel");

    // The widest line of `html` laid out as the label lays it out.
    auto widestLine = [&](const QString &html) {
        QTextDocument document;
        document.setDefaultFont(label->font());
        // A QTextDocument has a margin by default, which would take away from the text width set
        // below and make the lines narrower than the label's.
        document.setDocumentMargin(0);
        QTextOption wrapping;
        wrapping.setWrapMode(QTextOption::WordWrap);  // as a label with word wrap
        document.setDefaultTextOption(wrapping);
        document.setHtml(html);
        document.setTextWidth(textArea.width());
        document.size();  // lays it out
        qreal widest = 0;
        // With wrapping at words, a word that does not fit stays whole and its line's natural
        // width exceeds the text width. The widest line over all blocks thus tells whether
        // anything would be cut off.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (int i = 0; i < block.layout()->lineCount(); ++i)
                widest = std::max(widest, block.layout()->lineAt(i).naturalTextWidth());
        return widest;
    };
    // Shows first that the report as given really is too wide for the 318 pixels; otherwise the
    // next check would pass without any breaking.
    QVERIFY(widestLine(report) > textArea.width());
    QVERIFY(widestLine(label->text()) <= textArea.width());
    // The label may differ from the report just by zero-width spaces (U+200B), which permit a
    // break without being visible. Once they are removed, the plain texts must be equal.
    QCOMPARE(QTextDocumentFragment::fromHtml(label->text()).toPlainText().remove(QChar(0x200B)),
             QTextDocumentFragment::fromHtml(report).toPlainText());
    // The window still hands out the report as it was given, without the break points added for
    // the label.
    QCOMPARE(message->message(), report);
    QVERIFY(label->text().contains(QStringLiteral("&amp;")));
    // The ordinary words after the model name must have no break points among them.
    QVERIFY(label->text().contains(QStringLiteral(" is just unplugged.")));
}

void MessageWindowTest::redReportOnTwoLines()
{
    QVERIFY(shown(QStringLiteral("<font color=red>Disk unplugged<br>Port 1 of Controller 1</font>"), 1));
    const QImage image = message->grab(textArea).toImage();
    // Count the bands of rows that hold red pixels.
    int bands = 0;
    // A band begins at a row with red that follows a row without any. Red in rows 5 to 14 and 20
    // to 29, for example, makes two bands, one for each line of text.
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        bool red = false;
        for (int x = 0; x < image.width() && !red; ++x)
            red = isRed(image.pixelColor(x, y));
        bands += red && !inBand;
        inBand = red;
    }
    QCOMPARE(bands, 2);
}

void MessageWindowTest::okHidesAWindowThatHidesOnClose()
{
    QVERIFY(shown(QStringLiteral("About"), MessageWindow::About, true, true));
    QTest::mouseClick(okButton(), Qt::LeftButton);
    QVERIFY(!message->isVisible());
    QVERIFY(!message->isOpen());
    // Carries out any pending deleteLater() right away. Without this, finding the window still
    // alive would prove nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(message);

    // Any further close request is refused the same way.
    message->setOpen(true);
    message->show();
    QVERIFY(message->isVisible());
    // close() returns false because the window refuses the close event, yet it hides and is no
    // longer open.
    QVERIFY(!message->close());
    QVERIFY(!message->isVisible());
    QVERIFY(!message->isOpen());

    // Shown again, unchanged.
    message->setOpen(true);
    message->show();
    QVERIFY(message->isOpen());
    QCOMPARE(child("textLabel")->text(), QStringLiteral("About"));
    QCOMPARE(message->size(), QSize(448, 299));
}

void MessageWindowTest::okClosesOtherWindows()
{
    QVERIFY(shown(QStringLiteral("Disk Inserted")));
    QTest::mouseClick(okButton(), Qt::LeftButton);
    QVERIFY(!message->isVisible());
    QVERIFY(!message->isOpen());
    // Closed for good: nobody can show it again, so it is deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!message);
}

void MessageWindowTest::dragsByItsBody()
{
    QVERIFY(shown(QStringLiteral("Drag me")));
    const QPoint start = message->pos();
    const QPoint grabbed(20, 150); // on the background, beside the text
    // The first point is relative to the window, the second is the same spot on the screen.
    sendMouse(message, QEvent::MouseButtonPress, grabbed, start + grabbed);
    sendMouse(message, QEvent::MouseMove, grabbed, start + grabbed + QPoint(90, 40));
    AWAIT_COMPARE(message->pos(), start + QPoint(90, 40));
    // Positions are measured from the press and not from the previous move: after (90, 40) this
    // move to (-30, 5) must end at start + (-30, 5), not at start + (60, 45).
    sendMouse(message, QEvent::MouseMove, grabbed, start + grabbed + QPoint(-30, 5));
    AWAIT_COMPARE(message->pos(), start + QPoint(-30, 5));

    // Once released, moving the mouse moves nothing.
    sendMouse(message, QEvent::MouseButtonRelease, grabbed, start + grabbed + QPoint(-30, 5));
    const QPoint dropped = message->pos();
    sendMouse(message, QEvent::MouseMove, grabbed, start + grabbed + QPoint(200, 200),
              Qt::NoButton);
    // Gives a move requested by mistake the time to take effect before the position is compared.
    QCoreApplication::processEvents();
    QCOMPARE(message->pos(), dropped);
}

void MessageWindowTest::dragsFromAnyPointOfItsBody_data()
{
    QTest::addColumn<QPoint>("grabbed");
    // Three spots with different receivers: the bare window, the title label and the text label. A
    // press on a label has to reach the window too, or the drag would not start there.
    QTest::newRow("background") << QPoint(20, 150);
    QTest::newRow("title image") << QPoint(200, 12);
    QTest::newRow("text of the report") << QPoint(100, 95);
}

void MessageWindowTest::dragsFromAnyPointOfItsBody()
{
    QFETCH(QPoint, grabbed);
    // Played on the window handle, so that each event goes to the child under
    // the pointer, as the user's mouse would.
    QVERIFY(shown(QStringLiteral("<font color=red>Disk unplugged<br>Port 1 of Controller 1</font>"), 1));
    QWindow *screenWindow = message->windowHandle();
    const QPoint start = message->pos();
    QTest::mousePress(screenWindow, Qt::LeftButton, {}, grabbed);
    QTest::mouseMove(screenWindow, grabbed + QPoint(40, 30));
    AWAIT_COMPARE(message->pos(), start + QPoint(40, 30));
    // The window has followed the pointer by (40, 30), so the pointer is at `grabbed` again in
    // window coordinates, and the release moves nothing further.
    QTest::mouseRelease(screenWindow, Qt::LeftButton, {}, grabbed);

    // The release ended the drag: a later move with no button held moves nothing.
    const QPoint dropped = message->pos();
    QTest::mouseMove(screenWindow, grabbed + QPoint(90, 90));
    QCoreApplication::processEvents();
    QCOMPARE(message->pos(), dropped);
}

void MessageWindowTest::pressOnOkStartsNoDrag()
{
    QVERIFY(shown(QStringLiteral("Stay")));
    const QPoint start = message->pos();
    QTest::mousePress(okButton(), Qt::LeftButton);
    // Sent straight to the window while the button is held down on OK. The window saw no press on
    // its body, so it has nothing to measure this move from and must stay.
    sendMouse(message, QEvent::MouseMove, QPoint(200, 240), start + QPoint(300, 300));
    QCoreApplication::processEvents();
    QCOMPARE(message->pos(), start);
    QTest::mouseRelease(okButton(), Qt::LeftButton);
}

void MessageWindowTest::emptyShell()
{
    // Without arguments the window has no labels and no OK button, so child() and okButton() would
    // return null here.
    message = new MessageWindow;
    QVERIFY(message->isOpen());
    QCOMPARE(message->messageType(), 0);
    QVERIFY(message->message().isEmpty());
    QVERIFY(message->children().isEmpty());
    QVERIFY(message->windowFlags().testFlag(Qt::FramelessWindowHint));
}

QTEST_MAIN(MessageWindowTest)
#include "tst_messagewindow.moc"
