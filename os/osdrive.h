// The OS drive layer: the only way the device layer reaches a physical drive.
//
// Drive numbers 0-15 stand for "\\.\PhysicalDrive0" to "\\.\PhysicalDrive15".
// A backend maps them to something real: the machine's whole-disk block
// devices, or an emulated rig. The device layer never knows which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace osdrive {

constexpr int kMaxDrives = 16;
constexpr size_t kIdentifySize = 512;

// What a look at a whole disk's contents found: the signature of a file
// system, a RAID or volume-manager member, an encrypted volume or a swap
// area written on the disk itself (not in a partition of it).
struct DiskContents {
    bool probed = false;  // false: the contents could not be looked at
    std::string type;     // as libblkid names it ("ext4", "linux_raid_member"); empty: none found
    std::string usage;    // "filesystem", "raid", "crypto" or "other"
    // In words: "an ext4 file system", "a RAID or volume-manager member
    // (LVM2_member)"; empty when nothing was found.
    std::string describe() const;
};

// One open drive. Closing is destruction.
//
// A drive opens for reading only. Writes need write access, which the device
// layer takes right before the first write of an exchange and gives back
// after its last one: the drive is then also locked, so that other programs
// (and another copy of this one) leave it alone meanwhile. A look that decides
// a disk may be written can take the lock at once and keep it until the last
// exchange it allows is over, so that no other program gets in between.
class Drive {
public:
    virtual ~Drive() = default;
    // Reads or writes exactly `length` bytes at byte `offset`; false on any
    // failure. A write without write access fails.
    virtual bool read(uint64_t offset, void *buffer, size_t length) = 0;
    virtual bool write(uint64_t offset, const void *buffer, size_t length) = 0;
    // The 512 bytes of ATA IDENTIFY DEVICE; false when the drive does not answer.
    virtual bool identify(uint8_t data[kIdentifySize]) = 0;
    // Makes what was written durable: out of the system's caches and the
    // disk's own volatile write cache. False when the disk does not confirm it.
    virtual bool flush() { return true; }

    // What is written on the whole disk, as the tools of the system see it.
    // The default knows of nothing written there.
    virtual DiskContents contents();

    // Takes the disk's lock without waiting, and keeps it until release():
    // the exchanges in between need not take it again. False when another
    // program holds it; then nothing may be written. Asked without opening
    // the disk for writing; true at once when this drive holds the lock.
    bool hold();
    // Gives back what hold() took: write access is closed (unless kept
    // open) before the lock goes, so that nobody finds the disk open for
    // writing without its lock.
    void release();
    bool holding() const { return held_; }

    // Takes the lock (waiting a little for it unless held), then write
    // access; calls nest. False when the drive cannot be opened for writing or
    // locked: then nothing may be written.
    bool beginWrites();
    // Gives back what the matching beginWrites took: the last one releases
    // the lock and closes the write access, unless it is held or kept open.
    void endWrites();
    // Keeps the write access open between exchanges (the lock is still only
    // held during them), for a drive the device layer talks to every cycle:
    // closing a disk opened for writing makes the system re-examine it.
    void keepWriteAccess() { keepWriteAccess_ = true; }
    bool writing() const { return writers_ > 0; }

    // The backend's part of the above; a drive that wraps another passes
    // these on. The defaults do nothing.
    virtual bool openForWriting() { return true; }
    virtual void closeForWriting() {}
    // Takes the lock, waiting a little for another program's exchange.
    virtual bool lock() { return true; }
    // Takes the lock only if nobody holds it.
    virtual bool tryLock() { return true; }
    virtual void unlock() {}

private:
    // Drops one use of the lock: the last closes write access (unless kept
    // open), then unlocks.
    void letGoOfLock();
    void closeUnlessKept();

    int writers_ = 0;
    int lockUsers_ = 0;  // open exchanges, and the hold
    bool held_ = false;
    bool writeAccess_ = false;
    bool keepWriteAccess_ = false;
};

// A span of sectors.
struct Extent {
    uint64_t start = 0;
    uint64_t sectors = 0;
    std::string name;  // the partition's device node ("/dev/sdb2"); empty when not known
};

// What the operating system knows of a drive without sending it a command.
struct DriveFacts {
    // The disk's serial number or world-wide name as the kernel reports it;
    // empty when it reports none.
    std::string identity;
    // The disk's device node as the system names it ("/dev/sdb"); empty
    // when it has none.
    std::string node;
    uint64_t sectors = 0;  // the capacity in 512-byte sectors; 0 when not known
    // Whether the backend knows the disk's partitions (and so whether the
    // disk without any is one), and the partitions the kernel uses on it,
    // whatever the partition table says.
    bool partitionsKnown = false;
    std::vector<Extent> partitions;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Opens drive `number` for reading and writing; null when there is no such
    // drive or it cannot be opened.
    virtual std::unique_ptr<Drive> open(int number) = 0;
    // Whether drive `number` holds the running system (its root file system,
    // another mounted file system or an active swap area lives on it, or on a
    // device it is a member of), so that it must never be reconfigured. A
    // backend that cannot tell answers false.
    virtual bool holdsRunningSystem(int number);
    // How the running system uses drive `number`, in words ("/dev/sdb1 is
    // mounted on /home", "/dev/sdb is a member of md0"); empty when it does
    // not, or the backend cannot tell. The default says so for a drive that
    // holdsRunningSystem.
    virtual std::string useOf(int number);
    // Looks at the machine's drives again. Drive numbers name what the last
    // look found, so that the numbers stay those of the device layer's last
    // look at every drive until its next one. A backend whose numbering
    // cannot go stale has nothing to do.
    virtual void refreshDrives();
    // What the system knows of drive `number` (see DriveFacts); a backend
    // that knows nothing gives an empty record.
    virtual DriveFacts facts(int number);
};

// The backend in use. Chosen on first use: the rig named by the environment
// variable DUOVAULT_RIG when one is set and a rig factory is installed, else
// the machine's own drives.
Backend &backend();

// Replaces the backend (tests, and the program when it runs on a rig).
void setBackend(std::shared_ptr<Backend> replacement);

// How a rig backend is made from the rig's path; installed by programs that
// can run on an emulated rig.
using RigFactory = std::shared_ptr<Backend> (*)(const std::string &rigPath);
void setRigFactory(RigFactory factory);

// Opens drive `number` (0-15) through the backend in use; null on failure.
std::unique_ptr<Drive> OpenPhysicalDrive(int number);

// Whether drive `number` (0-15) holds the running system, by the backend in use.
bool DriveHoldsRunningSystem(int number);

// What the backend in use knows of drive `number` (0-15).
DriveFacts FactsOfDrive(int number);

// How the running system uses drive `number` (0-15), by the backend in use.
std::string UseOfDrive(int number);

// Drive `number` as a message names it: its device node with the drive
// number ("/dev/sdc (drive 2)"), or the number alone where it has no node.
std::string DriveLabel(int number);

// Has the backend in use look at the machine's drives again: called by the
// device-layer operations that go through every drive number (the scan, the
// change check, the drive map) before they start.
void RefreshDrives();

// "\\.\PhysicalDrive%d" for `number` (0-15), made once.
const std::string &DevicePath(int number);

// The drive number of a device path made by DevicePath; -1 when it is not one.
int DriveNumberOfPath(const char *path);

}  // namespace osdrive
