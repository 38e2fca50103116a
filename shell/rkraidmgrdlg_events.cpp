// What the main window makes of the monitor's news: the new controller
// table, a pop-up and an event-log entry for every event, the tray state, and
// the pages' refresh.
#include "rkraidmgrdlg.h"

#include "configurationpage.h"
#include "events.h"
#include "messagewindow.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

const QString kProduct = QStringLiteral("Duovault");

// Which of the main window's tables a report reads its names from.
enum class Table { None, Current, Previous };

// What a report names: a disk (model, serial), a volume (name, text), or both.
enum Names { NoNames = 0, DiskNames = 1, RaidNames = 2, BothNames = DiskNames | RaidNames };

struct EventText {
    int code;
    Table table;
    Names names;
    int severity;
    const char *description;
    const char *module;
    // The pop-up: the pieces between the named fields, in the order
    // model, serial, name, text (as many as the row names).
    const char *popup[5];
};

// The program's whole vocabulary for controller events.
const EventText kEventTexts[] = {
    {1, Table::None, NoNames, 0, "Plug in a new %1 controller.", "Controller %1",
     {"<font color=blue>Plug in a new Duovault controller!<br>The Duovault setup and disk info is updated.</font>"}},
    {2, Table::None, NoNames, 1, "Unplug the existing %1 controller.", "Controller %1",
     {"<font color=pink>Unplug the existing Duovault controller!<br>The Duovault setup and disk info is updated.</font>"}},
    {3, Table::Current, BothNames, 0, "A member disk (%1, %2) is plugged in. %3 (%4) is in NORMAL state.", "%1 (%2)",
     {"<font color=blue> A member disk (", ", ", ") is plugged in.<br>", " (", ") is in NORMAL state now.</font>"}},
    {4, Table::Current, RaidNames, 0, "%1 (%2) has been rebuilt successfully.", "%1 (%2)",
     {"<font color=blue>", " (", ") has been rebuilt successfully.<br>It is in NORMAL state now.</font>"}},
    {5, Table::Current, BothNames, 0, "A member disk (%1, %2) is plugged in. But %3 (%4) is still in BROKEN state.",
     "%1 (%2)",
     {"<font color=blue> A member disk (", ", ", ") is plugged in.<br>But ", " (", ") is still in BROKEN state.</font>"}},
    {6, Table::Previous, BothNames, 2, "A member disk (%1, %2) is unplugged. %3 (%4) is in BROKEN state.", "%1 (%2)",
     {"<font color=red> A member disk (", ", ", ") is unplugged.<br>", " (", ") is in BROKEN state.</font>"}},
    {7, Table::Previous, BothNames, 2,
     "A member disk (%1, %2) is unplugged. %3 (%4) is in BROKEN state. The rebuilding process is suspended.", "%1 (%2)",
     {"<font color=red> A member disk (", ", ", ") is unplugged.<br>", " (",
      ") is in BROKEN state.<br>The rebuilding process is suspended.</font>"}},
    {8, Table::Current, BothNames, 0, "A member disk (%1, %2) is plugged in. %3 (%4) is in DEGRADED state.", "%1 (%2)",
     {"<font color=blue> A member disk (", ", ", ") is plugged in.<br>", " (", ") is in DEGRADED state.</font>"}},
    {9, Table::Previous, BothNames, 1, "A member disk (%1, %2) is unplugged. %3 (%4) is in DEGRADED state.", "%1 (%2)",
     {"<font color=pink> A member disk (", ", ", ") is unplugged.<br>", " (", ") is in DEGRADED state.</font>"}},
    {10, Table::Previous, BothNames, 1,
     "A member disk (%1, %2) is unplugged. %3 (%4) is in DEGRADED state. The rebuilding process is suspended.",
     "%1 (%2)",
     {"<font color=pink> A member disk (", ", ", ") is unplugged.<br>", " (",
      ") is in DEGRADED state.<br>The rebuilding process is suspended.</font>"}},
    {11, Table::Current, BothNames, 0, "A member disk (%1, %2) is plugged in. %3 (%4) is in REBUILDING state.",
     "%1 (%2)",
     {"<font color=blue> A member disk (", ", ", ") is plugged in.<br>", " (", ") is in REBUILDING state.</font>"}},
    {12, Table::Previous, BothNames, 1,
     "A member disk (%1, %2) is unplugged. But %3 (%4) is still in REBUILDING state.", "%1 (%2)",
     {"<font color=pink> A member disk (", ", ", ") is unplugged.<br>But ", " (",
      ") is still in REBUILDING state.</font>"}},
    {14, Table::Current, DiskNames, 0, "The disk (%1, %2) is plugged in.", "DISK (%1, %2)",
     {"<font color=blue>The disk (", ", ", ") is just plugged in.</font>"}},
    {15, Table::Previous, DiskNames, 1, "The disk (%1, %2) is unplugged.", "DISK (%1, %2)",
     {"<font color=pink>The disk (", ", ", ") is just unplugged.</font>"}},
    {18, Table::Current, RaidNames, 0, "%1 (%2) is created.", "%1 (%2)",
     {"<font color=blue>", " (", ") is created.</font>"}},
    {19, Table::Previous, RaidNames, 1, "%1 (%2) is deleted.", "%1 (%2)",
     {"<font color=pink>", " (", ") is deleted.</font>"}},
    {21, Table::Current, BothNames, 0, "A member disk (%1, %2) is plugged in. %3 (%4) is in Backup state.", "%1 (%2)",
     {"<font color=blue> A member disk (", ", ", ") is plugged in.<br>", " (", ") is in Backup state.</font>"}},
};

