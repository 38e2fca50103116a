// The event log page: the controller events of this run and of earlier runs
// in a read-only table, with buttons to save a copy of the log file and to
// clear the log.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

class QLabel;
class QPixmap;
class QPushButton;
class EventTable;

class EventLogPage : public QWidget
{
    Q_OBJECT

public:
    // The longest log line the page reads; the rest of a longer line is skipped.
    static constexpr int MaxLineLength = 16 * 1024;

    explicit EventLogPage(QWidget *parent = nullptr);
    // `background` (the page's skin, kept alive by the owner) gives the page's size.
    EventLogPage(const QPixmap &background, QWidget *parent);
    ~EventLogPage() override;

    // The path of the event log file in the program's directory.
    static QString logFilePath();

public slots:
    // Appends the events that the service's list holds, then empties it.
    void slotRefreshGUIData(bool bNeedDefaultController);
    void slotClearEvent();
    void slotSaveToFile();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Reads the log file; the table gets the rows of its lines after the
    // window is up, a share at a time (see fillSomeRows).
    void readLogFile();
    // Makes the rows of up to `count` of the read lines not yet in the table.
    void fillRows(qsizetype count);
    // A share of the read lines into the table per turn of the event loop,
    // then the columns' fitting.
    void fillSomeRows();
    // The rest of the read lines into the table now: before anything adds
    // to, clears, saves or shows the table.
    void finishFilling();
    // Fits the columns to their widest cells (resizeColumnsToContents), now
    // when the table can be seen, else when the page is next shown.
    void fitColumns();
    void setRow(int row, const QString &number, const QString (&fields)[4]);

    const QPixmap *background = nullptr;
    QLabel *titleLabel = nullptr;
    EventTable *eventTable = nullptr;
    QPushButton *saveButton = nullptr;
    QPushButton *clearButton = nullptr;
    bool columnsToFit = false;
    // The log file as read at the start while its lines from `readPos` on
    // are not all in the table yet; empty once they are (or when none held
    // more than white space).
    QByteArray logText;
    qsizetype readPos = 0;
};
