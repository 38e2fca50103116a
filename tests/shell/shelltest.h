// Helpers shared by the tests of the main window and the event log page.
#pragma once

#include "crkraidapi.h"
#include "messagewindow.h"
#include "recordbuilder.h"
#include "rkraidmgrdlg.h"
#include "servicecontrollers.h"

#include <QFile>
#include <QReadLocker>
#include <QTableWidget>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QWriteLocker>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

namespace shelltest {

// Writes `text` into an ATA string field (bytes swapped in pairs, space-padded).
inline void setAtaText(uint8_t *field, size_t size, const std::string &text)
{
    std::string padded = text;
    padded.resize(size, ' ');
    for (size_t i = 0; i + 1 < size; i += 2) {
        field[i] = static_cast<uint8_t>(padded[i + 1]);
        field[i + 1] = static_cast<uint8_t>(padded[i]);
    }
}

inline void nameDisk(CONTROLLER_INFO &info, int port, const std::string &model, const std::string &serial)
{
    setAtaText(info.ports[port].model, sizeof info.ports[port].model, model);
    setAtaText(info.ports[port].serial, sizeof info.ports[port].serial, serial);
}

inline void nameRaid(CONTROLLER_INFO &info, int raid, const std::string &name, const std::string &text)
{
    setAtaText(info.raids[raid].name, sizeof info.raids[raid].name, name);
    setAtaText(info.raids[raid].text, sizeof info.raids[raid].text, text);
}

// Replaces the service's controllers (as a rescan or refresh would).
inline void setServiceControllers(std::initializer_list<CONTROLLER_INFO> controllers)
{
    putServiceControllers(controllers);
}

// Puts the service in a known state: the given controllers, no events, the
// application directory `appDir`, shown start, no configuration.
inline void resetService(const QString &appDir, std::initializer_list<CONTROLLER_INFO> controllers = {})
{
    setServiceControllers(controllers);
    raidApi.setAppPath(appDir);
    raidApi.setControllerPresent(controllers.size() > 0);
    raidApi.setShowWindow(true);
    raidApi.setConfiguring(false);
    raidApi.events.clear();
}

// A main window whose monitor does not run.
inline std::unique_ptr<RKRaidMgrDlg> quietWindow()
{
    RKRaidMgrDlg::MonitorStart start;
    start.run = false;
    return std::make_unique<RKRaidMgrDlg>(nullptr, start);
}

// The event pop-ups of `window`, oldest first.
inline QList<MessageWindow *> popups(const RKRaidMgrDlg &window)
{
    return window.findChildren<MessageWindow *>(QStringLiteral("eventMessage"), Qt::FindDirectChildrenOnly);
}

// What a rich text shows.
inline QString shownText(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

// The events that the window's event log page shows, as entries.
inline QList<EventEntry> pageEvents(const RKRaidMgrDlg &window)
{
    QList<EventEntry> out;
    auto *table = window.findChild<QTableWidget *>(QStringLiteral("eventTable"));
    if (!table)
        return out;
    const QStringList types = {QStringLiteral("Info"), QStringLiteral("Warning"), QStringLiteral("Error")};
    for (int r = 0; r < table->rowCount(); ++r) {
        EventEntry e;
        e.module = table->item(r, 1)->text();
        e.time = QDateTime::fromString(table->item(r, 2)->text(), QStringLiteral("yyyy/MM/dd hh:mm:ss"));
        e.severity = static_cast<uint8_t>(types.indexOf(table->item(r, 3)->text()));
        e.description = table->item(r, 4)->text();
        out << e;
    }
    return out;
}

inline QStringList logLines(const QString &appDir)
{
    QFile log(appDir + QStringLiteral("/RKRaidEvent.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A batch of `records` as the monitor hands it over: an array of its own.
class Batch {
public:
    PXR58N_EVENTINFO &record(int s, const CONTROLLER_INFO &previous = {})
    {
        while (static_cast<int>(records_.size()) <= s)
            records_.push_back(PXR58N_EVENTINFO{});
        records_[s].previousInfo = previous;
        return records_[s];
    }
    Batch &event(int s, int code, int controller, int raidOrArea, int port)
    {
        PXR58N_EVENTINFO &r = records_.at(s);
        EVENT_ITEM &item = r.items[r.itemCount++];
        item.code = code;
        item.controllerIndex = static_cast<uint8_t>(controller);
        item.raidOrArea = static_cast<uint8_t>(raidOrArea);
        item.port = static_cast<uint8_t>(port);
        return *this;
    }
    // Hands the batch to `window`'s slot, which releases the array.
    void deliver(RKRaidMgrDlg &window, bool update = true) const
    {
        auto *handed = new PXR58N_EVENTINFO[records_.size()];
        std::copy(records_.begin(), records_.end(), handed);
        window.slotUpdateControllerState(update, handed, static_cast<int>(records_.size()));
    }

private:
    std::vector<PXR58N_EVENTINFO> records_;
};

}  // namespace shelltest
