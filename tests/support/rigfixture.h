// A test fixture that runs the device layer against an emulated rig.
#pragma once

#include "devicelock.h"
#include "devicestate.h"
#include "guards.h"
#include "presets.h"
#include "rig.h"
#include "transport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

class RigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetDeviceLayer();
        SetRequestSignature(guard::kRequestSignature);
        SetDeviceSleepHook([this](int ms) { sleeps.push_back(ms); });
    }

    void TearDown() override
    {
        SetDeviceSleepHook({});
        osdrive::setBackend(nullptr);
    }

    // Creates the rig from a preset and makes it the drive layer's backend.
    emu::Rig &usePreset(const std::string &preset)
    {
        std::string error;
        auto made = emu::Rig::create(dir.path().toStdString() + "/rig", preset, &error);
        EXPECT_TRUE(made) << error;
        rig.emplace(std::move(*made));
        rig->install();
        return *rig;
    }

    // An empty rig to be built by the test, installed as the backend.
    emu::Rig &useEmpty()
    {
        std::string error;
        auto made = emu::Rig::createEmpty(dir.path().toStdString() + "/rig", &error);
        EXPECT_TRUE(made) << error;
        rig.emplace(std::move(*made));
        rig->install();
        return *rig;
    }

    // The digests of the images of the rig's plain disks.
    std::map<std::string, QByteArray> plainImages() const
    {
        std::map<std::string, QByteArray> out;
        const auto images = rig->imageDigests();
        for (const auto &d : rig->drives())
            if (d.kind == emu::DriveKind::Plain)
                out[d.key] = images.count(d.key) ? images.at(d.key) : QByteArray();
        return out;
    }

    int driveNumber(emu::DriveKind kind, int controller = -1) const
    {
        for (const auto &d : rig->drives())
            if (d.kind == kind && (controller < 0 || d.controller == controller))
                return d.number;
        return -1;
    }

    QTemporaryDir dir;
    std::optional<emu::Rig> rig;
    std::vector<int> sleeps;
};
