// Builds controller records for tests, without a controller.
#pragma once

#include "records.h"

#include <cstring>
#include <string>

// Fills one controller record in memory through chained calls, each changing the record in place.
// Order matters: disk() resets its port and raid() resets its volume slot, so disks come first,
// then volumes, then the calls that adjust either. Ports and indexes are used as given, without a
// range check, so callers must stay within the record's arrays.
class RecordBuilder {
public:
    RecordBuilder() { r_.marker = 0xFF; }

    // A disk on `port`; `serial` names it.
    RecordBuilder &disk(int port, const std::string &serial, uint32_t capacity = 29808, uint8_t state = DISK_STATE_FREE)
    {
        DISK_INFO &d = r_.ports[port];
        d = DISK_INFO{};
        copyText(d.model, sizeof d.model, "MODEL " + serial);
        copyText(d.serial, sizeof d.serial, serial);
        d.capacity = capacity;
        d.diskState = state;
        return *this;
    }

    // A volume at `index` over (port, area) members; sets the ports' areas.
    RecordBuilder &raid(int index, const std::string &name, uint8_t level, uint8_t state,
                        std::initializer_list<std::pair<int, int>> members, uint8_t valid = 1)
    {
        RAID_PORT &v = r_.raids[index];
        v = RAID_PORT{};
        copyText(v.name, sizeof v.name, name);
        copyText(v.text, sizeof v.text, "T-" + name);
        v.valid = valid;
        v.level = level;
        v.state = state;
        // Set after the reset, so the volume has no rebuild target until rebuilding() names one.
        v.rebuildTarget = kNoRebuildTarget;
        int m = 0;
        for (const auto &[port, area] : members) {
            RAID_MEMBER &e = v.members[m];
            e.status = 1;
            e.port = static_cast<uint8_t>(port);
            e.area = static_cast<uint8_t>(area);
            e.size = 1000;
            // The port is not reset here: the model, serial and capacity from disk() stay, and
            // only its state and area fields change.
            DISK_INFO &d = r_.ports[port];
            d.diskState = DISK_STATE_MEMBER;
            // Area 0 fills the first set of fields, any other number the second, so one disk can
            // serve two volumes.
            if (area == 0) {
                d.area1InUse = 1;
                d.area1RaidIndex = static_cast<uint8_t>(index);
                d.area1MemberIndex = static_cast<uint8_t>(m);
            } else {
                d.area2InUse = 1;
                d.area2RaidIndex = static_cast<uint8_t>(index);
                d.area2MemberIndex = static_cast<uint8_t>(m);
            }
            ++m;
        }
        v.memberCount = static_cast<uint8_t>(m);
        // The level plays no part: members {0,0} and {1,0} give a count of 2 and a capacity of
        // 2000, mirrored or not.
        v.capacity = 1000u * m;
        return *this;
    }

    RecordBuilder &rebuilding(int index, uint8_t target, uint32_t progress = 0)
    {
        r_.raids[index].state = RAID_STATE_REBUILDING;
        r_.raids[index].rebuildTarget = target;
        r_.raids[index].rebuildProgress = progress;
        return *this;
    }

    RecordBuilder &state(int index, uint8_t state)
    {
        r_.raids[index].state = state;
        return *this;
    }

    // Clears the port only; volumes that used the disk still list it as a member.
    RecordBuilder &unplug(int port)
    {
        r_.ports[port] = DISK_INFO{};
        return *this;
    }

    RecordBuilder &id(uint16_t controllerId)
    {
        r_.controllerId = controllerId;
        return *this;
    }

    // Sets the backup flag of the disk on `port`, and its capacity remainder.
    RecordBuilder &backupDisk(int port, uint16_t remainder = 0)
    {
        r_.ports[port].backupFlag = 1;
        r_.ports[port].capacityRemainder = remainder;
        return *this;
    }

    // The setup password of volume `index` (at most 8 bytes, zero-filled).
    RecordBuilder &password(int index, const std::string &password)
    {
        copyText(r_.raids[index].password, sizeof r_.raids[index].password, password);
        return *this;
    }

    RecordBuilder &memberStatus(int index, int member, uint8_t status)
    {
        r_.raids[index].members[member].status = status;
        return *this;
    }

    CONTROLLER_INFO &record() { return r_; }
    // The reference points into this builder, so it must not be kept after the builder is gone.
    operator const CONTROLLER_INFO &() const { return r_; }

private:
    static void copyText(uint8_t *to, size_t size, const std::string &text)
    {
        // Zeroing first pads short texts. Longer ones are cut, and a text that fills the field has
        // no ending zero: "123456789" in 8 bytes becomes "12345678".
        std::memset(to, 0, size);
        std::memcpy(to, text.data(), text.size() < size ? text.size() : size);
    }
    CONTROLLER_INFO r_{};
};
