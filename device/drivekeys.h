// The identities a drive answers with, as the sector journal keeps them, and
// how a present drive's are read.
#pragma once

#include "transport.h"

#include <cstdint>
#include <string>

// One identity of a drive as the journal keeps it.
#pragma pack(push, 1)
struct DriveName {
    static constexpr uint8_t kIdentify = 1;  // text: IDENTIFY's model and serial (60 bytes)
    static constexpr uint8_t kKernel = 2;    // text: the system's serial number or world-wide name
    uint8_t kind;      // 0: not known
    char text[247];    // zero-padded
    uint64_t sectors;  // the capacity, as the same source reports it
    bool operator==(const DriveName &o) const;
    std::string describe() const;
};
#pragma pack(pop)

// Every identity a drive answers with: IDENTIFY's model and serial, and the
// system's serial number or world-wide name, where each is known. A disk
// that failed IDENTIFY once and answers it the next time is still known by
// the system's identity.
struct DriveKey {
    DriveName identify{};
    DriveName kernel{};
    bool known() const { return identify.kind != 0 || kernel.kind != 0; }
    // The same identities, exactly.
    bool operator==(const DriveKey &o) const;
    // Whether the two may be one drive: IDENTIFY's model, serial and
    // capacity, where both know them, whatever the system's identity says;
    // else the system's identity, where both know it.
    bool namesSameDrive(const DriveKey &o) const;
    // Whether namesSameDrive rests on the system's identity alone (IDENTIFY
    // is not known to both), which some bridges give to more than one disk.
    bool restsOnSystemIdentity(const DriveKey &o) const;
    std::string describe() const;
};

// The journal's identities of drive `number`, open as `drive`; false when it
// has none. `identity` (60 bytes) and `identified` get IDENTIFY's answer.
bool KeyOfDrive(DriveHandle drive, int number, DriveKey *key, uint8_t identity[60] = nullptr,
                bool *identified = nullptr);
