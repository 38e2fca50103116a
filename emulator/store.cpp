#include "store.h"

#include "ata.h"
#include "firmware.h"
#include "rigfile.h"
#include "wire.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace emu {

namespace {

constexpr size_t kSector = 512;
const char kRigFile[] = "rig.json";
const char kIoFile[] = "io.json";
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

QJsonObject ioToJson(const IoCounters &c, int stage, const std::optional<Sector> &pending, uint32_t readsLeft)
{
    QJsonObject o{{"reads", static_cast<double>(c.reads)},
                  {"writes", static_cast<double>(c.writes)},
                  {"stage", stage}};
    if (pending) {
        o["pending"] = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(pending->data()), kSector).toHex());
        o["readsLeft"] = static_cast<double>(readsLeft);
    }
    return o;
}

class RigDrive : public osdrive::Drive {
public:
    RigDrive(std::shared_ptr<RigStore> store, std::string key, int number)
        : store_(std::move(store)), key_(std::move(key)), number_(number)
    {
    }
    bool read(uint64_t offset, void *buffer, size_t length) override
    {
        return store_->transfer(key_, number_, Io::Read, offset, buffer, length);
    }
    bool write(uint64_t offset, const void *buffer, size_t length) override
    {
        return store_->transfer(key_, number_, Io::Write, offset, const_cast<void *>(buffer), length);
    }
    bool identify(uint8_t data[osdrive::kIdentifySize]) override { return store_->identify(key_, data); }

private:
    std::shared_ptr<RigStore> store_;
    std::string key_;
    int number_;
};

class RigBackend : public osdrive::Backend {
public:
    explicit RigBackend(std::shared_ptr<RigStore> store) : store_(std::move(store)) {}
    std::unique_ptr<osdrive::Drive> open(int number) override { return store_->openDrive(number); }

private:
    std::shared_ptr<RigStore> store_;
};

}  // namespace

