#include "crkraidapi.h"

#include "controlleridentity.h"
#include "events.h"
#include "password.h"
#include "queries.h"
#include "regularfile.h"
#include "scan.h"
#include "sectorguard.h"
#include "tables.h"
#include "transport.h"
#include "guards.h"
#include "wholefile.h"

#include <QFile>
#include <QReadLocker>
#include <QTextStream>
#include <QWriteLocker>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
QReadWriteLock configuringLock;
QReadWriteLock busyLock;
QReadWriteLock spareLock;

constexpr char kEventLogName[] = "RKRaidEvent.log";
constexpr char kStampName[] = "RK.cfg";
constexpr char kSectorJournalName[] = "RKSectors.journal";
}  // namespace

QReadWriteLock blocksLock;
CRKRaidAPI raidApi;

CRKRaidAPI::CRKRaidAPI()
    : configuring(0),
      busy(0),
      spare(0),
      controllersPresent(0),
      idleRounds(0),
      passwordResult(0),
      oldPassword{},
      newPassword{},
      confirmPassword{},
      showWindowAtStart(0),
      controllerCount(0),
      selectedController(0),
      selectedRaid(kNoRaidSelected),
      blocks{}
{
}

CRKRaidAPI::~CRKRaidAPI() = default;

// ---- plain members ------------------------------------------------------------

void CRKRaidAPI::setAppPath(const QString &dir) { appDir = dir; }
QString CRKRaidAPI::appPath() const { return appDir; }
void CRKRaidAPI::setShowWindow(bool show) { showWindowAtStart = show ? 1 : 0; }
bool CRKRaidAPI::showWindow() const { return showWindowAtStart != 0; }
void CRKRaidAPI::setControllerPresent(bool present) { controllersPresent = present ? 1 : 0; }
bool CRKRaidAPI::controllerPresent() const { return controllersPresent != 0; }

// ---- shared flags -------------------------------------------------------------

void CRKRaidAPI::setConfiguring(bool value)
{
    QWriteLocker hold(&configuringLock);
    configuring = value ? 1 : 0;
}

bool CRKRaidAPI::isConfiguring() const
{
    QReadLocker hold(&configuringLock);
    return configuring != 0;
}

void CRKRaidAPI::setBusy(bool value)
{
    QWriteLocker hold(&busyLock);
    busy = value ? 1 : 0;
}

bool CRKRaidAPI::isBusy() const
{
    QReadLocker hold(&busyLock);
    return busy != 0;
}

void CRKRaidAPI::setSpareFlag(bool value)
{
    QWriteLocker hold(&spareLock);
    spare = value ? 1 : 0;
}

bool CRKRaidAPI::spareFlag() const
{
    QReadLocker hold(&spareLock);
    return spare != 0;
}

// ---- controller blocks ------------------------------------------------------------
//
// Device reads happen outside blocksLock; only the copy into `blocks` holds
// it, so the GUI thread never waits for a controller.

namespace {

// Reads the SMART attributes of controller c's RAID member disks, as `info`
// lists them, into `out` (zero for ports not read). `failed` gets a bit per
// port whose read failed. Whether at least one port was read.
bool readSmart(int c, const CONTROLLER_INFO &info, SMART_ATTRIBUTE out[kPorts][kSmartAttributes], unsigned *failed)
{
    std::memset(out, 0, sizeof(SMART_ATTRIBUTE) * kPorts * kSmartAttributes);
    *failed = 0;
    bool any = false;
    for (int p = 0; p < kPorts; ++p) {
        const DISK_INFO &disk = info.ports[p];
        if (disk.diskState != DISK_STATE_MEMBER)
            continue;
        if (disk.area1InUse && disk.area1RaidIndex < kRaids) {
            const RAID_PORT &raid = info.raids[disk.area1RaidIndex];
            if (raid.valid == kSingleDiskVolume && raid.memberCount == 1)
                continue;  // a single-disk volume
        }
        if (GetSmartData(c, p, out[p])) {
            any = true;
        } else {
            std::memset(out[p], 0, sizeof out[p]);
            *failed |= 1u << p;
        }
    }
    return any;
}

bool sameDiskOnPort(const CONTROLLER_INFO &a, const CONTROLLER_INFO &b, int p)
{
    return a.ports[p].diskState == b.ports[p].diskState &&
           std::memcmp(a.ports[p].model, b.ports[p].model, sizeof a.ports[p].model) == 0 &&
           std::memcmp(a.ports[p].serial, b.ports[p].serial, sizeof a.ports[p].serial) == 0;
}

}  // namespace

