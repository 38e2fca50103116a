// Shared pieces of the emulator's tests: a rig in a temporary directory
// installed as the OS drive layer's backend, and a drive talked to through
// the device layer's transport.
#pragma once

#include "bytes.h"
#include "devicelock.h"
#include "guards.h"
#include "rig.h"
#include "transport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Reply = std::array<uint8_t, 512>;

class RigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        SetDeviceSleepHook([](int) {});  // the retries' pauses are not under test
        SetRequestSignature(guard::kRequestSignature);
    }

    void TearDown() override
    {
        osdrive::setBackend(nullptr);
        SetDeviceSleepHook({});
    }

    std::string rigPath() const { return temp.path().toStdString() + "/rig"; }

    emu::Rig &make(const std::string &preset)
    {
        std::string error;
        rig = emu::Rig::create(rigPath(), preset, &error);
        EXPECT_TRUE(rig) << error;
        rig->install();
        return *rig;
    }

    emu::Rig &makeEmpty()
    {
        rig = emu::Rig::createEmpty(rigPath());
        EXPECT_TRUE(rig);
        rig->install();
        return *rig;
    }

    QTemporaryDir temp;
    std::optional<emu::Rig> rig;
};

// One drive as the device layer holds it during an exchange: the open
// handle, with write access, and its command LBA.
struct Link {
    explicit Link(int number) : drive(osdrive::OpenPhysicalDrive(number))
    {
        if (drive && drive->beginWrites())
            lba = FindCommandSector(drive.get());
    }

    void wake(std::initializer_list<int> types = {2, 3, 0, 1})
    {
        for (int type : types)
            WriteWakeupSector(drive.get(), offset(), type);
    }

    bool send(const std::vector<uint8_t> &block, Reply *reply = nullptr)
    {
        Reply scratch{};
        return SendCommandAt(drive.get(), lba, block.data(), block.size(), (reply ? reply : &scratch)->data(),
                             512);
    }

    // The controller information payload, or nullopt when there is no reply.
    std::optional<Reply> info()
    {
        Reply reply{};
        if (!send({1, 1}, &reply))
            return std::nullopt;
        return reply;
    }

    Reply sector()
    {
        Reply s{};
        EXPECT_TRUE(ReadSector(drive.get(), offset(), s.data(), s.size()));
        return s;
    }

    uint64_t offset() const { return uint64_t(lba) * 512; }

    std::unique_ptr<osdrive::Drive> drive;
    uint32_t lba = 0;
};

// A drive woken as the scan wakes it.
inline Link WokenLink(int number)
{
    Link link(number);
    link.wake();
    return link;
}

// The text as the controller carries it: padded with spaces, bytes of each
// 16-bit word exchanged.
inline std::string AtaText(std::string text, size_t width)
{
    text.resize(width, ' ');
    for (size_t k = 0; k + 1 < width; k += 2)
        std::swap(text[k], text[k + 1]);
    return text;
}

inline std::string Bytes(const uint8_t *p, size_t n)
{
    return std::string(reinterpret_cast<const char *>(p), n);
}
