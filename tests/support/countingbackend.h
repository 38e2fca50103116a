// A backend that passes everything to another one and counts, per drive
// number, the sectors written, the flushes and the closes of drives opened
// for writing; `afterWrite` sees every write that landed, `afterFlush` every
// flush, `beforeOpenForWriting` every open for writing; `refuseFlush` makes
// a flush fail. Open drives keep it alive.
#pragma once

#include "osdrive.h"

#include <functional>
#include <map>
#include <memory>

// Wraps each drive the inner backend opens in a Handle, which forwards every call and reports
// writes, flushes and write access back to this object. The counts and hooks live here, keyed by
// drive number, so several handles on one drive add to the same totals. Hooks run synchronously
// inside the drive call, and an empty one is skipped. The object must be owned by a shared_ptr
// before the first open, because each handle takes a share of it.
class CountingBackend : public osdrive::Backend, public std::enable_shared_from_this<CountingBackend> {
public:
    explicit CountingBackend(std::shared_ptr<osdrive::Backend> inner) : inner_(std::move(inner)) {}

    std::unique_ptr<osdrive::Drive> open(int number) override
    {
        auto drive = inner_->open(number);
        // A drive the inner backend could not open stays null, so callers see the same failure as
        // without the wrapper.
        return drive ? std::make_unique<Handle>(shared_from_this(), number, std::move(drive)) : nullptr;
    }
    bool holdsRunningSystem(int number) override { return inner_->holdsRunningSystem(number); }
    std::string useOf(int number) override { return inner_->useOf(number); }
    void refreshDrives() override { inner_->refreshDrives(); }
    osdrive::DriveFacts facts(int number) override { return inner_->facts(number); }

    std::map<int, int> writes;              // sectors written, by drive number
    std::map<int, int> closesAfterWriting;  // write access given back, by drive number
    std::map<int, int> flushes;             // by drive number
    std::function<void(int number, uint64_t offset)> afterWrite;
    std::function<void(int number, bool flushed)> afterFlush;
    std::function<void(int number)> beforeOpenForWriting;
    std::function<bool(int number)> refuseFlush;

private:
    class Handle : public osdrive::Drive {
    public:
        Handle(std::shared_ptr<CountingBackend> b, int number, std::unique_ptr<osdrive::Drive> inner)
            : keep_(std::move(b)), b_(*keep_), number_(number), inner_(std::move(inner))
        {
        }
        ~Handle() override
        {
            // Counts a handle dropped while it still has write access, as no closeForWriting call
            // did so.
            if (writeAccess_)
                ++b_.closesAfterWriting[number_];
        }
        bool read(uint64_t o, void *buffer, size_t l) override { return inner_->read(o, buffer, l); }
        bool write(uint64_t o, const void *buffer, size_t l) override
        {
            if (!inner_->write(o, buffer, l))
                return false;
            // Whole sectors of 512 bytes: a write of 4096 adds 8, and one of 1000 adds 1. A failed
            // write has returned above, uncounted and unseen by the hook.
            b_.writes[number_] += static_cast<int>(l / 512);
            if (b_.afterWrite)
                b_.afterWrite(number_, o);
            return true;
        }
        bool identify(uint8_t data[osdrive::kIdentifySize]) override { return inner_->identify(data); }
        bool openForWriting() override
        {
            // Runs before the attempt, so it also sees opens that then fail.
            if (b_.beforeOpenForWriting)
                b_.beforeOpenForWriting(number_);
            return writeAccess_ = inner_->openForWriting();
        }
        void closeForWriting() override
        {
            inner_->closeForWriting();
            // Keeps the destructor from counting this close a second time.
            writeAccess_ = false;
            ++b_.closesAfterWriting[number_];
        }
        bool lock() override { return inner_->lock(); }
        void unlock() override { inner_->unlock(); }
        bool tryLock() override { return inner_->tryLock(); }
        bool flush() override
        {
            // The inner flush comes first, so a refused flush has still reached the drive;
            // refuseFlush is not asked when the inner one failed. Either way the flush is counted.
            const bool flushed = inner_->flush() && !(b_.refuseFlush && b_.refuseFlush(number_));
            ++b_.flushes[number_];
            if (b_.afterFlush)
                b_.afterFlush(number_, flushed);
            return flushed;
        }
        osdrive::DiskContents contents() override { return inner_->contents(); }

    private:
        // Declared before b_, which is initialised from it, and before inner_, so that the inner
        // drive is destroyed while the backend is still held.
        std::shared_ptr<CountingBackend> keep_;
        CountingBackend &b_;
        int number_;
        std::unique_ptr<osdrive::Drive> inner_;
        bool writeAccess_ = false;
    };

    std::shared_ptr<osdrive::Backend> inner_;
};