// Holds the store for one operation: the process-wide mutex and, for the
// outermost hold, the rig's file lock, with the state brought up to date
// with whatever another process changed meanwhile.
class RigStore::Hold {
public:
    explicit Hold(RigStore &s) : s_(s)
    {
        s_.mutex_.lock();
        if (s_.depth_++ == 0) {
            while (::flock(s_.lockFd_, LOCK_EX) != 0 && errno == EINTR) {
            }
            s_.refresh();
        }
    }
    ~Hold()
    {
        if (--s_.depth_ == 0) {
            s_.flushIo();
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

RigStore::RigStore(std::string dir) : dir_(std::move(dir)) {}

RigStore::~RigStore()
{
    closeImages();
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
    return true;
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

void RigStore::readGenerations(uint64_t *rig, uint64_t *io) const
{
    uint8_t bytes[16] = {};
    size_t done = 0;
    fullIo(lockFd_, false, bytes, sizeof bytes, 0, &done);
    *rig = Get32(bytes) | (static_cast<uint64_t>(Get32(bytes + 4)) << 32);
    *io = Get32(bytes + 8) | (static_cast<uint64_t>(Get32(bytes + 12)) << 32);
}

void RigStore::writeGenerations()
{
    uint8_t bytes[16];
    Put32(bytes, static_cast<uint32_t>(rigGeneration_));
    Put32(bytes + 4, static_cast<uint32_t>(rigGeneration_ >> 32));
    Put32(bytes + 8, static_cast<uint32_t>(ioGeneration_));
    Put32(bytes + 12, static_cast<uint32_t>(ioGeneration_ >> 32));
    size_t done = 0;
    fullIo(lockFd_, true, bytes, sizeof bytes, 0, &done);
}

void RigStore::refresh()
{
    uint64_t rigGeneration = 0;
    uint64_t ioGeneration = 0;
    readGenerations(&rigGeneration, &ioGeneration);
    if (!loaded_ || rigGeneration != rigGeneration_ || stampOf(dir_ + "/" + kRigFile) != rigStamp_) {
        rigGeneration_ = rigGeneration;
        reloadRig();
    }
    if (!ioLoaded_ || ioGeneration != ioGeneration_) {
        ioGeneration_ = ioGeneration;
        reloadIo();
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

void RigStore::reloadIo()
{
    ioLoaded_ = true;
    io_.clear();
    commandLbas_.clear();  // another process may have rewritten a partition table
    QByteArray bytes;
    char chunk[4096];
    size_t done = 0;
    for (uint64_t at = 0; fullIo(ioFd_, false, chunk, sizeof chunk, at, &done) && done > 0; at += done)
        bytes.append(chunk, static_cast<int>(done));
    // A damaged io.json only costs the counters and handshakes: start afresh.
    const QJsonObject drives = QJsonDocument::fromJson(bytes).object().value("drives").toObject();
    for (const QString &key : drives.keys()) {
        const QJsonObject o = drives.value(key).toObject();
        DriveIo io;
        io.counters.reads = static_cast<uint64_t>(o.value("reads").toDouble());
        io.counters.writes = static_cast<uint64_t>(o.value("writes").toDouble());
        io.stage = std::min(std::max(o.value("stage").toInt(), 0), kWoken);
        const QByteArray pending = QByteArray::fromHex(o.value("pending").toString().toLatin1());
        if (pending.size() == static_cast<int>(kSector)) {
            io.pending.emplace();
            std::memcpy(io.pending->data(), pending.constData(), kSector);
            io.readsLeft = static_cast<uint32_t>(o.value("readsLeft").toDouble());
        }
        io_[key.toStdString()] = io;
    }
}

void RigStore::saveRig()
{
    const QByteArray bytes = SerializeRig(state_);
    if (bytes == rigBytes_)
        return;
    QSaveFile file(QString::fromStdString(dir_ + "/" + kRigFile));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
        std::fprintf(stderr, "rig %s: cannot write %s: %s\n", dir_.c_str(), kRigFile,
                     file.errorString().toLocal8Bit().constData());
        return;
    }
    rigBytes_ = bytes;
    rigStamp_ = stampOf(dir_ + "/" + kRigFile);
    ++rigGeneration_;
    writeGenerations();
}

void RigStore::flushIo()
{
    if (!ioDirty_)
        return;
    ioDirty_ = false;
    QJsonObject drives;
    for (const auto &[key, io] : io_)
        drives[QString::fromStdString(key)] = ioToJson(io.counters, io.stage, io.pending, io.readsLeft);
    QByteArray bytes = QJsonDocument(QJsonObject{{"drives", drives}}).toJson(QJsonDocument::Compact);
    size_t done = 0;
    if (!fullIo(ioFd_, true, bytes.data(), static_cast<size_t>(bytes.size()), 0, &done) ||
        ::ftruncate(ioFd_, bytes.size()) != 0)
        std::fprintf(stderr, "rig %s: cannot write %s\n", dir_.c_str(), kIoFile);
    ++ioGeneration_;
    writeGenerations();
}

void RigStore::commit(RigState next, const ImageChanges &images)
{
    const std::vector<DriveInfo> before = drives_;
    state_ = std::move(next);
    drives_ = PresentedDrives(state_);
    saveRig();

    // A drive that appears or vanishes starts its handshake over.
    auto startOver = [&](const std::string &key) {
        auto it = io_.find(key);
        if (it != io_.end()) {
            it->second.stage = 0;
            it->second.pending.reset();
            ioDirty_ = true;
        }
        if (images.resetChangedDrives)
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
            commit(std::move(next), images);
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
    Hold hold(*this);
    if (!hold.usable() || number < 0 || static_cast<size_t>(number) >= drives_.size())
        return nullptr;
    const std::string &key = drives_[number].key;
    const Faults *f = faultsOf(key);
    if (f && f->vanish)
        return nullptr;
    return std::make_unique<RigDrive>(shared_from_this(), key, number);
}

bool RigStore::identify(const std::string &key, uint8_t *data)
{
    Hold hold(*this);
    const DriveInfo *d = hold.usable() ? FindDrive(drives_, key) : nullptr;
    const Faults *f = faultsOf(key);
    if (!d || (f && f->vanish))
        return false;
    const Sector identity = BuildIdentify(d->model, d->serial, d->sectors);
    std::memcpy(data, identity.data(), identity.size());
    return true;
}

bool RigStore::transfer(const std::string &key, int number, Io direction, uint64_t offset,
                        void *buffer, size_t length)
{
    if (!buffer)
        return false;
    if (length == 0)
        return true;
    const uint64_t first = offset / kSector;
    const uint64_t last = (offset + length - 1) / kSector;
    IoHook hook;
    {
        std::lock_guard<std::mutex> hold(hookMutex_);
        hook = hook_;
    }
    if (hook)
        for (uint64_t lba = first; lba <= last; ++lba)
            hook(number, direction, lba);

    Hold hold(*this);
    if (!hold.usable())
        return false;
    DriveIo &io = io_[key];
    ioDirty_ = true;
    (direction == Io::Read ? io.counters.reads : io.counters.writes) += last - first + 1;
    const DriveInfo *found = FindDrive(drives_, key);
    const Faults *f = faultsOf(key);
    if (!found || (f && f->vanish))
        return false;
    if (offset + length < offset || offset + length > found->sectors * kSector)
        return false;
    const DriveInfo drive = *found;  // a command may renumber the drives
    if (direction == Io::Read)
        return readDrive(drive, io, f, offset, buffer, length);
    return writeDrive(drive, io, offset, buffer, length);
}

bool RigStore::readDrive(const DriveInfo &d, DriveIo &io, const Faults *f, uint64_t offset,
                         void *buffer, size_t length)
{
    const uint64_t first = offset / kSector;
    const uint64_t last = (offset + length - 1) / kSector;
    if (f && f->failReads)
        return false;
    if (f)
        for (uint64_t lba : f->failReadLbas)
            if (lba >= first && lba <= last)
                return false;
    if (io.pending) {
        const uint32_t lba = commandLba(d.key);
        if (lba >= first && lba <= last) {
            if (io.readsLeft == 0) {
                writeBytes(d.key, lba * kSector, io.pending->data(), kSector);
                io.pending.reset();
            } else {
                --io.readsLeft;
            }
        }
    }
    return readBytes(d.key, offset, buffer, length);
}

bool RigStore::writeDrive(const DriveInfo &d, DriveIo &io, uint64_t offset, const void *buffer,
                          size_t length)
{
    if (offset % kSector != 0 || length % kSector != 0)
        return false;  // whole sectors only, as a disk takes them
    const Faults *f = faultsOf(d.key);
    if (f && (f->failWrites || f->writesBeforeFailure == 0))
        return false;
    if (f && f->writesBeforeFailure > 0) {
        --state_.faults[d.key].writesBeforeFailure;
        saveRig();
    }
    if (!writeBytes(d.key, offset, buffer, length))
        return false;
    const uint64_t first = offset / kSector;
    const uint64_t last = (offset + length - 1) / kSector;
    if (first <= 2)
        commandLbas_.erase(d.key);
    if (d.kind == DriveKind::Plain)
        return true;  // no firmware behind a plain disk
    const uint32_t lba = commandLba(d.key);
    if (lba >= first && lba <= last)
        firmwareSees(d, io, lba, static_cast<const uint8_t *>(buffer) + (lba - first) * kSector);
    return true;
}

void RigStore::firmwareSees(const DriveInfo &d, DriveIo &io, uint32_t lba, const uint8_t *sector)
{
    io.pending.reset();
    io.readsLeft = 0;
    if (io.stage < kWoken) {
        io.stage = NextHandshakeStage(io.stage, sector);
        return;
    }
    const Faults faults = faultsOf(d.key) ? *faultsOf(d.key) : Faults{};
    if (!IsValidRequest(sector) || faults.neverReply)
        return;
    RigState next = state_;
    Sector reply;
    const CommandOutcome out = RunCommand(next, d.controller, sector, reply);
    if (out.replied) {
        if (faults.wrongTag)
            Put32(reply.data() + 4, Get32(reply.data() + 4) + 1);
        if (faults.markerUnset)
            reply[11] = 0xFF;
        if (faults.replyAfterReads > 0) {
            io.pending = reply;
            io.readsLeft = faults.replyAfterReads;
        } else {
            writeBytes(d.key, static_cast<uint64_t>(lba) * kSector, reply.data(), kSector);
        }
    }
    if (out.changed) {
        ImageChanges images;
        images.resetChangedDrives = out.reconfigured;
        commit(std::move(next), images);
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
    const int fd = imageFd(key);
    size_t done = 0;
    if (fd < 0 || !fullIo(fd, false, buffer, length, offset, &done))
        return false;
    std::memset(static_cast<uint8_t *>(buffer) + done, 0, length - done);
    return true;
}

bool RigStore::writeBytes(const std::string &key, uint64_t offset, const void *buffer, size_t length)
{
    const int fd = imageFd(key);
    size_t done = 0;
    return fd >= 0 && fullIo(fd, true, const_cast<void *>(buffer), length, offset, &done);
}

void RigStore::dropImage(const std::string &key)
{
    auto it = imageFds_.find(key);
    if (it != imageFds_.end()) {
        ::close(it->second);
        imageFds_.erase(it);
    }
    ::unlink(imagePath(key).c_str());
    commandLbas_.erase(key);
}

void RigStore::closeImages()
{
    for (const auto &[key, fd] : imageFds_)
        ::close(fd);
    imageFds_.clear();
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
}

IoCounters RigStore::counters(const std::string &key)
{
    Hold hold(*this);
    auto it = io_.find(key);
    return it == io_.end() ? IoCounters{} : it->second.counters;
}

void RigStore::resetCounters()
{
    Hold hold(*this);
    for (auto &[key, io] : io_)
        io.counters = {};
    ioDirty_ = true;
}

int RigStore::handshakeStage(const std::string &key)
{
    Hold hold(*this);
    auto it = io_.find(key);
    return it == io_.end() ? 0 : it->second.stage;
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
        commandLbas_.erase(key);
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
