#include "eventlogpage.h"

#include "crkraidapi.h"
#include "regularfile.h"
#include "tables.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

enum Column { NumberColumn, ModuleColumn, DateColumn, TypeColumn, MessageColumn, ColumnCount };

const QString kHeaderStyle = QStringLiteral(
    "QHeaderView::section {"
    "background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #616161, stop: 0.5 #505050, "
    "stop: 0.6 #434343, stop:1 #656565);"
    "color: white;"
    "padding-left: 4px;"
    "border: 1px solid #6c6c6c;"
    "}");

// White space as QByteArray::trimmed sees it: ASCII only, so that no byte
// of a UTF-8 character is taken for it.
bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The bounds of the next line of `text` from `pos` on, without the white
// space around it (the line end included) and at most
// EventLogPage::MaxLineLength bytes of it; `pos` moves past the line end.
std::pair<qsizetype, qsizetype> nextTrimmedLine(const QByteArray &text, qsizetype &pos)
{
    const qsizetype lineEnd = text.indexOf('\n', pos);
    qsizetype begin = pos;
    qsizetype end = lineEnd < 0 ? text.size() : lineEnd;
    pos = lineEnd < 0 ? text.size() : lineEnd + 1;
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    end = std::min(end, begin + EventLogPage::MaxLineLength);
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return {begin, end};
}

// The bounds of the piece of the line `line` (bounds in the log's text)
// from `start` with `length` bytes, both relative to the line: a negative
// length runs to the line's end, a start at or past the end gives nothing.
std::pair<qsizetype, qsizetype> piece(std::pair<qsizetype, qsizetype> line, qsizetype start, qsizetype length)
{
    const auto [begin, end] = line;
    if (start >= end - begin)
        return {end, end};
    return {begin + start, length < 0 ? end : std::min(end, begin + start + length)};
}

// The bytes of a field of the log that the cell shows: up to the first zero byte.
QByteArrayView shownBytes(QByteArrayView bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.first(zero);
}

// A field of the log as text: UTF-8 up to its first zero byte.
QString fieldText(QByteArrayView bytes)
{
    return QString::fromUtf8(shownBytes(bytes));
}

// The font every cell shows its text in.
const QFont &cellFont()
{
    static const QFont font(QStringLiteral("Verdana"), 8, QFont::Normal, false);
    return font;
}

// A cell of the table. What all the cells have alike is kept once for the
// table instead of in every cell: a cell answers for its font with the one
// font of the table, and for its alignment by its column (centred but in the
// message column).
class EventCell : public QTableWidgetItem
{
public:
    EventCell() { setFlags(Qt::ItemIsEnabled); }
    explicit EventCell(const QString &text) : EventCell() { setText(text); }

    QVariant data(int role) const override
    {
        switch (role) {
        case Qt::FontRole:
            return cellFont();
        case Qt::TextAlignmentRole:
            return column() == MessageColumn ? QVariant() : QVariant(int(Qt::AlignCenter));
        default:
            return QTableWidgetItem::data(role);
        }
    }
};

// A cell of a row read from the log file, which shows the bytes `begin` to
// `end` of the log's text (shared by all such cells) as text, made when the
// table asks for it.
class LineFieldCell : public EventCell
{
public:
    LineFieldCell(const QByteArray &log, std::pair<qsizetype, qsizetype> bounds)
        : log(log), begin(bounds.first), end(bounds.second)
    {
    }

    QVariant data(int role) const override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return fieldText(QByteArrayView(log).sliced(begin, end - begin));
        return EventCell::data(role);
    }

private:
    QByteArray log;
    qsizetype begin;
    qsizetype end;
};

// The number cell of a row read from the log file: "%1." with its number.
class LineNumberCell : public EventCell
{
public:
    explicit LineNumberCell(int number) : number(number) {}

    QVariant data(int role) const override
    {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return EventLogPage::tr("%1.").arg(number);
        return EventCell::data(role);
    }

private:
    int number;
};

// The advances of texts in the cells' font, quick enough for every cell of
// a log of years. A text of printable ASCII (what the program writes) adds up
// its characters' advances and the kerning of each neighbouring pair, each
// character and pair asked of the font once; any other text is asked of the
// font whole.
class TextAdvances
{
public:
    explicit TextAdvances(const QFont &font) : metrics(font), singles(kCount, -1), pairs(kCount * kCount, -1) {}

