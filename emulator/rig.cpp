/*
 * Wraps a shared RigStore in calls for building, breaking and observing a rig. Calls that alter
 * the state become a function handed to RigStore::change, which supplies the state to edit and a
 * record of images to lay out afresh; the function returns false, with a reason, to refuse. Calls
 * that take a drive number turn it into an identity key first and then work by key. Observers work
 * on copies, so editing what they return does not alter the rig.
 */
#include "rig.h"

#include "firmware.h"
#include "presets.h"
#include "verbs.h"

#include <QCryptographicHash>

#include <set>

namespace emu {

namespace {

// Gives `key` a fresh image laid out by `layout`; an unreadable layout is a
// read fault on sector 0.
void layOut(RigState &rig, ImageChanges &images, const std::string &key, Layout layout)
{
    images.fresh[key] = layout;
    // Replaces the drive's list of failing LBAs but keeps its other faults. The remaining layouts
    // leave the faults untouched.
    if (layout.kind == Layout::Kind::Unreadable)
        rig.faults[key].failReadLbas = {0};
}

std::set<std::string> driveKeys(const RigState &rig)
{
    std::set<std::string> keys;
    for (const auto &d : PresentedDrives(rig))
        keys.insert(d.key);
    return keys;
}

}  // namespace

std::optional<Rig> Rig::create(const std::string &dir, const std::string &preset, std::string *error)
{
    RigSeed seed;
    // Checked before the store is made, so an unknown preset does nothing in the directory.
    if (!MakePreset(preset, &seed)) {
        if (error)
            *error = "unknown preset \"" + preset + "\"";
        return std::nullopt;
    }
    // The function captures seed by reference, which works because fromStore calls it before
    // returning.
    return fromStore([&](std::string *why) { return RigStore::create(dir, seed.state, seed.layouts, why); },
                     error);
}

std::optional<Rig> Rig::createEmpty(const std::string &dir, std::string *error)
{
    return fromStore([&](std::string *why) { return RigStore::create(dir, RigState{}, {}, why); }, error);
}

std::optional<Rig> Rig::open(const std::string &dir, std::string *error)
{
    return fromStore([&](std::string *why) { return RigStore::open(dir, why); }, error);
}

std::optional<Rig> Rig::fromStore(const std::function<std::shared_ptr<RigStore>(std::string *)> &make,
                                  std::string *error)
{
    // The maker is given a real string even if the caller passed no error pointer, so it needs no
    // null check of its own.
    std::string why;
    auto store = make(&why);
    if (!store) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    return Rig(store);
}

void Rig::install() const
{
    osdrive::setBackend(backend());
}

bool Rig::change(const RigStore::Change &change, std::string *error)
{
    return store_->change(change, error);
}

bool Rig::addPlainDisk(const Disk &disk, Layout layout, std::string *error)
{
    return change(
        [&](RigState &rig, ImageChanges &images, std::string *) {
            rig.attachments.push_back(PlainDisk{disk});
            layOut(rig, images, DiskKey(disk.serial), layout);
            return true;
        },
        error);
}

int Rig::addController(const Controller &controller, Layout layout, std::string *error)
{
    // Set inside the change, where the new count is known. It is handed out only if the change as
    // a whole succeeded, so a failure after that point still returns -1.
    int index = -1;
    const bool added = change(
        [&](RigState &rig, ImageChanges &images, std::string *) {
            // Which drives a controller presents depends on its volumes, so the new ones are found
            // by comparing the keys before and after. Drives that were already there keep their
            // images.
            const std::set<std::string> before = driveKeys(rig);
            Controller c = controller;
            // Works on a copy because the argument is const, and has to precede the second
            // driveKeys call, which looks at the attached controller.
            SyncPorts(c);
            rig.attachments.push_back(c);
            NameVolumes(rig);
            for (const std::string &key : driveKeys(rig))
                if (!before.count(key))
                    layOut(rig, images, key, layout);
            index = rig.controllerCount() - 1;
            return true;
        },
        error);
    return added ? index : -1;
}

bool Rig::editController(int index, const std::function<void(Controller &)> &edit, std::string *error)
{
    return change(
        [&](RigState &rig, ImageChanges &, std::string *why) {
            // Null for an index outside the rig; the edit is then refused with the number of
            // controllers in the message.
            Controller *c = rig.controller(index);
            if (!c) {
                *why = "no controller " + std::to_string(index) + " (the rig has " +
                       std::to_string(rig.controllerCount()) + ")";
                return false;
            }
            edit(*c);
            return true;
        },
        error);
}

bool Rig::setController(int index, const Controller &controller, std::string *error)
{
    return editController(index, [&](Controller &c) { c = controller; }, error);
}

bool Rig::edit(const std::function<void(RigState &)> &edit, std::string *error)
{
    return change(
        [&](RigState &rig, ImageChanges &, std::string *) {
            edit(rig);
            return true;
        },
        error);
}

bool Rig::setLayout(int drive, Layout layout)
{
    // The number is resolved once, before the change. From there the key decides which image is
    // laid out, even if drive numbers shift. An empty key means no such drive, and nothing is
    // changed.
    const std::string k = key(drive);
    return !k.empty() && change(
                             [&](RigState &rig, ImageChanges &images, std::string *) {
                                 layOut(rig, images, k, layout);
                                 return true;
                             },
                             nullptr);
}

bool Rig::plug(int controller, int port, const Disk &disk, Layout layout, std::string *error)
{
    return change(
        [&](RigState &rig, ImageChanges &images, std::string *why) {
            // A refused plug returns before layOut, so the image stored under that serial's key is
            // not reset by a failed call.
            if (!Plug(rig, controller, port, disk, why))
                return false;
            layOut(rig, images, DiskKey(disk.serial), layout);
            return true;
        },
        error);
}

bool Rig::unplug(int controller, int port, std::string *error)
{
    return change([&](RigState &rig, ImageChanges &, std::string *why) { return Unplug(rig, controller, port, why); },
                  error);
}

bool Rig::fail(int controller, int raid, int member, std::string *error)
{
    // The verb does the checking and writes its reason into why. No image is marked fresh here, so
    // the drives' contents stay; unplug, restore and rebuild work the same way.
    return change(
        [&](RigState &rig, ImageChanges &, std::string *why) { return FailMember(rig, controller, raid, member, why); },
        error);
}

bool Rig::restore(int controller, int raid, int member, std::string *error)
{
    return change(
        [&](RigState &rig, ImageChanges &, std::string *why) {
            return RestoreMember(rig, controller, raid, member, why);
        },
        error);
}

bool Rig::rebuild(int controller, int raid, int percent, std::string *error)
{
    return change(
        [&](RigState &rig, ImageChanges &, std::string *why) {
            return SetRebuildPercent(rig, controller, raid, percent, why);
        },
        error);
}

bool Rig::setEventBits(int controller, uint8_t byte484, uint8_t byte488, uint8_t byte489)
{
    // Overwrites the three bytes together; to change one of them, pass the current values of the
    // others.
    return editController(controller, [&](Controller &c) {
        c.events484 = byte484;
        c.events488 = byte488;
        c.events489 = byte489;
    });
}

bool Rig::setControllerId(int controller, uint16_t id)
{
    return editController(controller, [&](Controller &c) { c.id = id; });
}

bool Rig::setFaults(int drive, const Faults &faults)
{
    const std::string k = key(drive);
    return !k.empty() && setFaultsByKey(k, faults);
}

bool Rig::setFaultsByKey(const std::string &key, const Faults &faults)
{
    return edit([&](RigState &rig) {
        // Setting Faults with nothing in it removes the entry, so the map does not collect empty
        // records.
        if (faults.any())
            rig.faults[key] = faults;
        else
            rig.faults.erase(key);
    });
}

Faults Rig::faults(int drive) const
{
    const RigState rig = state();
    // A drive without an entry reads as default Faults. The lookup adds nothing to the map.
    auto it = rig.faults.find(key(drive));
    return it == rig.faults.end() ? Faults{} : it->second;
}

bool Rig::clearFaults()
{
    return edit([](RigState &rig) { rig.faults.clear(); });
}

RigState Rig::state() const
{
    RigState rig;
    std::string ignored;
    // A failed snapshot is not reported: the caller gets the state as the store left it.
    store_->snapshot(&rig, &ignored);
    return rig;
}

Controller Rig::controller(int index) const
{
    const RigState rig = state();
    // The pointer leads into the local snapshot, so the record is returned by value. Use
    // setController to write an edited one back.
    const Controller *c = rig.controller(index);
    return c ? *c : Controller{};
}

std::vector<DriveInfo> Rig::drives() const
{
    return store_->drives();
}

std::string Rig::key(int drive) const
{
    const auto list = drives();
    // Negative and too large numbers both give the empty string, which setLayout, setFaults,
    // readSectors and writeSectors take as "no such drive".
    return drive >= 0 && static_cast<size_t>(drive) < list.size() ? list[drive].key : std::string();
}

IoCounters Rig::counters(int drive) const
{
    return countersByKey(key(drive));
}

IoCounters Rig::countersByKey(const std::string &key) const
{
    return store_->counters(key);
}

void Rig::resetCounters()
{
    store_->resetCounters();
}

bool Rig::woken(int drive) const
{
    return store_->handshakeStage(key(drive)) == kWoken;
}

std::vector<uint8_t> Rig::readSectors(int drive, uint64_t lba, size_t count) const
{
    std::vector<uint8_t> bytes;
    const std::string k = key(drive);
    // Clearing drops whatever a failed read may have left, so the caller never gets part of the
    // sectors it asked for.
    if (k.empty() || !store_->readImage(k, lba, count, &bytes))
        bytes.clear();
    return bytes;
}

bool Rig::writeSectors(int drive, uint64_t lba, const std::vector<uint8_t> &bytes)
{
    const std::string k = key(drive);
    return !k.empty() && store_->writeImage(k, lba, bytes);
}

std::map<std::string, QByteArray> Rig::images() const
{
    return store_->imageContents();
}

std::map<std::string, QByteArray> Rig::imageDigests() const
{
    std::map<std::string, QByteArray> digests;
    // The digest is stored as 64 lowercase hex digits, not as 32 raw bytes, so tests can compare
    // or print it as text.
    for (const auto &[key, content] : images())
        digests[key] = QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
    return digests;
}

void Rig::setIoHook(IoHook hook)
{
    store_->setIoHook(std::move(hook));
}

}  // namespace emu
