#include "eventlogpage.h"

#include "crkraidapi.h"
#include "regularfile.h"
#include "tables.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>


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

// The next line of `file`, at most EventLogPage::MaxLineLength bytes of it;
// the rest of a longer line is read past.
QByteArray readCappedLine(QFile &file)
{
    QByteArray line = file.readLine(EventLogPage::MaxLineLength + 1);
    if (!line.endsWith('\n') && !file.atEnd()) {
        line.truncate(EventLogPage::MaxLineLength);
        while (!file.atEnd()) {
            const QByteArray rest = file.readLine(EventLogPage::MaxLineLength + 1);
            if (rest.isEmpty() || rest.endsWith('\n'))
                break;
        }
    }
    return line;
}

// The piece of `line` from `start` with `length` bytes; a negative length
// runs to the end, a start at or past the end gives nothing.
QByteArray piece(const QByteArray &line, qsizetype start, qsizetype length)
{
    if (start >= line.size())
        return {};
    return length < 0 ? line.mid(start) : line.mid(start, length);
}

// A field of the log as text: UTF-8 up to its first zero byte.
QString fieldText(const QByteArray &bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

QTableWidgetItem *cell(const QString &text, bool centred)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled);
    item->setData(Qt::FontRole, QFont(QStringLiteral("Verdana"), 8, QFont::Normal, false));
    if (centred)
        item->setData(Qt::TextAlignmentRole, int(Qt::AlignCenter));
    return item;
}

}  // namespace

EventLogPage::EventLogPage(QWidget *parent) : QWidget(parent) {}

EventLogPage::EventLogPage(const QPixmap &background, QWidget *parent) : QWidget(parent), background(&background)
{
    const int w = background.width();
    const int h = background.height();

    titleLabel = new QLabel(QStringLiteral("<h3><font face=Verdana color=blue>Event Log</font></h3>"), this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setGeometry(35, 8, 300, 24);
    titleLabel->show();

    eventTable = new QTableWidget(this);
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

    loadLogFile();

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

    if (eventTable->rowCount() == 0) {
        clearButton->setEnabled(false);
        saveButton->setEnabled(false);
    }
    clearButton->show();
    saveButton->show();
}

EventLogPage::~EventLogPage() = default;

QString EventLogPage::logFilePath()
{
    return QStringLiteral("%1/RKRaidEvent.log").arg(raidApi.appPath());
}

void EventLogPage::setRow(int row, const QString &number, const QString (&fields)[4])
{
    eventTable->setItem(row, NumberColumn, cell(number, true));
    eventTable->setItem(row, ModuleColumn, cell(fields[0], true));
    eventTable->setItem(row, DateColumn, cell(fields[1], true));
    eventTable->setItem(row, TypeColumn, cell(fields[2], true));
    eventTable->setItem(row, MessageColumn, cell(fields[3], false));
}

void EventLogPage::loadLogFile()
{
    QFile file;
    if (!OpenRegularFile(file, logFilePath(), QIODevice::ReadOnly))
        return;
    int n = 0;
    while (!file.atEnd()) {
        const QByteArray line = readCappedLine(file).trimmed();
        if (line.isEmpty())
            continue;
        if (eventTable->rowCount() < n + 1)
            eventTable->insertRow(n);
        const qsizetype p1 = line.indexOf(';');
        const qsizetype p2 = line.indexOf(';', p1 + 1);
        const qsizetype p3 = line.indexOf(';', p2 + 1);
        const QString fields[4] = {
            fieldText(piece(line, 0, p1)),
            fieldText(piece(line, p1 + 1, p2 - p1 - 1)),
            fieldText(piece(line, p2 + 1, p3 - p2 - 1)),
            fieldText(piece(line, p3 + 1, -1)),
        };
        setRow(n, tr("%1.").arg(n + 1), fields);
        ++n;
    }
    file.close();
    if (n > 0)
        eventTable->resizeColumnsToContents();
}

void EventLogPage::slotRefreshGUIData(bool)
{
    if (raidApi.events.isEmpty())
        return;
    int r = eventTable->rowCount();
    for (const EventEntry &entry : std::as_const(raidApi.events)) {
        eventTable->insertRow(r);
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
    eventTable->resizeColumnsToContents();
    raidApi.events.clear();
    if (!clearButton->isEnabled()) {
        clearButton->setEnabled(true);
        saveButton->setEnabled(true);
    }
}

void EventLogPage::slotSaveToFile()
{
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
    if (eventTable->rowCount() == 0) {
        QMessageBox::warning(this, tr("Event Log Viewer"), tr("No event logs!"), QMessageBox::Ok);
        return;
    }
    eventTable->clearContents();
    for (int r = eventTable->rowCount() - 1; r >= 0; --r)
        eventTable->removeRow(r);
    if (QFile::exists(logFilePath()))
        QFile::remove(logFilePath());
    clearButton->setEnabled(false);
    saveButton->setEnabled(false);
}