    // A field of the log, as its cell shows it (fieldText).
    qreal of(QByteArrayView bytes)
    {
        qreal sum = 0;
        return sumOf(shownBytes(bytes), sum) ? sum : metrics.horizontalAdvance(fieldText(bytes));
    }

    qreal of(const QString &text)
    {
        qreal sum = 0;
        return sumOf(QStringView(text), sum) ? sum : metrics.horizontalAdvance(text);
    }

private:
    static constexpr int kFirst = 0x20;          // printable ASCII: 0x20 to 0x7e
    static constexpr int kCount = 0x7f - kFirst;

    static int codeOf(char c) { return static_cast<unsigned char>(c); }
    static int codeOf(QChar c) { return c.unicode(); }

    template <typename Text>
    bool sumOf(Text text, qreal &sum)
    {
        int previous = -1;
        for (const auto unit : text) {
            const int c = codeOf(unit) - kFirst;
            if (c < 0 || c >= kCount)
                return false;
            sum += previous < 0 ? single(c) : pair(previous, c) - single(previous);
            previous = c;
        }
        return true;
    }

    float single(int c)
    {
        float &a = singles[c];
        if (a < 0)
            a = static_cast<float>(metrics.horizontalAdvance(QChar(kFirst + c)));
        return a;
    }

    float pair(int first, int second)
    {
        float &a = pairs[first * kCount + second];
        if (a < 0)
            a = static_cast<float>(metrics.horizontalAdvance(QString(QChar(kFirst + first)) + QChar(kFirst + second)));
        return a;
    }

    const QFontMetricsF metrics;
    std::vector<float> singles;
    std::vector<float> pairs;
};

}  // namespace

// The event table. Its columns fit their widest cells however many rows it
// has: each cell's text is measured (see TextAdvances) once, when the cell
// is put in, and a column's fitting asks the delegate only for the widest
// cell of the column. Qt's own fitting would ask it for every row, which
// takes a second for a log of years, or by default only for a thousand
// rows, and cut the cells of the others.
class EventTable : public QTableWidget
{
public:
    explicit EventTable(QWidget *parent) : QTableWidget(parent) {}

    // Notes the text of the cell at `row`, `column` (put in, or about to be).
    template <typename Text>
    void measure(int row, int column, const Text &text)
    {
        const qreal advance = advances.of(text);
        Widest &w = widest[column];
        if (advance > w.advance)
            w = {advance, row};
    }

    // No cell noted: after the rows have gone.
    void forgetWidths()
    {
        for (Widest &w : widest)
            w = {};
    }

protected:
    int sizeHintForColumn(int column) const override
    {
        if (column < 0 || column >= ColumnCount || widest[column].row < 0 || widest[column].row >= rowCount())
            return QTableWidget::sizeHintForColumn(column);
        ensurePolished();
        const int hint = sizeHintForIndex(model()->index(widest[column].row, column)).width();
        return showGrid() ? hint + 1 : hint;  // the grid line, as Qt counts it
    }

private:
    struct Widest {
        qreal advance = -1;
        int row = -1;
    };
    Widest widest[ColumnCount];
    TextAdvances advances{cellFont()};
};

EventLogPage::EventLogPage(QWidget *parent) : QWidget(parent) {}

