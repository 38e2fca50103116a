// The event log page: reading the log file, appending new events, Clear and
// Save with scripted answers to their dialogs.
#include "eventlogpage.h"

#include "crkraidapi.h"
#include "patience.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

namespace {

// Answers the modal dialogs that the page opens, in order, and notes what
// each one said.
class DialogScript : public QObject {
public:
    using Answer = std::function<void(QWidget *)>;

    // The script has to exist before the call that opens a dialog. That call does not return until
    // the dialog closes, so the answer can only come from this timer, which the dialog's own event
    // loop keeps running.
    explicit DialogScript(std::initializer_list<Answer> answers) : answers_(answers)
    {
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start(5);
    }
    ~DialogScript() override { timer_.stop(); }

    bool allAnswered() const { return answers_.empty(); }
    QStringList seen;  // "title|text" of each message box, "file dialog" for a file dialog

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        // A dialog can stay the active modal widget for several polls after its answer, so the one
        // last answered is skipped. Without that check it would use up the answer meant for the
        // next dialog.
        if (!modal || modal == last_ || answers_.empty())
            return;
        last_ = modal;
        if (auto *box = qobject_cast<QMessageBox *>(modal))
            seen << box->windowTitle() + "|" + box->text();
        else if (qobject_cast<QFileDialog *>(modal))
            seen << "file dialog";
        const Answer answer = answers_.front();
        // The answer is copied and taken off the queue before it runs: it may close the dialog or
        // open another one, and a poll arriving meanwhile must already find the next answer in
        // front.
        answers_.pop_front();
        answer(modal);
    }

    std::deque<Answer> answers_;
    QTimer timer_;
    // A QPointer turns null when the dialog is destroyed, so a later dialog that happens to get
    // the same address still counts as new.
    QPointer<QWidget> last_;
};

// The cast is unchecked, so the order of the script has to match the order of the dialogs, and the
// box must really have the button `which`.
DialogScript::Answer press(QMessageBox::StandardButton which)
{
    return [which](QWidget *w) { static_cast<QMessageBox *>(w)->button(which)->click(); };
}

DialogScript::Answer chooseFile(const QString &path)
{
    return [path](QWidget *w) {
        auto *dialog = static_cast<QFileDialog *>(w);
        // The dialog asks before replacing a file itself; the script has agreed.
        dialog->selectFile(path);
        // Called through QDialog because QFileDialog declares done() protected. The call is
        // virtual and still reaches the file dialog, but it skips accept(), where the question
        // about replacing a file is asked.
        static_cast<QDialog *>(dialog)->done(QDialog::Accepted);
    };
}

DialogScript::Answer cancelFile()
{
    return [](QWidget *w) { static_cast<QFileDialog *>(w)->reject(); };
}

// The page's turns of filling in, as they reach it through the event loop:
// the table's row count before each. Told to, it holds back every turn after
// the first, so the table stays part-filled for as long as the test needs,
// however fast the machine runs the loop.
class FillTurns : public QObject {
public:
    FillTurns(QWidget *page, QTableWidget *table, bool holdAfterFirst)
        : table_(table), hold_(holdAfterFirst)
    {
        page->installEventFilter(this);
    }

    // Turns that were held back are not noted here, only those that went on to the page.
    QList<int> rowsBefore;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // A queued call reaches its receiver as a MetaCall event. Everything else, such as show
        // and paint events, passes through untouched.
        if (event->type() != QEvent::MetaCall)
            return false;
        // Returning true drops the event for good; it is not delivered later. The test looks at
        // the table's rows, so a turn that finds the table empty always gets through, even after a
        // Clear.
        if (hold_ && table_->rowCount() > 0)
            return true;
        rowsBefore << table_->rowCount();
        return false;
    }

private:
    QTableWidget *table_;
    bool hold_;
};

// A file that is missing or cannot be opened gives the same empty result as an empty file, so
// tests that care about the difference ask QFile::exists.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opened without the Text flag, so line ends and zero bytes reach the disk exactly as given. A
// failing QVERIFY marks the test as failed but leaves only this helper, not its caller.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// In the form of DialogScript::seen, title and text joined by '|'.
const QString kNoLogs = QStringLiteral("Event Log Viewer|No event logs!");

}  // namespace

class EventLogPageTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test and each data row. The new directory holds no log file, and replacing
    // the old one removes it with its files. raidApi is shared by all tests, so events left over
    // from the last one have to go, or the next page would show them.
    void init()
    {
        tempDir = std::make_unique<QTemporaryDir>();
        raidApi.setAppPath(tempDir->path());
        raidApi.events.clear();
        background = QPixmap(609, 391);
    }

    void builtAsTheSkinSays()
    {
        auto page = makePage();
        auto *title = page->findChild<QLabel *>("titleLabel");
        QCOMPARE(title->text(), QString("<h3><font face=Verdana color=blue>Event Log</font></h3>"));
        QCOMPARE(title->geometry(), QRect(35, 8, 300, 24));
        QTableWidget *t = table(*page);
        QCOMPARE(t->geometry(), QRect(0, 32, 591, 335));
        QCOMPARE(t->columnCount(), 5);
        QVERIFY(t->verticalHeader()->isHidden());
        const QStringList headers = {"No.", "Issued Module", "Date", "Type", "Message"};
        const int widths[] = {35, 100, 100, 60, 380};
        for (int c = 0; c < 5; ++c) {
            QCOMPARE(t->horizontalHeaderItem(c)->text(), headers[c]);
            QCOMPARE(t->columnWidth(c), widths[c]);
        }
        // One colour stop is enough to show that the header has its gradient; the rest of the
        // style sheet is left open.
        QVERIFY(t->horizontalHeader()->styleSheet().contains("stop:0 #616161"));
        QCOMPARE(t->styleSheet(), QString("background-color: #D9D9D9"));
        const struct {
            const char *name;
            QRect geometry;
            QString caption;
            QString tip;
        } buttons[] = {
            {"saveButton", {401, 369, 100, 22}, "&Save To File", "Save the event logs to a file..."},
            {"clearButton", {509, 369, 80, 22}, "&Clear", "Clear all the event logs..."},
        };
        for (const auto &b : buttons) {
            auto *button = page->findChild<QPushButton *>(b.name);
            QCOMPARE(button->geometry(), b.geometry);
            QCOMPARE(button->text(), b.caption);
            QCOMPARE(button->toolTip(), b.tip);
            QVERIFY(button->font().bold());
            QCOMPARE(button->font().family(), QString("Verdana"));
            QVERIFY(!button->isEnabled());  // no rows
        }
    }

    void readsTheLogFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("rows");  // the five cells of each row, joined by '|'
        // The blank line gives no row and uses up no number: the line after it is "2.", not "3.".
        QTest::newRow("three lines, one blank")
            << QByteArray("M1;2026/01/02 03:04:05;Info;first\n\nM2;2026/01/02 03:04:06;Error;second\n")
            << QStringList{"1.|M1|2026/01/02 03:04:05|Info|first", "2.|M2|2026/01/02 03:04:06|Error|second"};
        // Neither a line of blanks and tabs nor an empty CR LF line makes a row, and the CR does
        // not end up in the last cell.
        QTest::newRow("white space only and CR LF ends")
            << QByteArray("  \t \r\nA;B;C;D\r\n\r\n")
            << QStringList{"1.|A|B|C|D"};
        QTest::newRow("no semicolon") << QByteArray("plain text\n") << QStringList{"1.|plain text|plain text|plain text|plain text"};
        // With too few fields the missing cells are filled from the line itself. Here type and
        // message repeat the two pieces; with no semicolon all four cells hold the whole line, and
        // with two only the message does.
        QTest::newRow("one semicolon") << QByteArray("a;b\n") << QStringList{"1.|a|b|a|b"};
        QTest::newRow("two semicolons") << QByteArray("a;b;c\n") << QStringList{"1.|a|b|c|a;b;c"};
        // Only the first three semicolons separate fields. The message is everything after the
        // third, with its own semicolons and spaces kept.
        QTest::newRow("semicolons in the message") << QByteArray("m;d;t;x; y;z\n") << QStringList{"1.|m|d|t|x; y;z"};
        // The length is given because a plain C string would end at the first zero byte. Each
        // field is cut at its own zero byte, after the split: "mo\0dule" becomes "mo" and
        // "msg\0tail" becomes "msg", while "d" and "t" between them survive.
        QTest::newRow("zero bytes") << QByteArray("mo\0dule;d;t;msg\0tail\n", 21) << QStringList{"1.|mo|d|t|msg"};
        // A zero byte is not white space, so this line does make a row: a number and four empty
        // cells.
        QTest::newRow("a zero byte alone") << QByteArray("\0\n", 2) << QStringList{"1.||||"};
        QTest::newRow("no line end") << QByteArray("a;b;c;d") << QStringList{"1.|a|b|c|d"};
        QTest::newRow("UTF-8") << QByteArray("Vol \xc3\xa9;d;Info;Mod\xc3\xa8le \xe2\x82\xac\n")
                               << QStringList{QString::fromUtf8("1.|Vol \xc3\xa9|d|Info|Mod\xc3\xa8le \xe2\x82\xac")};
    }

    void readsTheLogFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, rows);
        writeFile(logPath(), file);
        auto page = makePage();
        // The rows arrive through the event loop, so the comparison is repeated until they are
        // there.
        AWAIT_COMPARE(rowTexts(*page), rows);
        for (QPushButton *b : page->findChildren<QPushButton *>())
            QVERIFY(b->isEnabled());
        // Every cell is shown and nothing more; the centred ones say so.
        QTableWidgetItem *number = table(*page)->item(0, 0);
        // Exactly this flag and no other: the cell can be neither selected nor edited.
        QCOMPARE(number->flags(), Qt::ItemIsEnabled);
        QCOMPARE(number->data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        QCOMPARE(number->font().family(), QString("Verdana"));
        QCOMPARE(number->font().pointSize(), 8);
        QVERIFY(!number->font().bold());
        QVERIFY(!table(*page)->item(0, 4)->data(Qt::TextAlignmentRole).isValid());
    }

    // A log that addEvent wrote with text from a controller reads back as written.
    void addEventRoundTrip()
    {
        EventEntry e;
        e.time = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9));
        e.severity = 1;
        // The semicolon in the module comes back as a comma, as it would otherwise end the field.
        // In the description a semicolon does no harm and stays, but the line break becomes a
        // space, since it would start a second row.
        e.module = QString::fromUtf8("Caf\xc3\xa9 (T;1)");
        e.description = QString::fromUtf8("Mod\xc3\xa8le \xc3\xa9 unplugged; line\nbreak");
        raidApi.addEvent(e);
        // addEvent also puts the event on the pending list. With the list emptied, the row can
        // only have come from the file.
        raidApi.events.clear();
        auto page = makePage();
        AWAIT_COMPARE(rowTexts(*page),
                 QStringList{QString::fromUtf8("1.|Caf\xc3\xa9 (T,1)|2026/05/06 07:08:09|Warning|Mod\xc3\xa8le \xc3\xa9 "
                                               "unplugged; line break")});
    }

    void overlongLineIsCut()
    {
        // Without a semicolon the whole line goes into the module cell, which is why its length is
        // measured in column 1. The part beyond the limit is dropped up to the line end and does
        // not turn into further rows, so the count is 2.
        QByteArray file(200000, 'x');
        file += "\nM;D;T;after\n";
        writeFile(logPath(), file);
        auto page = makePage();
        QTableWidget *t = table(*page);
        AWAIT_COMPARE(t->rowCount(), 2);
        QCOMPARE(t->item(0, 1)->text().size(), EventLogPage::MaxLineLength);
        QCOMPARE(t->item(1, 4)->text(), QString("after"));
    }

    // A log of years does not hold up the window: its rows come from the
    // event loop, a share at a time, in the file's order. Whatever needs the
    // whole table first (the page shown, an event added, the log cleared)
    // gets it at once, and an event the log file got after the page read it
    // is in the table once.
    void bigLogFillsInAfterTheStart_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("event loop") << "loop";
        QTest::newRow("page shown") << "show";
        QTest::newRow("event added") << "event";
        QTest::newRow("log cleared") << "clear";
    }

    void bigLogFillsInAfterTheStart()
    {
        QFETCH(QString, then);
        constexpr int kLines = 3000;
        QByteArray log;
        for (int i = 1; i <= kLines; ++i)
            log += "M" + QByteArray::number(i) + ";2026/01/02 03:04:05;Info;line " + QByteArray::number(i) + "\n";
        writeFile(logPath(), log);
        auto page = makePage();
        QTableWidget *t = table(*page);
        // Nothing has run the event loop yet, so the table is empty. The buttons are already
        // enabled all the same, because they go by the rows still to come.
        QCOMPARE(t->rowCount(), 0);
        QVERIFY(page->findChild<QPushButton *>("clearButton")->isEnabled());
        QVERIFY(page->findChild<QPushButton *>("saveButton")->isEnabled());
        // Has to be in place before the event loop runs for the first time, or the first turn
        // would go unnoticed. Only the "loop" case lets all turns pass.
        FillTurns turns(page.get(), t, then != "loop");

        int rows = kLines;
        if (then == "loop") {
            AWAIT_COMPARE(t->rowCount(), kLines);
            // Several turns, from none, each adding to the last.
            const QList<int> &before = turns.rowsBefore;
            QVERIFY2(before.size() > 1, qPrintable(QString::number(before.size())));
            QCOMPARE(before.first(), 0);
            // Looks for a neighbouring pair where the earlier count is not smaller than the later
            // one. Finding none means that the counts strictly rise; 0, 500, 500 would fail.
            QVERIFY(std::adjacent_find(before.cbegin(), before.cend(), std::greater_equal<int>()) == before.cend());
        } else {
            // One turn came; the rest are held back.
            AWAIT_VERIFY(t->rowCount() > 0);
            QVERIFY(t->rowCount() < kLines);
            if (then == "show") {
                page->show();
                // Compared without waiting: the remaining turns are held back, so the rows can
                // only have come from show() itself.
                QCOMPARE(t->rowCount(), kLines);
            } else if (then == "event") {
                EventEntry e = entry(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)), 0, "New", "after the start");
                raidApi.addEvent(e);  // the file has it now, and so has the list
                page->slotRefreshGUIData(false);
                // 3000 lines from the file and one event. Had the page read the new line from the
                // file as well, there would be 3002 rows.
                rows = kLines + 1;
                QCOMPARE(t->rowCount(), rows);
                // Rows from the file are numbered with a dot, "3000.", and rows from new events
                // without one, "3001".
                QCOMPARE(rowTexts(*page).last(), QString("3001|New|2026/05/06 07:08:09|Info|after the start"));
            } else {
                DialogScript script{press(QMessageBox::Yes)};
                page->slotClearEvent();
                QVERIFY(script.allAnswered());
                // Gives a turn that is still queued its chance to run. The table is empty now, so
                // FillTurns would let it through, and it must not bring rows back.
                QCoreApplication::processEvents();
                QCOMPARE(t->rowCount(), 0);
                QVERIFY(!QFile::exists(logPath()));
                return;
            }
        }
        const QStringList texts = rowTexts(*page);
        QCOMPARE(texts.size(), rows);
        QCOMPARE(texts.first(), QString("1.|M1|2026/01/02 03:04:05|Info|line 1"));
        QCOMPARE(texts.at(kLines - 1), QString("3000.|M3000|2026/01/02 03:04:05|Info|line 3000"));
        // arg() replaces both places of %1, so number and module must agree in every row: no line
        // lost, doubled or out of order.
        for (int r = 0; r < kLines; ++r)
            QVERIFY2(texts.at(r).startsWith(QString("%1.|M%1|").arg(r + 1)), qPrintable(texts.at(r)));
    }

    void onlyARegularFileIsRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("directory") << "directory";
    }

    void onlyARegularFileIsRead()
    {
        QFETCH(QString, kind);
        // "missing" needs no preparation, as init() has just made an empty directory.
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(logPath()).constData(), 0600), 0);
        else if (kind == "directory")
            QVERIFY(QDir().mkdir(logPath()));
        auto page = makePage();  // returns: a FIFO without a writer is not waited on
        QCOMPARE(table(*page)->rowCount(), 0);
        QVERIFY(!page->findChild<QPushButton *>("clearButton")->isEnabled());
    }

    void newEventsContinueTheNumbering()
    {
        writeFile(logPath(), "A;d1;Info;one\nB;d2;Info;two\n");
        auto page = makePage();
        raidApi.events.append(entry(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), 2, "DISK (M, S)", "gone"));
        // Severities 0, 1 and 2 read Info, Warning and Error. A value beyond them, here 7, is
        // shown as Error too.
        raidApi.events.append(entry(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 6)), 7, "X", "odd severity"));
        page->slotRefreshGUIData(true);
        // Compared without waiting, since the refresh puts in the lines of the file before it
        // appends the events. The numbers go on from the file's last one.
        QCOMPARE(rowTexts(*page), QStringList({"1.|A|d1|Info|one", "2.|B|d2|Info|two",
                                               "3|DISK (M, S)|2026/01/02 03:04:05|Error|gone",
                                               "4|X|2026/01/02 03:04:06|Error|odd severity"}));
        // The page takes the events off the list as it shows them; otherwise the next refresh
        // would add them a second time.
        QVERIFY(raidApi.events.isEmpty());
        page->slotRefreshGUIData(false);  // nothing pending
        QCOMPARE(table(*page)->rowCount(), 4);
    }

    // The columns follow their contents once the table can be seen: the
    // rows read from the file and the events appended while it was hidden.
    void columnsFitTheirContentsWhenShown()
    {
        writeFile(logPath(), "Module;2026/01/02 03:04:05;Warning;" + QByteArray(200, 'w') + "\n");
        auto page = makePage();
        QTableWidget *t = table(*page);
        // Fitted: fitting them again changes nothing.
        auto fitted = [t] {
            QList<int> widths;
            for (int c = 0; c < t->columnCount(); ++c)
                widths << t->columnWidth(c);
            t->resizeColumnsToContents();
            for (int c = 0; c < t->columnCount(); ++c)
                if (t->columnWidth(c) != widths[c])
                    return false;
            return true;
        };
        page->show();
        AWAIT_EXPOSED(page.get());
        QVERIFY(fitted());
        const int messageWidth = t->columnWidth(4);
        // 380 is the width the message column starts with, so the 200 wide letters must have
        // stretched it.
        QVERIFY(messageWidth > 380);

        // Hidden, so that the longer event is added while the columns are not being fitted. The
        // next show() has to catch up on it.
        page->hide();
        EventEntry e;
        e.time = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9));
        e.module = "M";
        e.description = QString(400, QLatin1Char('x'));
        raidApi.events.append(e);
        page->slotRefreshGUIData(false);
        page->show();
        QVERIFY(fitted());
        QVERIFY(t->columnWidth(4) > messageWidth);
    }

    // Every row counts, not only the first thousand that Qt measures by
    // default: a wider module name far down, the numbers of a long log and
    // of the events added to it.
    void columnsFitEveryRow_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("widerModuleFrom");  // the row from which the module name is wider
        // Row 1200 lies beyond the thousand rows that Qt measures, so a fit by default would cut
        // the wider name off.
        QTest::newRow("1 500 lines, a wider module from row 1 200") << 1500 << 1200;
        // Here it is the number column that grows: the first five-digit number, "10000.", stands
        // in row 9999. The -1 means that no module is wider.
        QTest::newRow("12 000 lines") << 12000 << -1;
    }

    void columnsFitEveryRow()
    {
        QFETCH(int, lines);
        QFETCH(int, widerModuleFrom);
        QByteArray log;
        for (int i = 0; i < lines; ++i) {
            const QByteArray module = widerModuleFrom >= 0 && i >= widerModuleFrom
                                          ? "DISK (WDC WD10EZEX-00BN5A0, WCC3F1234567)"
                                          : "Controller 0";
            log += module + ";2026/01/02 03:04:05;Info;Plug in a new PXR58N controller.\n";
        }
        writeFile(logPath(), log);
        auto page = makePage();
        QTableWidget *t = table(*page);
        page->show();
        AWAIT_EXPOSED(page.get());
        QCOMPARE(t->rowCount(), lines);
        for (int c = 0; c < t->columnCount(); ++c)
            QCOMPARE(t->columnWidth(c), neededWidth(t, c));
        // New events while the page is shown, numbered on: "1501", "12001".
        raidApi.events.append(entry(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)), 0, "M", "new"));
        raidApi.events.append(entry(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 10)), 0, "M", "newer"));
        page->slotRefreshGUIData(false);
        // Rows count from 0, so `lines` is the row of the first new event, and its number is one
        // more.
        QCOMPARE(t->item(lines, 0)->text(), QString::number(lines + 1));
        for (int c = 0; c < t->columnCount(); ++c)
            QCOMPARE(t->columnWidth(c), neededWidth(t, c));
    }

    void clearAnsweredNoChangesNothing()
    {
        writeFile(logPath(), "A;d;Info;one\n");
        auto page = makePage();
        // click() opens the question and returns only once the script has answered it.
        DialogScript script{press(QMessageBox::No)};
        page->findChild<QPushButton *>("clearButton")->click();
        QVERIFY(script.allAnswered());
        QCOMPARE(script.seen, QStringList("Event Log Viewer|Pressing <Clear> button will result in all previous event "
                                          "logs being deleted permanently.\nDo you want to continue it?"));
        QCOMPARE(table(*page)->rowCount(), 1);
        QVERIFY(QFile::exists(logPath()));
    }

    void clearAnsweredYesEmptiesTableAndFile()
    {
        writeFile(logPath(), "A;d;Info;one\nB;d;Info;two\n");
        auto page = makePage();
        {
            DialogScript script{press(QMessageBox::Yes)};
            page->slotClearEvent();
            QVERIFY(script.allAnswered());
        }
        QTableWidget *t = table(*page);
        QCOMPARE(t->rowCount(), 0);
        // The columns and their headings have to outlive the Clear. QTableWidget::clear() would
        // remove the heading items along with the rows.
        QCOMPARE(t->columnCount(), 5);
        QCOMPARE(t->horizontalHeaderItem(4)->text(), QString("Message"));
        QVERIFY(!QFile::exists(logPath()));
        for (QPushButton *b : page->findChildren<QPushButton *>())
            QVERIFY(!b->isEnabled());

        raidApi.events.append(entry(QDateTime::currentDateTime(), 0, "M", "next"));
        page->slotRefreshGUIData(true);
        // After a Clear the numbering starts again at 1 instead of going on from the old rows.
        QCOMPARE(t->item(0, 0)->text(), QString("1"));
        for (QPushButton *b : page->findChildren<QPushButton *>())
            QVERIFY(b->isEnabled());
    }

    void clearAndSaveWithoutRowsSayNoLogs()
    {
        auto page = makePage();
        // Clear asks its question even when the table is empty and only then says that there are
        // no logs. Save says so straight away, without opening a file dialog. That makes three
        // answers, and mid(1) below leaves out the question.
        DialogScript script{press(QMessageBox::Yes), press(QMessageBox::Ok), press(QMessageBox::Ok)};
        page->slotClearEvent();
        page->slotSaveToFile();
        QVERIFY(script.allAnswered());
        QCOMPARE(script.seen.mid(1), QStringList({kNoLogs, kNoLogs}));
    }

    void saveCopiesTheLog_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("new file") << false;
        QTest::newRow("replacing a file the dialog asked about") << true;
    }

    void saveCopiesTheLog()
    {
        QFETCH(bool, targetExists);
        const QByteArray log = "A;d;Info;one\nB;d;Warning;two\n";
        writeFile(logPath(), log);
        const QString target = tempDir->filePath("saved.log");
        if (targetExists)
            writeFile(target, "an older copy that is longer than the log itself\n\n\n\n");
        auto page = makePage();
        DialogScript script{chooseFile(target)};
        page->findChild<QPushButton *>("saveButton")->click();
        QVERIFY(script.allAnswered());
        // The file dialog and nothing after it: the page does not ask about replacing the file a
        // second time.
        QCOMPARE(script.seen, QStringList("file dialog"));
        QCOMPARE(readAll(target), log);
        QCOMPARE(readAll(logPath()), log);
    }

    void saveCancelledWritesNothing()
    {
        writeFile(logPath(), "A;d;Info;one\n");
        auto page = makePage();
        DialogScript script{cancelFile()};
        page->slotSaveToFile();
        QVERIFY(script.allAnswered());
        QCOMPARE(script.seen, QStringList("file dialog"));
        // The log is still the only file, so cancelling leaves no empty or half-written target
        // behind.
        QCOMPARE(QDir(tempDir->path()).entryList(QDir::Files), QStringList("RKRaidEvent.log"));
    }

    void saveWithoutALogFileFails()
    {
        auto page = makePage();
        // Put straight on the list rather than through addEvent, so no log file is written. The
        // row gets Save past its check for an empty table, and the copy then fails for want of a
        // source.
        raidApi.events.append(entry(QDateTime::currentDateTime(), 0, "M", "in the table only"));
        page->slotRefreshGUIData(true);
        const QString target = tempDir->filePath("saved.log");
        DialogScript script{chooseFile(target), press(QMessageBox::Ok)};
        page->slotSaveToFile();
        QVERIFY(script.allAnswered());
        QCOMPARE(script.seen, QStringList({"file dialog", "Event Log Viewer|Fail to save the event logs!"}));
        QVERIFY(!QFile::exists(target));
    }

