// The controller service: what the rest of the program knows about the
// controllers, the flags its threads share, the event list and the files the
// service writes. One global object, `raidApi`, serves every thread.
#pragma once

#include "configure.h"
#include "events.h"
#include "records.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QReadWriteLock>
#include <QString>

#include <cstdint>
#include <mutex>

#pragma pack(push, 1)
// What the service keeps of one controller.
struct CONTROLLER_BLOCK {
    CONTROLLER_INFO info;
    CONTROLLER_STATUS status;
    SMART_ATTRIBUTE smart[kPorts][kSmartAttributes];  // zero for ports not read
};

// The present disks of a controller, in port order.
struct DISK_LIST {
    DISK_INFO disks[kPorts];
    uint8_t portIndex[kPorts];
};

// The RAID volumes (valid, more than one member) of a controller, in index order.
struct RAID_LIST {
    RAID_PORT raids[kRaids];
    uint8_t raidIndex[kRaids];
};
#pragma pack(pop)
static_assert(sizeof(CONTROLLER_BLOCK) == 1232 + 73 + 1800, "CONTROLLER_BLOCK is 3105 bytes");
static_assert(sizeof(DISK_LIST) == 380, "DISK_LIST is 380 bytes");
static_assert(sizeof(RAID_LIST) == 730, "RAID_LIST is 730 bytes");

// Which scan made the service's controller table: its number (1 for the
// first scan, one more for each after it) and whether it left out a
// controller it could not ask or whose record it could not read, so that it
// may have found fewer controllers than are there.
struct ScanMark {
    uint32_t number = 0;
    bool leftOut = false;
};

// One event of the in-memory event list.
struct EventEntry {
    QDateTime time;
    uint8_t severity;  // 0 Info, 1 Warning, 2 Error
    QString description;
    QString module;
};

// A selection key: 6 bytes naming the selected controller, volume or disk.
using SelectionKey = QByteArray;
enum SelectionKind : char {
    SELECT_NOTHING = 0,
    SELECT_CONTROLLER = 1,
    SELECT_RAID = 2,
    SELECT_MEMBER = 3,
    SELECT_SINGLE_DISK = 4,
    SELECT_FREE_DISK = 5,
};
constexpr char kSelectNone = 127;
constexpr uint8_t kNoRaidSelected = 127;

// Health states that the tray icon shows.
enum HealthState {
    HEALTH_GOOD = 0,
    HEALTH_BROKEN = 1,
    HEALTH_DEGRADE_PORT0_MISSING = 2,
    HEALTH_DEGRADE_PORT1_MISSING = 3,
    HEALTH_REBUILDING = 4,
    HEALTH_NOTHING = 5,
};

class CRKRaidAPI {
public:
    CRKRaidAPI();
    virtual ~CRKRaidAPI();
    CRKRaidAPI(const CRKRaidAPI &) = delete;
    CRKRaidAPI &operator=(const CRKRaidAPI &) = delete;

    // ---- plain members
    void setAppPath(const QString &dir);
    QString appPath() const;
    void setShowWindow(bool show);
    bool showWindow() const;
    void setControllerPresent(bool present);
    bool controllerPresent() const;

    // ---- shared flags, each under its own lock
    void setConfiguring(bool value);
    bool isConfiguring() const;
    void setBusy(bool value);
    bool isBusy() const;
    void setSpareFlag(bool value);
    bool spareFlag() const;

    // ---- controller blocks
    // A full rescan; the new controller count. `complete` (when given) tells
    // whether every controller's record, status and SMART data were read (a
    // controller whose record cannot be read is not counted).
    int scanControllers(bool *complete = nullptr);
    // Re-reads block c; false when something could not be read. The block
    // changes only when its record and status were read.
    bool refreshController(int c);
    bool getSmartData(int c, SMART_ATTRIBUTE out[kPorts][kSmartAttributes]);
    bool smartRefreshDue();
    // A consistent copy of `controllerCount` and `blocks`, never overlapping
    // the monitor's writes. Every reader on another thread copies through it.
    // `scan` (when given) gets the mark of the scan that made the table.
    int copyBlocks(CONTROLLER_BLOCK out[kMaxControllers], ScanMark *scan = nullptr) const;
    ScanMark lastScanMark() const;
    // Replaces one RAID record of block c (the monitor's progress refresh, the
    // password change).
    void updateRaidRecord(int c, int raid, const RAID_PORT &record);

