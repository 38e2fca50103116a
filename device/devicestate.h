// The device layer's process-wide tables: controller slots, controller and
// baseline records, drive identities and the ID counters. Only device-layer
// code includes this, and only under the device-layer lock.
#pragma once

#include "osdrive.h"
#include "records.h"

#include <cstdint>
#include <memory>

#pragma pack(push, 1)
// One controller slot: through which drive and command sector it is reached.
struct CONTROLLER_PATH {
    int32_t commandLba;  // 0 = empty slot
    int32_t slotIndex;
    char devicePath[130];
};

// One physical drive as IDENTIFY named it at the last look.
struct DRIVE_IDENTITY {
    char devicePath[128];
    uint8_t identity[60];  // model then serial
    uint8_t valid;         // the drive opened and answered IDENTIFY
};
#pragma pack(pop)

struct DeviceLayerState {
    CONTROLLER_PATH paths[kMaxControllers];
    CONTROLLER_INFO controllers[kMaxControllers];
    int controllerCount;
    CONTROLLER_INFO baselines[kMaxControllers];
    // A slot whose controller had news that no comparison has reported yet
    // (its events were acknowledged but its record could not be read, or the
    // acknowledgement's reply was lost): the next poll reports it pending.
    bool unsettled[kMaxControllers];
    // The identity of the drive each slot was recorded through: a slot's drive
    // is used only while it still answers IDENTIFY with it.
    DRIVE_IDENTITY slotIdentities[kMaxControllers];
    // The open drive of each slot, kept from the scan that recorded it (or
    // the first use after) until the next scan: it is talked to every cycle,
    // and keeps its write access open in between, so that an idle cycle
    // closes no disk it opened for writing.
    std::shared_ptr<osdrive::Drive> slotDrives[kMaxControllers];
    // Baselines of controllers that later scans did not find (newest first),
    // so that a controller that comes back is compared with what it was.
    static constexpr int kRetiredBaselines = 8;
    CONTROLLER_INFO retired[kRetiredBaselines];
    int retiredCount;
    // A scan left a controller out (its record could not be read, it could
    // not be numbered, a drive that reached a controller before did not
    // answer, or no drive could be asked since the journal could not be
    // written): a later change check asks for another scan.
    bool rescanWanted;
    // The service asked for a rescan (after a configuration): the next change
    // check makes it, whatever pause earlier failures set.
    bool rescanAsked;
    // Scans in a row that left something out (the last one counted by the
    // change check once), and when the last scan ended (DeviceClockMs): a
    // controller that keeps failing is asked again with growing pauses, while
    // a change of the drives themselves still rescans at once.
    int failedScans;
    bool failureCounted;
    int64_t lastScanAt;
    // Drives that reached a controller at an earlier scan and are there but
    // did not answer at the last one, with how many scans have missed them;
    // each is asked again by a few more scans.
    static constexpr int kSilentScans = 10;
    DRIVE_IDENTITY silentDrives[osdrive::kMaxDrives];
    int silentScans[osdrive::kMaxDrives];
    int silentCount;
    // The drive a configured controller answered through right after its
    // commit, when the drive its slot was recorded through no longer did:
    // until the next scan, one of the drives that reach a controller.
    DRIVE_IDENTITY configuredDrive;
    DRIVE_IDENTITY lastIdentities[osdrive::kMaxDrives];
    DRIVE_IDENTITY newIdentities[osdrive::kMaxDrives];
    uint16_t nextControllerId = 10;  // the ID the next new controller gets
    uint16_t presetId;
    uint8_t presetFlag;
    bool changePending;
    int scansDone;
    int checksDone;
    // IDs this process gave to controllers beyond the four it can record, so
    // that the change check does not take them for new controllers.
    uint16_t unrecordedIds[osdrive::kMaxDrives];
    int unrecordedCount;
};

DeviceLayerState &DeviceState();

// Back to the state of a freshly started process, kept sectors included
// (tests only; made by the scan, which sits above all it resets).
void ResetDeviceLayer();

// A slot's drive with write access and its lock, for one operation's
// exchanges; they are given back when it goes.
class SlotDrive {
public:
    SlotDrive() = default;
    explicit SlotDrive(std::shared_ptr<osdrive::Drive> drive);
    ~SlotDrive();
    SlotDrive(SlotDrive &&other) noexcept : drive_(std::move(other.drive_)) {}
    SlotDrive &operator=(SlotDrive &&) = delete;
    SlotDrive(const SlotDrive &) = delete;
    SlotDrive &operator=(const SlotDrive &) = delete;
    osdrive::Drive *get() const { return drive_.get(); }
    const std::shared_ptr<osdrive::Drive> &shared() const { return drive_; }
    explicit operator bool() const { return drive_ != nullptr; }
    // Gives back write access and the lock now.
    void reset();

private:
    std::shared_ptr<osdrive::Drive> drive_;
};

// The drive through which controller slot `slot` is reached, with its
// command LBA. Refuses (null) when the slot is out of range or empty, the
// drive does not open or cannot be written, the drive is no longer the one
// the slot was recorded through (a hot-plug renumbered the drives), or the
// change check has asked for a rescan that has not run yet: a request must
// never land on a disk that is not behind the controller.
SlotDrive OpenControllerSlot(int slot, uint32_t *commandLba);
// Forgets slot `slot`'s open drive after a failed exchange, so that the next
// use opens it again and checks that it is still the slot's.
void DropSlotDrive(int slot);

// Whether two looks at a drive saw the same: both answered IDENTIFY with the
// same model and serial, or neither answered.
bool SameIdentity(const DRIVE_IDENTITY &a, const DRIVE_IDENTITY &b);

// Fills `entry` for drive `number` from IDENTIFY through the open `drive`
// (null: the drive did not open, so the entry is not valid).
void IdentifyInto(DRIVE_IDENTITY &entry, int number, osdrive::Drive *drive);