const EventText *eventText(int code)
{
    for (const EventText &row : kEventTexts)
        if (row.code == code)
            return &row;
    return nullptr;
}

// A (controller, RAID) pair of the created or deleted list.
using RaidPair = std::pair<unsigned char, unsigned char>;

void collect(std::vector<RaidPair> &list, unsigned char controller, unsigned char raid)
{
    const RaidPair pair(controller, raid);
    for (const RaidPair &p : list)
        if (p == pair)
            return;
    list.push_back(pair);
}

}  // namespace

void RKRaidMgrDlg::slotUpdateControllerState(bool bUpdate, PXR58N_EVENTINFO *event, int nCount)
{
    // The monitor made the array for this call; it goes on every path.
    const std::unique_ptr<PXR58N_EVENTINFO[]> records(event);
    if (!records)
        nCount = 0;
    // Every page hears the news, and the event log page reads the log
    // file before this news is added to it.
    ensurePages();

    if (!bUpdate) {
        if (raidApi.isConfiguring() && controllerCount > 0 &&
            mayBeRenumbering(controllerBlocks, controllerCount, nullptr, 0, raidApi.lastScanMark()))
            return;
        raidApi.setControllerPresent(false);
        setTrayIconState(HEALTH_NOTHING);
        std::memset(controllerBlocks, 0, sizeof controllerBlocks);
        std::memset(previousControllerBlocks, 0, sizeof previousControllerBlocks);
        controllerCount = 0;
        previousControllerCount = 0;
        emit InfoChanged(true);
        return;
    }

    std::memcpy(previousControllerBlocks, controllerBlocks, sizeof controllerBlocks);
    previousControllerCount = controllerCount;
    ScanMark scan;
    controllerCount = raidApi.copyBlocks(controllerBlocks, &scan);

    if (nCount == 1 && records[0].itemCount == 1 && records[0].items[0].code == EVT_RESCAN) {
        if (raidApi.isConfiguring() && previousControllerCount > controllerCount &&
            mayBeRenumbering(previousControllerBlocks, previousControllerCount, controllerBlocks, controllerCount,
                             scan)) {
            std::memcpy(controllerBlocks, previousControllerBlocks, sizeof controllerBlocks);
            controllerCount = previousControllerCount;
            return;
        }
        raidApi.setControllerPresent(true);
        raidApi.normalizeSelection(currentSelection);
        setTrayIconState(static_cast<unsigned>(healthOfController(static_cast<unsigned char>(currentSelection[1]))));
        emit InfoChanged(false);
        emit CurrentControllerUnplugged(QByteArray(currentSelection));
        return;
    }

    std::vector<RaidPair> created;
    std::vector<RaidPair> deleted;
    // The RAID indexes that the disk areas of `port` named by `areas` lie in.
    auto collectAreas = [](std::vector<RaidPair> &list, const CONTROLLER_BLOCK &block, const EVENT_ITEM &item) {
        const DISK_INFO &disk = block.info.ports[item.port];
        if ((item.raidOrArea & 1) && disk.area1RaidIndex < kRaids)
            collect(list, item.controllerIndex, disk.area1RaidIndex);
        if ((item.raidOrArea & 2) && disk.area2RaidIndex < kRaids)
            collect(list, item.controllerIndex, disk.area2RaidIndex);
    };

    for (int s = 0; s < nCount; ++s) {
        const PXR58N_EVENTINFO &record = records[s];
        const int entries = qBound(0, static_cast<int>(record.itemCount), kMaxEventItems);
        for (int k = 0; k < entries; ++k) {
            const EVENT_ITEM &item = record.items[k];
            // An index that names no block is no event of ours.
            if (item.controllerIndex >= kMaxControllers)
                continue;
            switch (item.code) {
            case EVT_REBUILD_PROGRESS:
                break;
            case EVT_MEMBER_PLUGGED_REBUILDING:
            case EVT_MEMBER_PLUGGED_BACKUP:
                reportControllerEvent(item.code, item.controllerIndex, item.raidOrArea, item.port);
                break;
            case EVT_RAID_AREA_CREATED:
            case EVT_RAID_CREATED:
                if (item.raidOrArea != 0 && item.port < kPorts)
                    collectAreas(created, controllerBlocks[item.controllerIndex], item);
                break;
            case EVT_RAID_DELETED:
                if (item.raidOrArea != 0 && item.port < kPorts) {
                    previousControllerBlocks[item.controllerIndex].info = record.previousInfo;
                    collectAreas(deleted, previousControllerBlocks[item.controllerIndex], item);
                }
                break;
            default:
                previousControllerBlocks[item.controllerIndex].info = record.previousInfo;
                reportControllerEvent(item.code, item.controllerIndex, item.raidOrArea, item.port);
                break;
            }
        }
    }
    for (const RaidPair &p : created)
        reportControllerEvent(EVT_RAID_CREATED, p.first, p.second, 0);
    for (const RaidPair &p : deleted)
        reportControllerEvent(EVT_RAID_DELETED, p.first, p.second, 0);

    setTrayIconState(static_cast<unsigned>(healthOfController(raidApi.selectedController)));
    emit InfoChanged(true);
}