int CRKRaidAPI::scanControllers(bool *complete)
{
    // The device layer leaves out every controller whose record it cannot
    // read, and asks for another scan then.
    CONTROLLER_INFO table[kMaxControllers];
    const int count = ScanControllers(table);
    const bool leftOut = ScanLeftControllersOut();
    bool allRead = !leftOut;
    CONTROLLER_STATUS status[kMaxControllers] = {};
    for (int i = 0; i < count; ++i)
        if (!GetControllerStatus(i, &status[i])) {
            allRead = false;
            RequestRescan();  // a zero status would offer no RAID level: ask again
        }
    // The new count and records go in together: a copy sees the controllers
    // of the last scan or of this one, never a count without its records.
    {
        QWriteLocker hold(&blocksLock);
        controllerCount = count;
        std::memset(blocks, 0, sizeof blocks);
        for (int i = 0; i < count; ++i) {
            blocks[i].info = table[i];
            blocks[i].status = status[i];
        }
        ++lastScan.number;
        lastScan.leftOut = leftOut;
    }
    for (int i = 0; i < count; ++i) {
        SMART_ATTRIBUTE smart[kPorts][kSmartAttributes];
        unsigned failed = 0;
        readSmart(i, table[i], smart, &failed);
        allRead = allRead && failed == 0;
        QWriteLocker hold(&blocksLock);
        std::memcpy(blocks[i].smart, smart, sizeof smart);
    }
    if (complete)
        *complete = allRead;
    return count;
}

bool CRKRaidAPI::refreshController(int c)
{
    if (c < 0 || c >= kMaxControllers)
        return false;
    // Nothing of the block changes unless its record and status were read:
    // the service keeps the last good record rather than a zeroed one.
    CONTROLLER_BLOCK fresh{};
    if (!GetControllerInfo(c, &fresh.info) || !GetControllerStatus(c, &fresh.status))
        return false;
    unsigned failed = 0;
    readSmart(c, fresh.info, fresh.smart, &failed);
    QWriteLocker hold(&blocksLock);
    // A disk whose attributes cannot be read now keeps those last read.
    for (int p = 0; p < kPorts; ++p)
        if ((failed & (1u << p)) && sameDiskOnPort(blocks[c].info, fresh.info, p))
            std::memcpy(fresh.smart[p], blocks[c].smart[p], sizeof fresh.smart[p]);
    blocks[c] = fresh;
    return failed == 0;
}

bool CRKRaidAPI::getSmartData(int c, SMART_ATTRIBUTE out[kPorts][kSmartAttributes])
{
    if (c < 0 || c >= kMaxControllers)
        return false;
    SMART_ATTRIBUTE read[kPorts][kSmartAttributes];
    CONTROLLER_INFO info;
    {
        QReadLocker hold(&blocksLock);
        info = blocks[c].info;
    }
    unsigned failed = 0;
    const bool any = readSmart(c, info, read, &failed);
    const bool intoBlocks = out == blocks[c].smart;
    if (intoBlocks)
        blocksLock.lockForWrite();
    std::memcpy(out, read, sizeof read);
    if (intoBlocks)
        blocksLock.unlock();
    return any;
}

bool CRKRaidAPI::smartRefreshDue()
{
    idleRounds = (idleRounds + 1) % 10;
    return idleRounds == 0;
}