EventLogPage::EventLogPage(const QPixmap &background, QWidget *parent) : QWidget(parent), background(&background)
{
    const int w = background.width();
    const int h = background.height();

    titleLabel = new QLabel(QStringLiteral("<h3><font face=Verdana color=blue>Event Log</font></h3>"), this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setGeometry(35, 8, 300, 24);
    titleLabel->show();

    eventTable = new EventTable(this);
    eventTable->setObjectName(QStringLiteral("eventTable"));
    eventTable->setColumnCount(ColumnCount);
    eventTable->verticalHeader()->hide();
    eventTable->setHorizontalHeaderLabels(
        {tr("No."), tr("Issued Module"), tr("Date"), tr("Type"), tr("Message")});
    const int widths[ColumnCount] = {35, 100, 100, 60, 380};
    for (int c = 0; c < ColumnCount; ++c)
        eventTable->setColumnWidth(c, widths[c]);
    eventTable->horizontalHeader()->setStyleSheet(kHeaderStyle);
    eventTable->setStyleSheet(QStringLiteral("background-color: #D9D9D9"));

    readLogFile();

    eventTable->setGeometry(0, 32, w - 18, h - 56);
    eventTable->show();

    const QFont buttonFont(QStringLiteral("Verdana"), 9, QFont::Bold, false);
    saveButton = new QPushButton(tr("&Save To File"), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setFont(buttonFont);
    saveButton->setToolTip(tr("Save the event logs to a file..."));
    connect(saveButton, &QPushButton::clicked, this, &EventLogPage::slotSaveToFile);
    saveButton->setGeometry(w - 208, h - 22, 100, 22);

    clearButton = new QPushButton(tr("&Clear"), this);
    clearButton->setObjectName(QStringLiteral("clearButton"));
    clearButton->setFont(buttonFont);
    clearButton->setToolTip(tr("Clear all the event logs..."));
    connect(clearButton, &QPushButton::clicked, this, &EventLogPage::slotClearEvent);
    clearButton->setGeometry(w - 100, h - 22, 80, 22);

    if (logText.isEmpty()) {
        clearButton->setEnabled(false);
        saveButton->setEnabled(false);
    }
    clearButton->show();
    saveButton->show();

    if (!logText.isEmpty())
        QTimer::singleShot(0, this, &EventLogPage::fillSomeRows);
}

EventLogPage::~EventLogPage() = default;

QString EventLogPage::logFilePath()
{
    return QStringLiteral("%1/RKRaidEvent.log").arg(raidApi.appPath());
}

void EventLogPage::setRow(int row, const QString &number, const QString (&fields)[4])
{
    eventTable->setItem(row, NumberColumn, new EventCell(number));
    eventTable->measure(row, NumberColumn, number);
    for (int f = 0; f < 4; ++f) {
        eventTable->setItem(row, ModuleColumn + f, new EventCell(fields[f]));
        eventTable->measure(row, ModuleColumn + f, fields[f]);
    }
}

void EventLogPage::readLogFile()
{
    QFile file;
    if (!OpenRegularFile(file, logFilePath(), QIODevice::ReadOnly))
        return;
    logText = file.readAll();
    // Kept only when some line holds more than white space.
    if (std::all_of(logText.cbegin(), logText.cend(), isBlank))
        logText.clear();
}

void EventLogPage::fillRows(qsizetype count)
{
    if (logText.isEmpty())
        return;
    // The bounds of up to `count` lines that are not empty.
    QList<std::pair<qsizetype, qsizetype>> lines;
    while (lines.size() < count && readPos < logText.size()) {
        const auto line = nextTrimmedLine(logText, readPos);
        if (line.first < line.second)
            lines.append(line);
    }
    // The rows come before any added this run (those wait for the last of
    // these), so the read lines' rows are the table's last ones. The page is
    // not shown while rows are pending: the cells of each row are put in
    // without a change signal for each.
    const int first = eventTable->rowCount();
    eventTable->setRowCount(first + static_cast<int>(lines.size()));
    {
        const QSignalBlocker quiet(eventTable->model());
        int row = first;
        for (const auto &line : std::as_const(lines)) {
            const QByteArrayView text = QByteArrayView(logText).sliced(line.first, line.second - line.first);
            const qsizetype p1 = text.indexOf(';');
            const qsizetype p2 = text.indexOf(';', p1 + 1);
            const qsizetype p3 = text.indexOf(';', p2 + 1);
            const std::pair<qsizetype, qsizetype> fields[4] = {
                piece(line, 0, p1),
                piece(line, p1 + 1, p2 - p1 - 1),
                piece(line, p2 + 1, p3 - p2 - 1),
                piece(line, p3 + 1, -1),
            };
            auto *number = new LineNumberCell(row + 1);
            eventTable->setItem(row, NumberColumn, number);
            eventTable->measure(row, NumberColumn, number->text());
            for (int f = 0; f < 4; ++f) {
                eventTable->setItem(row, ModuleColumn + f, new LineFieldCell(logText, fields[f]));
                eventTable->measure(row, ModuleColumn + f,
                                    QByteArrayView(logText).sliced(fields[f].first, fields[f].second - fields[f].first));
            }
            ++row;
        }
    }
    if (readPos >= logText.size()) {
        // The cells hold the text now.
        logText.clear();
        readPos = 0;
        fitColumns();
    }
}

void EventLogPage::fillSomeRows()
{
    // A millisecond or two of work each, so that the window keeps answering
    // while a log of years fills in.
    constexpr qsizetype kRowsPerTurn = 500;
    fillRows(kRowsPerTurn);
    if (!logText.isEmpty())
        QTimer::singleShot(0, this, &EventLogPage::fillSomeRows);
}

void EventLogPage::finishFilling()
{
    fillRows(std::numeric_limits<qsizetype>::max());
}

void EventLogPage::fitColumns()
{
    columnsToFit = !eventTable->isVisible();
    if (!columnsToFit)
        eventTable->resizeColumnsToContents();
}

void EventLogPage::showEvent(QShowEvent *event)
{
    finishFilling();
    QWidget::showEvent(event);
    if (columnsToFit)
        fitColumns();
}

void EventLogPage::slotRefreshGUIData(bool)
{
    if (raidApi.events.isEmpty())
        return;
    finishFilling();
    int r = eventTable->rowCount();
    eventTable->setRowCount(r + static_cast<int>(raidApi.events.size()));
    for (const EventEntry &entry : std::as_const(raidApi.events)) {
        // A severity outside the table reads as the log file shows it.
        const int severity = entry.severity < 3 ? entry.severity : 2;
        const QString fields[4] = {
            entry.module,
            entry.time.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")),
            eventTypeNames[severity],
            entry.description,
        };
        setRow(r, tr("%1").arg(r + 1), fields);
        ++r;
    }
    fitColumns();
    raidApi.events.clear();
    if (!clearButton->isEnabled()) {
        clearButton->setEnabled(true);
        saveButton->setEnabled(true);
    }
}

void EventLogPage::slotSaveToFile()
{
    finishFilling();
    if (eventTable->rowCount() == 0) {
        QMessageBox::warning(this, tr("Event Log Viewer"), tr("No event logs!"), QMessageBox::Ok);
        return;
    }
    const QString target = QFileDialog::getSaveFileName(this, tr("Save the event logs to a file"), raidApi.appPath(),
                                                        tr("Log file (*.log *.txt)"));
    if (target.isEmpty())
        return;

    // The dialog has asked before an existing file is replaced; the copy is
    // written beside it and put in its place whole.
    bool saved = false;
    QFile log;
    if (OpenRegularFile(log, logFilePath(), QIODevice::ReadOnly)) {
        QSaveFile copy(target);
        if (copy.open(QIODevice::WriteOnly)) {
            bool ok = true;
            while (ok && !log.atEnd()) {
                const QByteArray chunk = log.read(64 * 1024);
                ok = !chunk.isEmpty() && copy.write(chunk) == chunk.size();
            }
            if (ok)
                saved = copy.commit();
            else
                copy.cancelWriting();
        }
    }
    if (!saved)
        QMessageBox::critical(this, tr("Event Log Viewer"), tr("Fail to save the event logs!"), QMessageBox::Ok);
}

void EventLogPage::slotClearEvent()
{
    const auto answer = QMessageBox::information(
        this, tr("Event Log Viewer"),
        tr("Pressing <Clear> button will result in all previous event logs being deleted permanently.\n"
           "Do you want to continue it?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    finishFilling();
    if (eventTable->rowCount() == 0) {
        QMessageBox::warning(this, tr("Event Log Viewer"), tr("No event logs!"), QMessageBox::Ok);
        return;
    }
    eventTable->clearContents();
    for (int r = eventTable->rowCount() - 1; r >= 0; --r)
        eventTable->removeRow(r);
    eventTable->forgetWidths();
    if (QFile::exists(logFilePath()))
        QFile::remove(logFilePath());
    clearButton->setEnabled(false);
    saveButton->setEnabled(false);
}