// A configuration changes the drives its controller presents, so a scan
// made while they settle may not reach that controller: a drive that no
// longer answers, a record that cannot be read yet. The window keeps its
// table then rather than show the controller gone and back. A scan that
// asked every drive and still misses a controller has lost it, as has any
// scan that misses another controller than the one configured: those are
// shown at once, as outside a configuration.
bool RKRaidMgrDlg::mayBeRenumbering(const CONTROLLER_BLOCK *held, int heldCount, const CONTROLLER_BLOCK *found,
                                    int foundCount, const ScanMark &scan) const
{
    CONTROLLER_INFO configured;
    if (!scan.leftOut || !configurationPage || !configurationPage->configuringController(&configured))
        return false;
    bool configuredMissing = false;
    for (int i = 0; i < std::min(heldCount, kMaxControllers); ++i) {
        const CONTROLLER_INFO &was = held[i].info;
        bool stillThere = false;
        for (int j = 0; j < std::min(foundCount, kMaxControllers) && !stillThere; ++j)
            stillThere = SharesDisk(was, found[j].info);
        if (stillThere)
            continue;
        if (!SharesDisk(was, configured))
            return false;
        configuredMissing = true;
    }
    return configuredMissing;
}

void RKRaidMgrDlg::reportControllerEvent(int code, unsigned char controllerIndex, unsigned char raidOrArea,
                                         unsigned char port)
{
    EventEntry entry;
    entry.time = QDateTime::currentDateTime();
    entry.severity = 0;

    const EventText *row = eventText(code);
    if (!row)
        return;
    const bool disk = row->names & DiskNames;
    const bool raid = row->names & RaidNames;
    // Indexes that name no record give no report: nothing outside the
    // tables is read.
    if (row->table != Table::None &&
        (controllerIndex >= kMaxControllers || (disk && port >= kPorts) || (raid && raidOrArea >= kRaids)))
        return;

    QString model, serial, name, text;
    if (row->table != Table::None) {
        const CONTROLLER_INFO &info =
            (row->table == Table::Current ? controllerBlocks : previousControllerBlocks)[controllerIndex].info;
        if (disk) {
            raidApi.ataStringToQString(reinterpret_cast<const char *>(info.ports[port].model), &model, 40);
            raidApi.ataStringToQString(reinterpret_cast<const char *>(info.ports[port].serial), &serial, 20);
        }
        if (raid) {
            raidApi.ataStringToQString(reinterpret_cast<const char *>(info.raids[raidOrArea].name), &name, 40);
            raidApi.ataStringToQString(reinterpret_cast<const char *>(info.raids[raidOrArea].text), &text, 20);
        }
    }

    // The description and module are filled in one pass each, so that a
    // field holding "%1" stays as it is; the pop-up is rich text, so the
    // controller's texts go into it escaped.
    const QString description = QString::fromLatin1(row->description);
    const QString module = QString::fromLatin1(row->module);
    QStringList fields;
    switch (row->names) {
    case NoNames:
        entry.description = description.arg(kProduct);
        entry.module = module.arg(static_cast<int>(controllerIndex));
        break;
    case DiskNames:
        entry.description = description.arg(model, serial);
        entry.module = module.arg(model, serial);
        fields = {model, serial};
        break;
    case RaidNames:
        entry.description = description.arg(name, text);
        entry.module = module.arg(name, text);
        fields = {name, text};
        break;
    case BothNames:
        entry.description = description.arg(model, serial, name, text);
        entry.module = module.arg(name, text);
        fields = {model, serial, name, text};
        break;
    }
    entry.severity = static_cast<uint8_t>(row->severity);

    QString popup = QString::fromLatin1(row->popup[0]);
    for (int i = 0; i < fields.size(); ++i)
        popup += fields[i].toHtmlEscaped() + QString::fromLatin1(row->popup[i + 1]);

    auto *window = new MessageWindow(popup, row->severity, this, false, false);
    window->setObjectName(QStringLiteral("eventMessage"));
    raidApi.addEvent(entry);
    window->move(popupPosition());
    window->show();
}

void RKRaidMgrDlg::slotUpdateRebuildingProgress(unsigned char nController, unsigned char nRaidPort)
{
    if (nController >= kMaxControllers || nRaidPort >= kRaids)
        return;
    CONTROLLER_BLOCK copy[kMaxControllers];
    raidApi.copyBlocks(copy);
    controllerBlocks[nController].info.raids[nRaidPort] = copy[nController].info.raids[nRaidPort];
    emit RebuildDataChanged(nController, nRaidPort, &controllerBlocks[nController].info.raids[nRaidPort]);
}