int CRKRaidAPI::copyBlocks(CONTROLLER_BLOCK out[kMaxControllers], ScanMark *scan) const
{
    QReadLocker hold(&blocksLock);
    std::memcpy(out, blocks, sizeof blocks);
    if (scan)
        *scan = lastScan;
    return controllerCount;
}

ScanMark CRKRaidAPI::lastScanMark() const
{
    QReadLocker hold(&blocksLock);
    return lastScan;
}

void CRKRaidAPI::updateRaidRecord(int c, int raid, const RAID_PORT &record)
{
    if (c < 0 || c >= kMaxControllers || raid < 0 || raid >= kRaids)
        return;
    QWriteLocker hold(&blocksLock);
    blocks[c].info.raids[raid] = record;
}

// ---- forwarding ---------------------------------------------------------------------

void CRKRaidAPI::setRequestSignature(uint32_t signature) { SetRequestSignature(signature); }
bool CRKRaidAPI::checkControllerChange() { return CheckControllerChange(); }
void CRKRaidAPI::requestRescan() { RequestRescanAtNextCheck(); }
bool CRKRaidAPI::getControllerEventStatus(int c, int *kind) { return GetControllerEventStatus(c, kind); }

bool CRKRaidAPI::controllerEvent(int c, CONTROLLER_INFO *previous, EVENT_ITEM events[kMaxEventItems], int *count,
                                 CONTROLLER_INFO *current)
{
    return ControllerEvent(c, previous, events, count, current) != 0;
}

bool CRKRaidAPI::getControllerStatus(int c, CONTROLLER_STATUS *status) { return GetControllerStatus(c, status); }

bool CRKRaidAPI::configureRaid(int c, int count1, const VOLUME_DESC *list1, int count2, const VOLUME_DESC *list2,
                               int mode, CONTROLLER_INFO *after)
{
    return ConfigureRaid(c, count1, list1, count2, list2, mode, after);
}

void CRKRaidAPI::noteConfigured(const CONTROLLER_INFO &before, const CONTROLLER_INFO &after)
{
    std::lock_guard<std::mutex> hold(configuredMutex);
    configuredNoted = true;
    configuredBefore = before;
    configuredAfter = after;
}

bool CRKRaidAPI::takeConfigured(const CONTROLLER_INFO &previous, const CONTROLLER_INFO &current,
                                CONTROLLER_INFO *after)
{
    std::lock_guard<std::mutex> hold(configuredMutex);
    if (!configuredNoted || !SharesDisk(current, configuredAfter))
        return false;  // no configuration waits, or this is another controller
    configuredNoted = false;
    // A baseline laid after the commit (a rescan with nothing pending) is
    // compared plainly: the configuration's change is behind it.
    if (!SameSetupAnyId(previous, configuredBefore))
        return false;
    *after = configuredAfter;
    return true;
}

bool CRKRaidAPI::setPassword(int c, uint8_t raid, const uint8_t password[8])
{
    if (!password)
        return false;
    uint8_t record[72] = {};
    std::memcpy(record, password, 8);
    return SetPassword(c, raid, record);
}

uint32_t CRKRaidAPI::computeVolumeCapacity(const VOLUME_DESC *volume) { return ComputeVolumeCapacity(volume); }

int CRKRaidAPI::listFreeSpace(const CONTROLLER_INFO *info, FREE_SPACE_LIST *list)
{
    FREE_SPACE_LIST found{};
    const int n = ListFreeSpace(info, &found);
    if (list)
        *list = found;
    return n;
}

bool CRKRaidAPI::getAllRaidInfo(int c, RAID_PORT out[kRaids])
{
    for (int r = 0; r < kRaids; ++r)
        if (!GetRaidInfo(c, r, &out[r]))
            return false;
    return true;
}

bool CRKRaidAPI::getAllPortInfo(int c, DISK_INFO out[kPorts])
{
    for (int p = 0; p < kPorts; ++p)
        if (!GetPortInfo(c, p, &out[p]))
            return false;
    return true;
}