    // ---- forwarding operations
    void setRequestSignature(uint32_t signature);
    bool checkControllerChange();
    // Makes the monitor's next change check rescan.
    void requestRescan();
    bool getControllerEventStatus(int c, int *kind);
    // `current` (when given) gets the record the events were found in.
    bool controllerEvent(int c, CONTROLLER_INFO *previous, EVENT_ITEM events[kMaxEventItems], int *count,
                         CONTROLLER_INFO *current = nullptr);
    bool getControllerStatus(int c, CONTROLLER_STATUS *status);
    // `after` (when given) gets the controller's record read right after a
    // configuration that took.
    bool configureRaid(int c, int count1, const VOLUME_DESC *list1, int count2, const VOLUME_DESC *list2, int mode,
                       CONTROLLER_INFO *after = nullptr);
    bool setPassword(int c, uint8_t raid, const uint8_t password[8]);
    uint32_t computeVolumeCapacity(const VOLUME_DESC *volume);
    int listFreeSpace(const CONTROLLER_INFO *info, FREE_SPACE_LIST *list);
    bool getAllRaidInfo(int c, RAID_PORT out[kRaids]);
    bool getAllPortInfo(int c, DISK_INFO out[kPorts]);

    // ---- a configuration's own change
    // After a configuration took: the setup it was made over and the
    // controller's record read right after the commit (the configuration
    // thread). The controller's next news is told in two steps: see
    // takeConfigured.
    void noteConfigured(const CONTROLLER_INFO &before, const CONTROLLER_INFO &after);
    // For news of a controller compared from `previous` to `current` (the
    // monitor): when it is the first since a configuration of that
    // controller (the same disks) and `previous` is the setup the
    // configuration was made over, true, with the record read right after
    // the commit in `after`: the news is what the configuration changed,
    // then what changed since. The controller's first news spends the note
    // either way.
    bool takeConfigured(const CONTROLLER_INFO &previous, const CONTROLLER_INFO &current, CONTROLLER_INFO *after);

    // ---- views
    void ataStringToQString(const char *text, QString *out, unsigned char length);
    void bytesToQString(const char *text, QString *out, unsigned char length);
    int capacityText(bool sectors, uint32_t value, QString *out);
    int listDisks(const CONTROLLER_INFO *info, DISK_LIST *out);
    int listRaids(const CONTROLLER_INFO *info, RAID_LIST *out);
    uint32_t freeSpaceOfDisk(const CONTROLLER_INFO *info, unsigned char port, unsigned char *bits, uint32_t *sizes,
                             uint32_t *starts, unsigned char *raids, unsigned char *members);
    void diskSlotMembership(const CONTROLLER_INFO *info, unsigned char port, unsigned char *bits);
    void normalizeSelection(QByteArray &key);
    bool isSelectedRaidRebuilding();
    int getRebuildPercent(int controller, unsigned char raid);
    int raidHealthState(const CONTROLLER_INFO *info);
    bool isBackupSupported(const CONTROLLER_INFO *info);
    bool buildVolumeFromDisks(const CONTROLLER_INFO *info, unsigned level, VOLUME_DESC *out,
                              unsigned char backupSupported);
    bool buildVolumeFromFreeSpace(const CONTROLLER_INFO *info, unsigned level, VOLUME_DESC *out);
    bool getCommonPassword(const CONTROLLER_INFO *info, const int *raidIndexes, int count,
                           unsigned char *hasPassword, unsigned char *password);
    int getDistinctPasswords(const CONTROLLER_INFO *info, unsigned char *first, unsigned char *second);
    int availableLevels(int controller, unsigned char *levels);
    void setPasswordFields(int result, const unsigned char *oldPw, const unsigned char *newPw,
                           const unsigned char *confirmPw);
    void getPasswordFields(int *result, unsigned char *oldPw, unsigned char *newPw, unsigned char *confirmPw);
    bool isSystemDisk(const unsigned char *sector);
    bool isSystemOnController(int controller, int count, const unsigned char *ports);

    // ---- event list and files
    void addEvent(const EventEntry &entry);
    bool dateTimeStamp(unsigned char write);

    // ---- data, in this order
    uint8_t configuring;
    uint8_t busy;
    uint8_t spare;
    uint8_t controllersPresent;
    int32_t idleRounds;
    QString appDir;
    int32_t passwordResult;
    uint8_t oldPassword[8];
    uint8_t newPassword[8];
    uint8_t confirmPassword[8];
    uint8_t showWindowAtStart;
    int32_t controllerCount;
    uint8_t selectedController;
    uint8_t selectedRaid;
    CONTROLLER_BLOCK blocks[kMaxControllers];
    QList<EventEntry> events;

private:
    ScanMark lastScan;  // with `blocks`, under blocksLock
    // The last configuration that took, until its controller's next news.
    std::mutex configuredMutex;
    bool configuredNoted = false;
    CONTROLLER_INFO configuredBefore{};
    CONTROLLER_INFO configuredAfter{};
};

extern CRKRaidAPI raidApi;

// Guards `controllerCount` and `blocks` of the service: the monitor writes
// them, the GUI thread copies them.
extern QReadWriteLock blocksLock;

// The service's part of program start-up: application directory, request
// signature, first scan, controllers-present flag, stamp file. Returns the
// number of controllers found.
int PrepareControllerService(const QString &appDir);
