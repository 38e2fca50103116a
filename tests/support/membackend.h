// An OS drive backend over in-memory drives, for tests.
#pragma once

#include "memdrive.h"
#include "osdrive.h"

#include <map>
#include <memory>
#include <string>

// Keeps in-memory drives by number and hands out handles that forward reads, writes and
// identification to them. Write access and lock ownership belong to the handle, while data and
// counters live in the shared drive, so a test can inspect them after the handle is gone. A write
// needs openForWriting() first; one made while no handle holds the lock still lands, but is
// counted.
class MemBackend : public osdrive::Backend {
public:
    // Puts `drive` at number `n` (it stays owned here and survives closes).
    MemDrive &add(int n, std::shared_ptr<MemDrive> drive = std::make_shared<MemDrive>())
    {
        // Replacing a number leaves open handles on the old drive, which they share ownership of.
        drives_[n] = drive;
        return *drive;
    }

    std::unique_ptr<osdrive::Drive> open(int number) override
    {
        auto it = drives_.find(number);
        if (it == drives_.end())
            return nullptr;
        return std::make_unique<Handle>(it->second);
    }

private:
    // An open handle onto a drive kept by the backend.
    struct Handle : osdrive::Drive {
        explicit Handle(std::shared_ptr<MemDrive> d) : drive(std::move(d)) {}
        bool read(uint64_t o, void *b, size_t l) override { return drive->read(o, b, l); }
        // Opened for reading only, as the OS layer opens a drive.
        bool write(uint64_t o, const void *b, size_t l) override
        {
            // Without write access the drive is not reached, so its `writes` count stays as it
            // was.
            if (!writeAccess || !drive->write(o, b, l))
                return false;
            // The count spans all handles, so a lock held through another handle also covers this
            // write.
            if (drive->lockedByUs == 0)
                ++drive->writesUnlocked;
            return true;
        }
        bool identify(uint8_t data[osdrive::kIdentifySize]) override { return drive->identify(data); }
        bool openForWriting() override
        {
            ++drive->opensForWriting;
            return writeAccess = true;
        }
        void closeForWriting() override
        {
            ++drive->closesAfterWriting;
            writeAccess = false;
        }
        bool lock() override { return tryLock(); }
        bool tryLock() override
        {
            // Runs before the flag is checked, so the hook can still decide this attempt by
            // changing `heldByAnother`.
            if (drive->beforeLock)
                drive->beforeLock();
            if (drive->heldByAnother)
                return false;
            ++drive->lockedByUs;
            return locked = true;
        }
        void unlock() override
        {
            // Only a holder lowers the count, so the destructor may call this after an explicit
            // unlock.
            if (locked)
                --drive->lockedByUs;
            locked = false;
        }
        osdrive::DiskContents contents() override { return drive->contents(); }
        ~Handle() override
        {
            if (writeAccess)
                ++drive->closesAfterWriting;
            unlock();
        }
        std::shared_ptr<MemDrive> drive;
        bool writeAccess = false;
        bool locked = false;
    };
    std::map<int, std::shared_ptr<MemDrive>> drives_;

public:
    osdrive::DriveFacts facts(int number) override
    {
        auto it = drives_.find(number);
        return it == drives_.end() ? osdrive::DriveFacts{} : it->second->facts;
    }
    std::string useOf(int number) override
    {
        auto it = drives_.find(number);
        return it == drives_.end() ? std::string() : it->second->use;
    }
};