// ---- event list and files -------------------------------------------------------

namespace {

// A field of a log line must not end the line, and the module (the first
// field) must not carry the separator: text from a controller (a disk model,
// a volume name) could otherwise forge or shift log entries.
QString logField(QString text, bool first)
{
    for (QChar &ch : text) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            ch = QLatin1Char(' ');
        else if (first && ch == QLatin1Char(';'))
            ch = QLatin1Char(',');
    }
    return text;
}

}  // namespace

void CRKRaidAPI::addEvent(const EventEntry &entry)
{
    events.append(entry);
    QFile log;
    QString problem;
    if (!OpenRegularFile(log, appDir + QLatin1Char('/') + QLatin1String(kEventLogName),
                         QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text, &problem)) {
        std::fprintf(stderr, "event log: %s\n", qPrintable(problem));
        return;
    }
    const int severity = entry.severity < 3 ? entry.severity : 2;
    QString line = QStringLiteral("%1;%2;%3;%4\n")
                       .arg(logField(entry.module, true),
                            entry.time.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")),
                            eventTypeNames[severity], logField(entry.description, false));
    // A log whose last line was cut short (a crash, an edit) gets that line
    // ended first, so that this event is a line of its own.
    const qint64 size = log.size();
    char last = '\n';
    if (size > 0 && ::pread(log.handle(), &last, 1, size - 1) == 1 && last != '\n')
        line.prepend(QLatin1Char('\n'));
    QTextStream out(&log);
    out << line;
}

bool CRKRaidAPI::dateTimeStamp(unsigned char write)
{
    const QString path = appDir + QLatin1Char('/') + QLatin1String(kStampName);
    if (write) {
        // Written whole where the folder allows it, so that a full disk
        // keeps the old stamp; in place (keeping its owner) where only the
        // file may be written.
        const QByteArray stamp = "CurrentDate=" + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")).toLatin1() +
                                 "\nCurrentTime=" + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toLatin1() +
                                 "\n";
        FileFailure failure;
        if (!RewriteFile(QFile::encodeName(path).toStdString(), stamp.constData(), size_t(stamp.size()), 0666,
                         &failure)) {
            std::fprintf(stderr, "cannot write the date-time stamp file %s: %s\n", qPrintable(path),
                         FileProblem(failure.error).c_str());
            return false;
        }
        return true;
    }
    QFile file;
    if (!OpenRegularFile(file, path, QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QDate date;
    QTime time;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const QString value = line.section(QLatin1Char('='), 1).trimmed();
        if (line.left(11) == QLatin1String("CurrentDate"))
            date = QDate::fromString(value, QStringLiteral("dd.MM.yyyy"));
        else if (line.left(11) == QLatin1String("CurrentTime"))
            time = QTime::fromString(value, QStringLiteral("HH:mm:ss"));
    }
    if (!date.isValid() || !time.isValid())
        return false;
    // Plain wall-clock values on both sides: no zone or daylight-saving shift.
    const QDateTime stamp(date, time, Qt::UTC);
    const QDateTime now(QDate::currentDate(), QTime::currentTime(), Qt::UTC);
    const qint64 age = stamp.secsTo(now);
    return age == 0 || age == 1;
}

// ---- start-up ----------------------------------------------------------------------

int PrepareControllerService(const QString &appDir)
{
    raidApi.setAppPath(appDir);
    raidApi.setRequestSignature(guard::kRequestSignature);
    // Sectors that an earlier run could not put back (it was killed, or the
    // power went) are in the journal; the scan writes them back first.
    if (!appDir.isEmpty())
        SetSectorJournal((appDir + QLatin1Char('/') + QLatin1String(kSectorJournalName)).toStdString());
    const int count = raidApi.scanControllers();
    raidApi.setControllerPresent(count > 0);
    raidApi.dateTimeStamp(1);
    return count;
}
