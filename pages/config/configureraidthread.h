// Applies one configuration to one controller away from the GUI thread: marks
// the service as configuring, has the device layer send the volumes and the
// commit command, and reports the outcome.
#pragma once

#include "configure.h"
#include "controlleridentity.h"

#include <QThread>

#include <cstdint>

class ConfigureRaidThread : public QThread
{
    Q_OBJECT

public:
    explicit ConfigureRaidThread(QObject *parent = nullptr);
    // Waits for a running configuration to end: it cannot be taken back.
    ~ConfigureRaidThread() override;

    // Stores a copy of what to send. Counts are cut to 0-5; a list that is
    // absent counts as empty. Also forgets the setup of an earlier call.
    void setParameters(unsigned char controllerIndex, const VOLUME_DESC *volumes, int count,
                       const VOLUME_DESC *secondVolumes, int secondCount, int configureType);
    // The controller's record as the user saw it: run() sends nothing unless
    // the controller in slot `controllerIndex` still shows this setup
    // (SameSetup), read afresh right before the commands.
    void setExpectedSetup(const CONTROLLER_INFO &shown);

    // What the last run did; read once its finish signal has come.
    enum class Outcome { NotApplied, Applied, SetupChanged };
    Outcome outcome() const { return result; }
    // After Outcome::Applied: the controller's record read right after the
    // commit, its new setup.
    const CONTROLLER_INFO &recordAfter() const { return after; }
    // The controller slot sent to, and the setup the sending was checked
    // against, as last set.
    uint8_t controller() const { return controllerIndex; }
    const CONTROLLER_INFO &expectedSetup() const { return expected; }

signals:
    void UpdateFinishForBasicConfigure(bool bSuccess, int nConfigureType);
    void UpdateFinishForAdvancedConfigure(bool bSuccess, int nConfigureType);

protected:
    void run() override;

private:
    uint8_t controllerIndex = 0;
    VOLUME_DESC volumes[kMaxVolumes] = {};
    VOLUME_DESC secondVolumes[kMaxVolumes] = {};
    int configureType = 0;
    int volumeCount = 0;
    int secondCount = 0;
    bool setupExpected = false;
    CONTROLLER_INFO expected = {};
    Outcome result = Outcome::NotApplied;
    CONTROLLER_INFO after = {};
};
