#include "store.h"

#include "ata.h"
#include "firmware.h"
#include "linuxdrive.h"
#include "rigfile.h"
#include "wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <cerrno>
#include <set>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace emu {

namespace {

constexpr size_t kSector = 512;
const char kRigFile[] = "rig.json";
const char kIoFile[] = "io";
const char kOldIoFile[] = "io.json";  // what rigs kept before the shared table
constexpr int kSharedSlots = 256;
constexpr size_t kKeyWidth = 80;
const char kSharedMagic[8] = {'D', 'V', 'R', 'I', 'G', 'I', 'O', '1'};
const char kLockFile[] = "lock";
const char kImageDir[] = "images";

std::mutex registryMutex;

std::map<QString, std::weak_ptr<RigStore>> &registry()
{
    static std::map<QString, std::weak_ptr<RigStore>> stores;
    return stores;
}

bool fullIo(int fd, bool writing, void *buffer, size_t length, uint64_t offset, size_t *done)
{
    auto *p = static_cast<uint8_t *>(buffer);
    *done = 0;
    while (*done < length) {
        const ssize_t n = writing ? ::pwrite(fd, p + *done, length - *done, static_cast<off_t>(offset + *done))
                                  : ::pread(fd, p + *done, length - *done, static_cast<off_t>(offset + *done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return !writing;  // end of a sparse image: the rest reads as zero
        *done += static_cast<size_t>(n);
    }
    return true;
}

QByteArray trimmedZeros(QByteArray bytes)
{
    int used = bytes.size();
    while (used > 0 && bytes[used - 1] == 0)
        --used;
    bytes.truncate(used);
    return bytes;
}

class RigDrive : public osdrive::Drive {
public:
    RigDrive(std::shared_ptr<RigStore> store, const RigStore::DriveRef &ref, int number)
        : store_(std::move(store)), ref_(ref), number_(number)
    {
    }
    bool read(uint64_t offset, void *buffer, size_t length) override
    {
        return store_->transfer(ref_, number_, Io::Read, offset, buffer, length);
    }
    bool write(uint64_t offset, const void *buffer, size_t length) override
    {
        // Like a disk opened for reading only: no write without write access.
        if (!writeAccess_)
            return false;
        return store_->transfer(ref_, number_, Io::Write, offset, const_cast<void *>(buffer), length);
    }
    bool identify(uint8_t data[osdrive::kIdentifySize]) override { return store_->identify(ref_, data); }
    osdrive::DiskContents contents() override { return store_->contents(ref_); }
    bool openForWriting() override { return writeAccess_ = true; }
    void closeForWriting() override { writeAccess_ = false; }

private:
    std::shared_ptr<RigStore> store_;
    RigStore::DriveRef ref_;
    int number_;
    bool writeAccess_ = false;
};

class RigBackend : public osdrive::Backend {
public:
    explicit RigBackend(std::shared_ptr<RigStore> store) : store_(std::move(store)) {}
    std::unique_ptr<osdrive::Drive> open(int number) override { return store_->openDrive(number); }
    // A rig has no kernel to list partitions: only the disk's serial number
    // and capacity, as a kernel would report them.
    osdrive::DriveFacts facts(int number) override
    {
        osdrive::DriveFacts facts;
        const auto drives = store_->drives();
        if (number >= 0 && static_cast<size_t>(number) < drives.size()) {
            facts.identity = "serial " + drives[number].serial;
            facts.sectors = drives[number].sectors;
        }
        return facts;
    }

private:
    std::shared_ptr<RigStore> store_;
};

}  // namespace

// What every process using the rig shares, mapped from the io file: one slot
// per drive identity, and the change counters. Only touched under the lock.
struct RigStore::SharedSlot {
    char key[kKeyWidth];  // zero-terminated; empty: a free slot
    uint64_t reads;
    uint64_t writes;
    int32_t stage;
    uint32_t readsLeft;
    uint32_t hasPending;
    uint32_t reserved;
    uint8_t pending[kSector];
};

struct RigStore::SharedIo {
    char magic[8];
    uint64_t rigGeneration;     // advanced by every change of rig.json
    uint64_t layoutGeneration;  // advanced whenever a partition table may have changed
    SharedSlot entries[kSharedSlots];
};

// Holds the store for one operation: the process-wide mutex and, for the
// outermost hold, the rig's file lock, with the state brought up to date
// with whatever another process changed meanwhile (every change made through
// a RigStore, such as duovault-rig's, is counted in the shared table). The
// drives' holds do not look at the rig file itself: a hand edit of it shows
// at the next operation on the rig as a whole, or when a change would be
// written over it.
class RigStore::Hold {
public:
    explicit Hold(RigStore &s, bool watchFile = true) : s_(s)
    {
        s_.mutex_.lock();
        if (s_.depth_++ == 0) {
            while (::flock(s_.lockFd_, LOCK_EX) != 0 && errno == EINTR) {
            }
            s_.refresh(watchFile);
        }
    }
    ~Hold()
    {
        if (--s_.depth_ == 0) {
            s_.notePresented();
            ::flock(s_.lockFd_, LOCK_UN);
        }
        s_.mutex_.unlock();
    }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

    bool usable() const { return s_.broken_.empty(); }

private:
    RigStore &s_;
};

bool RigStore::FileStamp::operator!=(const FileStamp &o) const
{
    return device != o.device || inode != o.inode || size != o.size || modified != o.modified ||
           changed != o.changed;
}

RigStore::RigStore(std::string dir) : dir_(std::move(dir)), rigFile_(dir_ + "/" + kRigFile) {}

RigStore::~RigStore()
{
    closeImages();
    if (shared_)
        ::munmap(shared_, sizeof(SharedIo));
    if (ioFd_ >= 0)
        ::close(ioFd_);
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

std::shared_ptr<RigStore> RigStore::open(const std::string &dir, std::string *error)
{
    const QString canonical = QFileInfo(QString::fromStdString(dir)).canonicalFilePath();
    if (canonical.isEmpty() || !QFileInfo(canonical + "/" + kRigFile).isFile()) {
        *error = "no rig here (there is no " + std::string(kRigFile) + ")";
        return nullptr;
    }
    std::shared_ptr<RigStore> store;
    {
        std::lock_guard<std::mutex> hold(registryMutex);
        auto &slot = registry()[canonical];
        store = slot.lock();
        if (!store || !store->filesStillOpen()) {
            store.reset(new RigStore(canonical.toStdString()));
            if (!store->start(error))
                return nullptr;
            slot = store;
        }
    }
    Hold hold(*store);
    if (!hold.usable()) {
        *error = store->broken_;
        return nullptr;
    }
    return store;
}

std::shared_ptr<RigStore> RigStore::create(const std::string &dir, const RigState &state,
                                           const std::map<std::string, Layout> &layouts,
                                           std::string *error)
{
    const QString path = QString::fromStdString(dir);
    if (!QDir().mkpath(path)) {
        *error = "cannot make the directory";
        return nullptr;
    }
    if (QFileInfo::exists(path + "/" + kRigFile)) {
        *error = "already holds a rig";
        return nullptr;
    }
    RigState s = state;
    NameVolumes(s);
    if (!CheckRig(s, error))
        return nullptr;
    // Leftovers of an earlier rig in the same place would shadow the new drives.
    QDir(path + "/" + kImageDir).removeRecursively();
    QFile::remove(path + "/" + kIoFile);
    QFile::remove(path + "/" + kOldIoFile);
    QSaveFile file(path + "/" + kRigFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(SerializeRig(s)) < 0 || !file.commit()) {
        *error = "cannot write " + std::string(kRigFile) + ": " + file.errorString().toStdString();
        return nullptr;
    }
    auto store = open(dir, error);
    if (!store)
        return nullptr;
    const bool laidOut = store->change(
        [&layouts](RigState &, ImageChanges &images, std::string *) {
            images.fresh = layouts;
            return true;
        },
        error);
    return laidOut ? store : nullptr;
}

bool RigStore::start(std::string *error)
{
    auto openFile = [this, error](const char *name, int *fd) {
        const std::string path = dir_ + "/" + name;
        *fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (*fd < 0)
            *error = "cannot open " + path + ": " + std::strerror(errno);
        return *fd >= 0;
    };
    if (!openFile(kLockFile, &lockFd_) || !openFile(kIoFile, &ioFd_))
        return false;
    if (!QDir().mkpath(QString::fromStdString(dir_ + "/" + kImageDir))) {
        *error = "cannot make " + dir_ + "/" + kImageDir;
        return false;
    }
    return mapShared(error);
}

// Maps the io file, making it (or making it anew when it is not one) under
// the rig's lock.
bool RigStore::mapShared(std::string *error)
{
    while (::flock(lockFd_, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st {};
    bool ok = ::fstat(ioFd_, &st) == 0;
    const bool fresh = ok && static_cast<size_t>(st.st_size) != sizeof(SharedIo);
    if (fresh)
        ok = ::ftruncate(ioFd_, 0) == 0 && ::ftruncate(ioFd_, sizeof(SharedIo)) == 0;
    void *mapped = ok ? ::mmap(nullptr, sizeof(SharedIo), PROT_READ | PROT_WRITE, MAP_SHARED, ioFd_, 0) : MAP_FAILED;
    if (mapped != MAP_FAILED) {
        shared_ = static_cast<SharedIo *>(mapped);
        if (fresh || std::memcmp(shared_->magic, kSharedMagic, sizeof kSharedMagic) != 0) {
            // A damaged table only costs the counters and handshakes.
            std::memset(shared_, 0, sizeof(SharedIo));
            std::memcpy(shared_->magic, kSharedMagic, sizeof kSharedMagic);
        }
    }
    ::flock(lockFd_, LOCK_UN);
    if (!shared_)
        *error = "cannot map " + dir_ + "/" + kIoFile + ": " + std::strerror(errno);
    return shared_ != nullptr;
}

// Whether the lock and io files this store holds open are still the ones in
// the directory (a rig made anew in the same place needs a new store).
bool RigStore::filesStillOpen() const
{
    auto same = [this](int fd, const char *name) {
        struct stat open {}, named {};
        return ::fstat(fd, &open) == 0 && ::stat((dir_ + "/" + name).c_str(), &named) == 0 &&
               open.st_dev == named.st_dev && open.st_ino == named.st_ino;
    };
    return same(lockFd_, kLockFile) && same(ioFd_, kIoFile);
}

// ---- keeping up with the files ---------------------------------------------

RigStore::FileStamp RigStore::stampOf(const std::string &path)
{
    struct stat st {};
    RigStore::FileStamp s;
    if (::stat(path.c_str(), &st) != 0)
        return s;
    s.device = st.st_dev;
    s.inode = st.st_ino;
    s.size = static_cast<uint64_t>(st.st_size);
    s.modified = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    s.changed = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
    return s;
}

void RigStore::refresh(bool watchFile)
{
    // A broken rig is looked at every time: a mended file serves at once.
    if (!loaded_ || shared_->rigGeneration != rigGeneration_ ||
        ((watchFile || !broken_.empty()) && stampOf(rigFile_) != rigStamp_)) {
        rigGeneration_ = shared_->rigGeneration;
        reloadRig();
    }
    if (shared_->layoutGeneration != layoutGeneration_) {
        layoutGeneration_ = shared_->layoutGeneration;
        commandLbas_.clear();  // another process may have rewritten a partition table
        ++epoch_;
    }
}

void RigStore::reloadRig()
{
    const std::string path = dir_ + "/" + kRigFile;
    const bool wasUsable = loaded_ && broken_.empty();
    loaded_ = true;
    rigStamp_ = stampOf(path);
    closeImages();
    commandLbas_.clear();
    identities_.clear();
    ++epoch_;

    QFile file(QString::fromStdString(path));
    RigState state;
    std::string error;
    if (!file.open(QIODevice::ReadOnly))
        error = "cannot read it: " + file.errorString().toStdString();
    else
        ParseRig(file.readAll(), &state, &error);
    if (!error.empty()) {
        broken_ = std::string(kRigFile) + ": " + error;
        state_ = RigState{};
        drives_.clear();
        rigBytes_.clear();
        if (wasUsable)
            std::fprintf(stderr, "rig %s: %s\n", dir_.c_str(), broken_.c_str());
        return;
    }
    broken_.clear();
    state_ = std::move(state);
    drives_ = PresentedDrives(state_);
    rigBytes_ = SerializeRig(state_);
}

bool RigStore::saveRig()
{
    const QByteArray bytes = SerializeRig(state_);
    if (bytes == rigBytes_)
        return true;
    if (stampOf(rigFile_) != rigStamp_) {
        // Changed by hand since it was read: that stands, never overwritten.
        reloadRig();
        return false;
    }
    // Written beside and renamed into place: a reader sees the old rig or the
    // new one, never a part. Not flushed to the disk: a test rig need not
    // outlive a power cut, and a cut one is refused with a clear error.
    const std::string path = dir_ + "/" + kRigFile;
    const std::string next = path + ".new";
    const int fd = ::open(next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    size_t done = 0;
    const bool written = fd >= 0 && fullIo(fd, true, const_cast<char *>(bytes.constData()),
                                           static_cast<size_t>(bytes.size()), 0, &done);
    if (fd >= 0)
        ::close(fd);
    if (!written || ::rename(next.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "rig %s: cannot write %s: %s\n", dir_.c_str(), kRigFile, std::strerror(errno));
        ::unlink(next.c_str());
        return true;
    }
    rigBytes_ = bytes;
    rigStamp_ = stampOf(path);
    rigGeneration_ = __atomic_add_fetch(&shared_->rigGeneration, 1, __ATOMIC_RELEASE);
    return true;
}

// The rig in state_ has changed (drives_ is still what it presented before):
// saved, with what it does to the drives.
void RigStore::commit(const ImageChanges &images)
{
    std::vector<DriveInfo> before = drives_;
    drives_ = PresentedDrives(state_);
    identities_.clear();
    ++epoch_;
    if (!saveRig())
        return;  // the file was changed by hand meanwhile: it is the rig now

    // A new drive that keeps a vanished one's data takes over its image.
    std::set<std::string> keptImages;
    for (const KeptData &k : images.kept)
        if (!FindDrive(drives_, k.from) && FindDrive(drives_, k.to) && !FindDrive(before, k.to)) {
            closeImage(k.from);
            closeImage(k.to);
            if (::rename(imagePath(k.from).c_str(), imagePath(k.to).c_str()) == 0)
                keptImages.insert(k.to);
            layoutChanged(k.to);
        }

    // A drive that appears or vanishes starts its handshake over.
    auto startOver = [&](const std::string &key) {
        if (SharedSlot *io = slotOf(key, false)) {
            io->stage = 0;
            io->hasPending = 0;
        }
        if (images.resetChangedDrives && !keptImages.count(key))
            dropImage(key);
    };
    for (const auto &d : before)
        if (!FindDrive(drives_, d.key))
            startOver(d.key);
    for (const auto &d : drives_)
        if (!FindDrive(before, d.key))
            startOver(d.key);

    for (const auto &[key, layout] : images.fresh) {
        dropImage(key);
        const DriveInfo *d = FindDrive(drives_, key);
        if (!d)
            continue;
        for (const auto &[lba, sector] : LayoutSectors(layout, d->sectors, HashText(key)))
            writeBytes(key, lba * kSector, sector.data(), kSector);
    }
}

// ---- state and changes -------------------------------------------------------

bool RigStore::snapshot(RigState *state, std::string *error)
{
    Hold hold(*this);
    if (!hold.usable()) {
        *error = broken_;
        return false;
    }
    *state = state_;
    return true;
}

std::vector<DriveInfo> RigStore::drives()
{
    Hold hold(*this);
    return drives_;
}

bool RigStore::change(const Change &change, std::string *error)
{
    std::string why;
    Hold hold(*this);
    if (!hold.usable())
        why = broken_;
    RigState next = state_;
    ImageChanges images;
    if (why.empty() && change(next, images, &why)) {
        NameVolumes(next);
        if (CheckRig(next, &why)) {
            state_ = std::move(next);
            commit(images);
            return true;
        }
    }
    if (error)
        *error = why;
    return false;
}

const Faults *RigStore::faultsOf(const std::string &key) const
{
    auto it = state_.faults.find(key);
    return it == state_.faults.end() ? nullptr : &it->second;
}

// ---- the drives --------------------------------------------------------------

std::shared_ptr<osdrive::Backend> RigStore::backend()
{
    return std::make_shared<RigBackend>(shared_from_this());
}

std::unique_ptr<osdrive::Drive> RigStore::openDrive(int number)
{
    if (number < 0 || number >= osdrive::kMaxDrives)
        return nullptr;
    // A number past the drives of a rig nobody has changed since this process
    // last looked opens nothing, without taking the rig's lock.
    const uint64_t seen = presented_.load(std::memory_order_acquire);
    if (static_cast<uint64_t>(number) >= (seen & 0xFF) &&
        __atomic_load_n(&shared_->rigGeneration, __ATOMIC_ACQUIRE) == seen >> 8)
        return nullptr;
    Hold hold(*this, false);
    if (!hold.usable() || number < 0 || static_cast<size_t>(number) >= drives_.size())
        return nullptr;
    // What a drive's handles need is looked up once per change of the rig.
    DriveRef &known = opened_[number];
    if (known.epoch != epoch_ || known.key != drives_[number].key) {
        known = DriveRef{};
        known.key = drives_[number].key;
        resolve(known);
    }
    if (known.faults && known.faults->vanish)
        return nullptr;
    return std::make_unique<RigDrive>(shared_from_this(), known, number);
}

// What `ref` names, looked up again only when something it points to may
// have changed since (the epoch moved on, or another process took its slot).
void RigStore::resolve(DriveRef &ref)
{
    if (ref.epoch == epoch_ && (!ref.slot || ref.key == ref.slot->key))
        return;
    ref.slot = slotOf(ref.key, true);
    ref.drive = FindDrive(drives_, ref.key);
    ref.faults = faultsOf(ref.key);
    ref.fd = -1;
    ref.lba = -1;
    ref.identity = nullptr;
    if (ref.drive) {
        ref.fd = imageFd(ref.key);
        ref.lba = commandLba(ref.key);
        auto made = identities_.find(ref.key);
        if (made == identities_.end())
            made = identities_
                       .emplace(ref.key, BuildIdentify(ref.drive->model, ref.drive->serial, ref.drive->sectors))
                       .first;
        ref.identity = &made->second;
    }
    ref.epoch = epoch_;
}

int RigStore::fdOf(DriveRef &ref)
{
    return ref.fd;
}

uint32_t RigStore::lbaOf(DriveRef &ref)
{
    return static_cast<uint32_t>(ref.lba);
}

bool RigStore::identify(DriveRef &ref, uint8_t *data)
{
    Hold hold(*this, false);
    if (!hold.usable())
        return false;
    resolve(ref);
    const DriveInfo *d = ref.drive;
    if (!d || (ref.faults && ref.faults->vanish))
        return false;
    std::memcpy(data, ref.identity->data(), kSector);
    return true;
}

osdrive::DiskContents RigStore::contents(DriveRef &ref)
{
    Hold hold(*this, false);
    if (!hold.usable())
        return osdrive::DiskContents{};
    resolve(ref);
    if (!ref.drive || ref.fd < 0 || (ref.faults && (ref.faults->vanish || ref.faults->failReads)))
        return osdrive::DiskContents{};
    // The image is what the machine would see on the disk: the machine's own
    // probe looks at it, as far as it is written (absent bytes are zeros).
    struct stat st {};
    if (::fstat(ref.fd, &st) != 0)
        return osdrive::DiskContents{};
    if (st.st_size == 0) {
        osdrive::DiskContents blank;
        blank.probed = true;
        return blank;
    }
    return osdrive::ProbeContents(ref.fd, 0);
}

bool RigStore::transfer(DriveRef &ref, int number, Io direction, uint64_t offset, void *buffer,
                        size_t length)
{
    if (!buffer)
        return false;
    if (length == 0)
        return true;
    const uint64_t first = offset / kSector;
    const uint64_t last = (offset + length - 1) / kSector;
    IoHook hook;
    if (hasHook_.load()) {
        std::lock_guard<std::mutex> hold(hookMutex_);
        hook = hook_;
    }
    if (hook)
        for (uint64_t lba = first; lba <= last; ++lba)
            hook(number, direction, lba);

    Hold hold(*this, false);
    if (!hold.usable())
        return false;
    resolve(ref);
    if (ref.slot)
        (direction == Io::Read ? ref.slot->reads : ref.slot->writes) += last - first + 1;
    if (!ref.drive || (ref.faults && ref.faults->vanish))
        return false;
    if (offset + length < offset || offset + length > ref.drive->sectors * kSector)
        return false;
    if (direction == Io::Read)
        return readDrive(ref, offset, buffer, length);
    return writeDrive(ref, offset, buffer, length);
}

bool RigStore::readDrive(DriveRef &ref, uint64_t offset, void *buffer, size_t length)
{
    const Faults *f = ref.faults;
    SharedSlot *io = ref.slot;
    const uint64_t first = offset / kSector;
    const uint64_t last = (offset + length - 1) / kSector;
    if (f && f->failReads)
        return false;
    if (f)
        for (uint64_t lba : f->failReadLbas)
            if (lba >= first && lba <= last)
                return false;
    if (io && io->hasPending) {
        const uint32_t lba = lbaOf(ref);
        if (lba >= first && lba <= last) {
            if (io->readsLeft == 0) {
                writeAt(fdOf(ref), lba * kSector, io->pending, kSector);
                io->hasPending = 0;
            } else {
                --io->readsLeft;
            }
        }
    }
    return readAt(fdOf(ref), offset, buffer, length);
}

bool RigStore::writeDrive(DriveRef &ref, uint64_t offset, const void *buffer, size_t length)
{
    if (offset % kSector != 0 || length % kSector != 0)
        return false;  // whole sectors only, as a disk takes them
    const Faults *f = ref.faults;
    if (f && (f->failWrites || f->writesBeforeFailure == 0))
        return false;
    if (f && f->writesBeforeFailure > 0) {
        --state_.faults[ref.key].writesBeforeFailure;
        if (!saveRig())
            return false;  // the rig file was changed by hand: this write is not the rig's
    }
    if (!writeAt(fdOf(ref), offset, buffer, length))
        return false;
    const uint64_t first = offset / kSector;
    const uint64_t last = (offset + length - 1) / kSector;
    if (first <= 2) {
        layoutChanged(ref.key);
        resolve(ref);
    }
    if (ref.drive->kind == DriveKind::Plain)
        return true;  // no firmware behind a plain disk
    const uint32_t lba = lbaOf(ref);
    if (lba >= first && lba <= last)
        firmwareSees(ref, lba, static_cast<const uint8_t *>(buffer) + (lba - first) * kSector);
    return true;
}

void RigStore::firmwareSees(DriveRef &ref, uint32_t lba, const uint8_t *sector)
{
    SharedSlot none{};  // a drive the shared table has no room for keeps nothing
    SharedSlot *io = ref.slot ? ref.slot : &none;
    io->hasPending = 0;
    io->readsLeft = 0;
    if (io->stage < kWoken) {
        io->stage = NextHandshakeStage(io->stage, sector);
        return;
    }
    const Faults *f = ref.faults;
    const bool wrongTag = f && f->wrongTag;
    const bool markerUnset = f && f->markerUnset;
    const uint32_t replyAfterReads = f ? f->replyAfterReads : 0;
    if (!IsValidRequest(sector) || (f && (f->neverReply || (f->recordUnreadable && IsRecordQuery(sector)))))
        return;
    // The command works on the rig itself: most change nothing, and one that
    // does is saved at once.
    Sector reply;
    const CommandOutcome out = RunCommand(state_, ref.drive->controller, sector, reply, f && f->refuseConfiguration);
    if (out.replied) {
        if (wrongTag)
            Put32(reply.data() + 4, Get32(reply.data() + 4) + 1);
        if (markerUnset)
            reply[11] = 0xFF;
        if (replyAfterReads > 0) {
            std::memcpy(io->pending, reply.data(), kSector);
            io->hasPending = 1;
            io->readsLeft = replyAfterReads;
        } else {
            writeAt(fdOf(ref), static_cast<uint64_t>(lba) * kSector, reply.data(), kSector);
        }
    }
    if (out.changed) {
        ImageChanges images;
        images.resetChangedDrives = out.reconfigured;
        images.kept = out.kept;
        commit(images);  // last: `ref` may name a drive that went with it
    }
}

// ---- images ------------------------------------------------------------------

std::string RigStore::imagePath(const std::string &key) const
{
    return dir_ + "/" + kImageDir + "/" +
           QUrl::toPercentEncoding(QString::fromStdString(key)).toStdString() + ".img";
}

int RigStore::imageFd(const std::string &key)
{
    auto it = imageFds_.find(key);
    if (it != imageFds_.end())
        return it->second;
    const int fd = ::open(imagePath(key).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0)
        imageFds_[key] = fd;
    return fd;
}

bool RigStore::readBytes(const std::string &key, uint64_t offset, void *buffer, size_t length)
{
    return readAt(imageFd(key), offset, buffer, length);
}

bool RigStore::writeBytes(const std::string &key, uint64_t offset, const void *buffer, size_t length)
{
    return writeAt(imageFd(key), offset, buffer, length);
}

bool RigStore::readAt(int fd, uint64_t offset, void *buffer, size_t length)
{
    size_t done = 0;
    if (fd < 0 || !fullIo(fd, false, buffer, length, offset, &done))
        return false;
    std::memset(static_cast<uint8_t *>(buffer) + done, 0, length - done);
    return true;
}

bool RigStore::writeAt(int fd, uint64_t offset, const void *buffer, size_t length)
{
    size_t done = 0;
    return fd >= 0 && fullIo(fd, true, const_cast<void *>(buffer), length, offset, &done);
}

void RigStore::closeImage(const std::string &key)
{
    auto it = imageFds_.find(key);
    if (it != imageFds_.end()) {
        ::close(it->second);
        imageFds_.erase(it);
    }
}

void RigStore::dropImage(const std::string &key)
{
    closeImage(key);
    ::unlink(imagePath(key).c_str());
    layoutChanged(key);
}

// Keeps how many drives the rig presents, with the change count it was seen
// at, for the opens that need no lock; a broken rig claims none.
void RigStore::notePresented()
{
    const uint64_t count = loaded_ && broken_.empty() ? drives_.size() : 0xFF;
    presented_.store((rigGeneration_ << 8) | count, std::memory_order_release);
}

// Sectors 0-2 of `key` changed or may have: its command sector is found
// again, here and in every other process.
void RigStore::layoutChanged(const std::string &key)
{
    commandLbas_.erase(key);
    layoutGeneration_ = ++shared_->layoutGeneration;
    ++epoch_;
}

RigStore::SharedSlot *RigStore::slotOf(const std::string &key, bool create)
{
    if (key.empty() || key.size() >= kKeyWidth)
        return nullptr;
    auto known = slots_.find(key);
    if (known != slots_.end() && key == shared_->entries[known->second].key)
        return &shared_->entries[known->second];
    int freeSlot = -1;
    for (int i = 0; i < kSharedSlots; ++i) {
        SharedSlot &slot = shared_->entries[i];
        if (slot.key[0] == 0) {
            if (freeSlot < 0)
                freeSlot = i;
        } else if (key == slot.key) {
            slots_[key] = i;
            return &slot;
        }
    }
    if (!create)
        return nullptr;
    if (freeSlot < 0) {
        // Full: a slot of an identity the rig no longer presents makes room.
        for (int i = 0; i < kSharedSlots && freeSlot < 0; ++i)
            if (!FindDrive(drives_, shared_->entries[i].key))
                freeSlot = i;
        if (freeSlot < 0)
            return nullptr;
    }
    SharedSlot &slot = shared_->entries[freeSlot];
    std::memset(&slot, 0, sizeof slot);
    std::memcpy(slot.key, key.c_str(), key.size());
    slots_[key] = freeSlot;
    return &slot;
}

void RigStore::closeImages()
{
    for (const auto &[key, fd] : imageFds_)
        ::close(fd);
    imageFds_.clear();
    ++epoch_;
}

uint32_t RigStore::commandLba(const std::string &key)
{
    auto it = commandLbas_.find(key);
    if (it != commandLbas_.end())
        return it->second;
    Sector s0{}, s2{};
    readBytes(key, 0, s0.data(), kSector);
    readBytes(key, 2 * kSector, s2.data(), kSector);
    const uint32_t lba = CommandLba(s0.data(), s2.data());
    commandLbas_[key] = lba;
    return lba;
}

// ---- for tests -----------------------------------------------------------------

void RigStore::setIoHook(IoHook hook)
{
    std::lock_guard<std::mutex> hold(hookMutex_);
    hook_ = std::move(hook);
    hasHook_.store(static_cast<bool>(hook_));
}

IoCounters RigStore::counters(const std::string &key)
{
    Hold hold(*this);
    const SharedSlot *io = slotOf(key, false);
    return io ? IoCounters{io->reads, io->writes} : IoCounters{};
}

void RigStore::resetCounters()
{
    Hold hold(*this);
    for (SharedSlot &slot : shared_->entries)
        slot.reads = slot.writes = 0;
}

int RigStore::handshakeStage(const std::string &key)
{
    Hold hold(*this);
    const SharedSlot *io = slotOf(key, false);
    return io ? io->stage : 0;
}

bool RigStore::readImage(const std::string &key, uint64_t lba, size_t count, std::vector<uint8_t> *out)
{
    Hold hold(*this);
    out->assign(count * kSector, 0);
    return hold.usable() && readBytes(key, lba * kSector, out->data(), out->size());
}

bool RigStore::writeImage(const std::string &key, uint64_t lba, const std::vector<uint8_t> &bytes)
{
    Hold hold(*this);
    if (!hold.usable() || bytes.size() % kSector != 0)
        return false;
    if (lba <= 2)
        layoutChanged(key);
    return writeBytes(key, lba * kSector, bytes.data(), bytes.size());
}

std::map<std::string, QByteArray> RigStore::imageContents()
{
    Hold hold(*this);
    std::map<std::string, QByteArray> out;
    for (const auto &d : drives_)
        out[d.key];
    const QDir images(QString::fromStdString(dir_ + "/" + kImageDir));
    for (const QFileInfo &info : images.entryInfoList({"*.img"}, QDir::Files)) {
        QFile file(info.filePath());
        if (file.open(QIODevice::ReadOnly))
            out[QUrl::fromPercentEncoding(info.completeBaseName().toLatin1()).toStdString()] =
                trimmedZeros(file.readAll());
    }
    return out;
}

}  // namespace emu
