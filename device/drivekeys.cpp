#include "drivekeys.h"

#include "identify.h"
#include "osdrive.h"

#include <algorithm>
#include <cstring>
#include <string>

bool DriveName::operator==(const DriveName &o) const
{
    return kind == o.kind && sectors == o.sectors && std::memcmp(text, o.text, sizeof text) == 0;
}

namespace {

// The printable characters of `text`, without the spaces around them.
std::string printable(const char *text, size_t n)
{
    std::string t;
    for (size_t i = 0; i < n; ++i)
        if (text[i] >= ' ' && text[i] < 0x7F)
            t += text[i];
    const size_t first = t.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : t.substr(first, t.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string DriveName::describe() const
{
    std::string t;
    if (kind == kIdentify) {
        // IDENTIFY's serial number keeps the byte order of the ATA words.
        char serial[20];
        for (int i = 0; i < 20; i += 2) {
            serial[i] = text[40 + i + 1];
            serial[i + 1] = text[40 + i];
        }
        const std::string model = printable(text, 40);
        t = (model.empty() ? std::string() : model + ", ") + "serial " + printable(serial, sizeof serial);
    } else {
        t = printable(text, sizeof text);
    }
    return t + ", " + std::to_string(sectors) + " sectors";
}

bool DriveKey::operator==(const DriveKey &o) const
{
    return identify == o.identify && kernel == o.kernel;
}

bool DriveKey::namesSameDrive(const DriveKey &o) const
{
    // IDENTIFY's model and serial come from the disk itself, whatever it is
    // attached through: where both sides know them, they decide. The
    // system's identity changes with the transport (a USB bridge, a SATA
    // port) and is the same for every disk behind some bridges.
    if (identify.kind != 0 && o.identify.kind != 0)
        return identify == o.identify;
    return kernel.kind != 0 && o.kernel.kind != 0 && kernel == o.kernel;
}

bool DriveKey::restsOnSystemIdentity(const DriveKey &o) const
{
    return identify.kind == 0 || o.identify.kind == 0;
}

std::string DriveKey::describe() const
{
    return identify.kind ? identify.describe() : kernel.describe();
}

bool KeyOfDrive(DriveHandle drive, int number, DriveKey *key, uint8_t identity[60], bool *identified)
{
    *key = DriveKey{};
    uint8_t id[60] = {};
    uint64_t sectors = 0;
    const bool answered = IdentifyDrive(drive, id, &sectors);
    if (identity)
        std::memcpy(identity, id, sizeof id);
    if (identified)
        *identified = answered;
    if (answered && sectors > 0) {
        key->identify.kind = DriveName::kIdentify;
        std::memcpy(key->identify.text, id, sizeof id);
        key->identify.sectors = sectors;
    }
    const osdrive::DriveFacts facts = osdrive::FactsOfDrive(number);
    if (!facts.identity.empty() && facts.sectors > 0) {
        key->kernel.kind = DriveName::kKernel;
        std::memcpy(key->kernel.text, facts.identity.data(), std::min(facts.identity.size(), sizeof key->kernel.text));
        key->kernel.sectors = facts.sectors;
    }
    return key->known();
}
