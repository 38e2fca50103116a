// emu::Rig: a handle on an emulated rig for tests and tools.
//
// A rig is a directory (see store.h). Every call is one step under the
// rig's lock, so a program using the rig through the OS drive layer, in this
// process or another, sees each change at its next access.
//
// Drive numbers are the OS's (see PresentedDrives in model.h); they shift
// when a configuration or a hot-plug changes what a controller presents.
// Faults, counters and images belong to a drive's identity key and stay
// with it when its number changes.
#pragma once

#include "model.h"
#include "partition.h"
#include "store.h"

#include <QByteArray>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace emu {

class Rig {
public:
    // A rig from one of the presets (PresetNames() in presets.h) in `dir`,
    // which is created if needed and must hold no rig yet.
    static std::optional<Rig> create(const std::string &dir, const std::string &preset,
                                     std::string *error = nullptr);
    // A rig with nothing attached, to be built with the calls below.
    static std::optional<Rig> createEmpty(const std::string &dir, std::string *error = nullptr);
    static std::optional<Rig> open(const std::string &dir, std::string *error = nullptr);

    const std::string &path() const { return store_->dir(); }
    std::shared_ptr<osdrive::Backend> backend() const { return store_->backend(); }
    // Makes this rig the OS drive layer's backend (osdrive::setBackend).
    void install() const;

    // ---- building ----
    bool addPlainDisk(const Disk &disk, Layout layout = Layout::mbr(), std::string *error = nullptr);
    // Adds a controller after the attachments so far; its port states and
    // areas follow from its volumes, volumes without name or text get one,
    // and every drive it presents gets `layout`. Returns its index or -1.
    int addController(const Controller &controller, Layout layout = Layout::mbr(),
                      std::string *error = nullptr);
    // Replaces a controller's records exactly as given (no port sync), for
    // states a real controller would not report.
    bool setController(int index, const Controller &controller, std::string *error = nullptr);
    // Any other change, in one step.
    bool edit(const std::function<void(RigState &)> &edit, std::string *error = nullptr);
    // Writes a fresh partition table (and nothing else) to a drive's image.
    bool setLayout(int drive, Layout layout);

    // ---- the rig tool's verbs (see verbs.h) ----
    bool plug(int controller, int port, const Disk &disk, Layout layout = Layout::mbr(),
              std::string *error = nullptr);
    bool unplug(int controller, int port, std::string *error = nullptr);
    bool fail(int controller, int raid, int member, std::string *error = nullptr);
    bool restore(int controller, int raid, int member, std::string *error = nullptr);
    bool rebuild(int controller, int raid, int percent, std::string *error = nullptr);
    bool setEventBits(int controller, uint8_t byte484, uint8_t byte488, uint8_t byte489);
    bool setControllerId(int controller, uint16_t id);

    // ---- faults ----
    bool setFaults(int drive, const Faults &faults);  // the drive by its current number
    bool setFaultsByKey(const std::string &key, const Faults &faults);
    Faults faults(int drive) const;
    bool clearFaults();

    // ---- observing ----
    RigState state() const;
    Controller controller(int index) const;  // a default record when there is none
    std::vector<DriveInfo> drives() const;
    std::string key(int drive) const;        // empty when there is no such drive
    IoCounters counters(int drive) const;    // sectors read and written through the OS layer
    IoCounters countersByKey(const std::string &key) const;
    void resetCounters();
    bool woken(int drive) const;
    // Image sectors as stored, without counting, faults or firmware.
    std::vector<uint8_t> readSectors(int drive, uint64_t lba, size_t count = 1) const;
    bool writeSectors(int drive, uint64_t lba, const std::vector<uint8_t> &bytes);
    // Every image's content (its bytes up to the last non-zero one), by key,
    // and their SHA-256 digests.
    std::map<std::string, QByteArray> images() const;
    std::map<std::string, QByteArray> imageDigests() const;
    // Called before every sector the OS layer reads or writes (outside the
    // rig's lock, so it may change the rig); an empty hook removes it.
    void setIoHook(IoHook hook);

private:
    explicit Rig(std::shared_ptr<RigStore> store) : store_(std::move(store)) {}
    static std::optional<Rig> fromStore(const std::function<std::shared_ptr<RigStore>(std::string *)> &make,
                                        std::string *error);
    bool change(const RigStore::Change &change, std::string *error);
    bool editController(int index, const std::function<void(Controller &)> &edit,
                        std::string *error = nullptr);

    std::shared_ptr<RigStore> store_;
};

}  // namespace emu
