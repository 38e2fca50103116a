// A small in-memory drive for tests of the layers above the OS drive layer.
#pragma once

#include "osdrive.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

class MemDrive : public osdrive::Drive {
public:
    explicit MemDrive(size_t sectors = 4096) : bytes(sectors * 512, 0) {}

    bool read(uint64_t offset, void *buffer, size_t length) override
    {
        ++reads;
        if (failReads || offset + length > bytes.size())
            return false;
        if (beforeRead && !beforeRead(offset))
            return false;
        std::memcpy(buffer, bytes.data() + offset, length);
        return true;
    }

    bool write(uint64_t offset, const void *buffer, size_t length) override
    {
        ++writes;
        if (failWrites || offset + length > bytes.size())
            return false;
        std::memcpy(bytes.data() + offset, buffer, length);
        writeLog.push_back(offset);
        if (afterWrite)
            afterWrite(offset);
        return true;
    }

    bool identify(uint8_t data[osdrive::kIdentifySize]) override
    {
        if (!hasIdentity)
            return false;
        std::memcpy(data, identity, sizeof identity);
        return true;
    }

    osdrive::DiskContents contents() override { return diskContents; }

    uint8_t *sector(uint64_t lba) { return bytes.data() + lba * 512; }

    std::vector<uint8_t> bytes;
    // What the system tells of the drive, through a MemBackend.
    osdrive::DriveFacts facts;
    // Through a MemBackend's handles: write access taken, and given back by
    // closing (a handle closed while it has it counts too).
    int opensForWriting = 0;
    int closesAfterWriting = 0;
    std::vector<uint64_t> writeLog;
    int reads = 0;
    int writes = 0;
    bool failReads = false;
    bool failWrites = false;
    bool hasIdentity = false;
    uint8_t identity[osdrive::kIdentifySize] = {};
    // What a look at the whole disk finds written on it.
    osdrive::DiskContents diskContents = [] {
        osdrive::DiskContents nothing;
        nothing.probed = true;
        return nothing;
    }();
    // How the running system uses the disk, through a MemBackend ("" none).
    std::string use;
    // The disk's lock, through a MemBackend's handles: how many of them hold
    // it, and whether another program does (a handle is refused meanwhile);
    // `beforeLock` runs before each time a handle asks for it. Writes that
    // landed while no handle held it are counted.
    int lockedByUs = 0;
    bool heldByAnother = false;
    std::function<void()> beforeLock;
    int writesUnlocked = 0;
    // Called before a read is served (false fails it) and after a write
    // landed, with the byte offset.
    std::function<bool(uint64_t)> beforeRead;
    std::function<void(uint64_t)> afterWrite;
};
