// An OS drive backend over in-memory drives, for tests.
#pragma once

#include "memdrive.h"
#include "osdrive.h"

#include <map>
#include <memory>

class MemBackend : public osdrive::Backend {
public:
    // Puts `drive` at number `n` (it stays owned here and survives closes).
    MemDrive &add(int n, std::shared_ptr<MemDrive> drive = std::make_shared<MemDrive>())
    {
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
        bool write(uint64_t o, const void *b, size_t l) override { return drive->write(o, b, l); }
        bool identify(uint8_t data[osdrive::kIdentifySize]) override { return drive->identify(data); }
        std::shared_ptr<MemDrive> drive;
    };
    std::map<int, std::shared_ptr<MemDrive>> drives_;
};
