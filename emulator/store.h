// A rig directory and the drives it serves.
//
// Layout of the directory:
//   rig.json     the rig (see rigfile.h); replaced atomically on every change
//   io           shared by every process that uses the rig (mapped into
//                memory): per drive identity the sector counters, handshake
//                stage and a held-back reply, and the change counters by
//                which each process notices what another changed
//   lock         taken with flock around every operation
//   images/      one sparse image per drive identity; absent bytes read as 0
//
// One RigStore serves a directory within a process; every handle on the
// same directory (emu::Rig, the OS backend) shares it.
#pragma once

#include "model.h"
#include "partition.h"

#include "osdrive.h"

#include <QByteArray>

#include <atomic>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace emu {

enum class Io { Read, Write };
using IoHook = std::function<void(int drive, Io direction, uint64_t lba)>;

struct IoCounters {
    uint64_t reads = 0;   // sectors
    uint64_t writes = 0;  // sectors
};

// What a change to the rig does to the images besides the records.
struct ImageChanges {
    std::map<std::string, Layout> fresh;  // keys whose image starts over with this layout
    bool resetChangedDrives = false;      // drives that appear or vanish start over blank
    std::vector<KeptData> kept;           // images handed from a vanished drive to a new one
};

class RigStore : public std::enable_shared_from_this<RigStore> {
public:
    // The store of an existing rig; null with the reason when there is none
    // or its file is malformed.
    static std::shared_ptr<RigStore> open(const std::string &dir, std::string *error);
    // Makes a rig in `dir` (created if needed; it must hold no rig yet).
    static std::shared_ptr<RigStore> create(const std::string &dir, const RigState &state,
                                            const std::map<std::string, Layout> &layouts,
                                            std::string *error);
    ~RigStore();
    RigStore(const RigStore &) = delete;
    RigStore &operator=(const RigStore &) = delete;

    const std::string &dir() const { return dir_; }

    bool snapshot(RigState *state, std::string *error);
    std::vector<DriveInfo> drives();
    // Runs `change` on a copy of the rig; when it succeeds and the result is
    // a sound rig, that becomes the rig. Nothing is written otherwise.
    using Change = std::function<bool(RigState &, ImageChanges &, std::string *error)>;
    bool change(const Change &change, std::string *error);

    // The OS's view.
    std::unique_ptr<osdrive::Drive> openDrive(int number);
    std::shared_ptr<osdrive::Backend> backend();

    struct SharedSlot;
    // An open drive's identity key, and what the store last found for it.
    struct DriveRef {
        std::string key;
        uint64_t epoch = 0;  // the store's epoch when looked up; 0: never
        const DriveInfo *drive = nullptr;
        const Faults *faults = nullptr;
        SharedSlot *slot = nullptr;
        int fd = -1;        // its image
        int64_t lba = -1;   // its command sector
        const std::array<uint8_t, 512> *identity = nullptr;
    };
    bool transfer(DriveRef &ref, int number, Io direction, uint64_t offset, void *buffer, size_t length);
    bool identify(DriveRef &ref, uint8_t *data);
    // What the machine's probe finds written on the drive's image.
    osdrive::DiskContents contents(DriveRef &ref);

    // For tests.
    void setIoHook(IoHook hook);
    IoCounters counters(const std::string &key);
    void resetCounters();
    int handshakeStage(const std::string &key);
    // Image bytes without counting, faults or firmware.
    bool readImage(const std::string &key, uint64_t lba, size_t count, std::vector<uint8_t> *out);
    bool writeImage(const std::string &key, uint64_t lba, const std::vector<uint8_t> &bytes);
    // Every image's content (its bytes up to the last non-zero one), by key.
    std::map<std::string, QByteArray> imageContents();

private:
    class Hold;
    struct SharedIo;
    struct FileStamp {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t modified = 0, changed = 0;
        bool operator!=(const FileStamp &o) const;
    };
    static FileStamp stampOf(const std::string &path);

    explicit RigStore(std::string dir);
    bool start(std::string *error);
    bool mapShared(std::string *error);
    bool filesStillOpen() const;

    // Brings the state up to date with what another process changed; with
    // `watchFile`, also with a rig file replaced by hand.
    void refresh(bool watchFile);
    void reloadRig();
    // False when the file was changed by hand since it was read: then it is
    // reloaded instead of overwritten.
    bool saveRig();
    void commit(const ImageChanges &images);

    // The shared record of `key`; null when the table is full.
    SharedSlot *slotOf(const std::string &key, bool create);
    void resolve(DriveRef &ref);
    int fdOf(DriveRef &ref);
    uint32_t lbaOf(DriveRef &ref);
    bool readDrive(DriveRef &ref, uint64_t offset, void *buffer, size_t length);
    bool writeDrive(DriveRef &ref, uint64_t offset, const void *buffer, size_t length);
    void firmwareSees(DriveRef &ref, uint32_t lba, const uint8_t *sector);
    const Faults *faultsOf(const std::string &key) const;

    std::string imagePath(const std::string &key) const;
    int imageFd(const std::string &key);
    bool readBytes(const std::string &key, uint64_t offset, void *buffer, size_t length);
    bool writeBytes(const std::string &key, uint64_t offset, const void *buffer, size_t length);
    static bool readAt(int fd, uint64_t offset, void *buffer, size_t length);
    static bool writeAt(int fd, uint64_t offset, const void *buffer, size_t length);
    void closeImage(const std::string &key);
    void dropImage(const std::string &key);
    void closeImages();
    uint32_t commandLba(const std::string &key);
    void layoutChanged(const std::string &key);
    void notePresented();

    std::string dir_;
    std::string rigFile_;
    int lockFd_ = -1;
    int ioFd_ = -1;
    SharedIo *shared_ = nullptr;
    std::recursive_mutex mutex_;
    int depth_ = 0;

    RigState state_;
    std::vector<DriveInfo> drives_;
    std::string broken_;  // why the rig cannot be used; empty when it can
    bool loaded_ = false;
    FileStamp rigStamp_;
    QByteArray rigBytes_;  // the rig as last read or written
    uint64_t rigGeneration_ = 0;
    uint64_t layoutGeneration_ = 0;
    // Advanced whenever what a DriveRef points to may have changed.
    uint64_t epoch_ = 1;
    std::array<DriveRef, osdrive::kMaxDrives> opened_;  // by drive number, for the next open
    std::map<std::string, int> slots_;  // key to shared slot, as last found
    std::map<std::string, int> imageFds_;
    std::map<std::string, uint32_t> commandLbas_;
    std::map<std::string, Sector> identities_;  // IDENTIFY data of the drives presented

    std::mutex hookMutex_;
    IoHook hook_;
    std::atomic<bool> hasHook_{false};
    // (change count << 8) | drives presented, as of the last hold; starts as
    // "unknown" (a count of 0xFF admits every number).
    std::atomic<uint64_t> presented_{0xFF};
};

}  // namespace emu