private:
    // The page turns to the log file while it is being built, so a test has to write the file
    // before this call.
    std::unique_ptr<EventLogPage> makePage() { return std::make_unique<EventLogPage>(background, nullptr); }
    QString logPath() const { return tempDir->filePath("RKRaidEvent.log"); }
    static QTableWidget *table(const EventLogPage &page) { return page.findChild<QTableWidget *>("eventTable"); }

    // The width that column `column` needs for its widest cell, every row
    // asked, and for its header: what resizeColumnToContents gives when it
    // measures every row.
    static int neededWidth(QTableWidget *t, int column)
    {
        int widest = 0;
        for (int r = 0; r < t->rowCount(); ++r)
            widest = std::max(widest, t->sizeHintForIndex(t->model()->index(r, column)).width());
        // The grid line takes one pixel of the column, which a cell's size hint leaves out. The
        // header's hint is compared without it: a widest cell of 120 and a header of 60 need 121.
        const int grid = t->showGrid() ? 1 : 0;
        return std::max(widest + grid, t->horizontalHeader()->sectionSizeHint(column));
    }

    static QStringList rowTexts(const EventLogPage &page)
    {
        QStringList rows;
        QTableWidget *t = table(page);
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < t->columnCount(); ++c)
                cells << (t->item(r, c) ? t->item(r, c)->text() : QString("<none>"));
            rows << cells.join('|');
        }
        return rows;
    }

    // Takes the severity as an int, so that callers can pass plain numbers; only values from 0 to
    // 255 survive the cast.
    static EventEntry entry(const QDateTime &time, int severity, const QString &module, const QString &description)
    {
        EventEntry e;
        e.time = time;
        e.severity = static_cast<uint8_t>(severity);
        e.module = module;
        e.description = description;
        return e;
    }

    std::unique_ptr<QTemporaryDir> tempDir;
    QPixmap background;
};

QTEST_MAIN(EventLogPageTest)
#include "tst_eventlogpage.moc"
