/*
 * Renders a rig's state as indented text for people and as JSON for programs, without changing the
 * rig. Both take their drive list from PresentedDrives. The text then walks the attachments,
 * writing each controller with its ports, volume slots and members, and ends with the faults; the
 * JSON adds the path and the drives to what RigToJson gives.
 */
#include "describe.h"

#include "rigfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace emu {

namespace {

const char *const kLevelNames[] = {"Performance (RAID 0)", "Safe (RAID 1)", "Big (JBOD)", "RAID 3",
                                   "CLONE",                "RAID 5",        "RAID 10",    "Normal"};
const char *const kStateNames[] = {"Broken", "Degrade", "Rebuilding", "Normal", "Expansion"};
// Indexed by the numeric value of DriveKind with no bound check: the order must follow the enum,
// and a new kind needs a name here and a case in driveLine.
const char *const kKindNames[] = {"plain", "volume", "disk"};

QString gigabytes(uint32_t units)
{
    // A unit is 1/32 GB, so 48 units print as "1.50 GB".
    return QString::number(units / 32.0, 'f', 2) + " GB";
}

QString quoted(const std::string &text)
{
    return "\"" + QString::fromStdString(text) + "\"";
}

QString hex(uint8_t value)
{
    return QString("0x%1").arg(value, 2, 16, QChar('0'));
}

QString levelName(uint8_t level)
{
    return level < 8 ? kLevelNames[level] : QString("level %1").arg(level);
}

QString stateName(const Volume &v)
{
    // Both bits of 0xA0 must be set: flags 0xA1 read as Backup, while 0x80 alone stays an ordinary
    // rebuild.
    if (v.state == StateRebuilding && (v.flags & 0xA0) == 0xA0)
        return "Backup";
    return v.state < 5 ? kStateNames[v.state] : QString("state %1").arg(v.state);
}

QString driveLine(const DriveInfo &d)
{
    QString line = QString("  Drive %1: ").arg(d.number);
    switch (d.kind) {
    case DriveKind::Plain:
        line += "plain disk ";
        break;
    case DriveKind::Volume:
        line += QString("controller %1 volume slot %2 ").arg(d.controller).arg(d.raid);
        break;
    case DriveKind::Disk:
        line += QString("controller %1 port %2 ").arg(d.controller).arg(d.port);
        break;
    }
    // The division drops a partial unit, so the size shown can be slightly low. Model and serial
    // are joined with +, not passed through arg(), so a "%1" in them stays as it is.
    return line + quoted(d.model) + " serial " + QString::fromStdString(d.serial) + ", " +
           gigabytes(static_cast<uint32_t>(d.sectors / kSectorsPerUnit));
}

QString diskText(const Disk &d)
{
    QString text = quoted(d.model) + " serial " + QString::fromStdString(d.serial) +
                   QString(", %1 units + %2 sectors (%3)").arg(d.capacity).arg(d.remainder).arg(gigabytes(d.capacity));
    if (d.backup)
        text += ", backup";
    return text;
}

void describeController(QTextStream &out, int index, const Controller &c)
{
    out << QString("Controller %1: ID %2, events 484=%3 488=%4 489=%5\n")
               .arg(index)
               .arg(c.id)
               .arg(hex(c.events484), hex(c.events488), hex(c.events489));
    for (int p = 0; p < kPorts; ++p) {
        const Port &port = c.ports[p];
        out << QString("  Port %1: ").arg(p);
        if (!port.disk) {
            out << "empty\n";
            continue;
        }
        out << diskText(*port.disk);
        if (!port.present)
            out << ", dropped out";
        else if (port.state == FreeDisk)
            out << ", free";
        // The two areas of a disk can belong to different volumes, so one port line may name two
        // slots.
        for (int a = 0; a < 2; ++a)
            if (port.areas[a].inUse)
                out << QString(", area %1 in volume slot %2 (member %3)")
                           .arg(a)
                           .arg(port.areas[a].raid)
                           .arg(port.areas[a].member);
        out << "\n";
    }
    for (int r = 0; r < kVolumeSlots; ++r) {
        // Empty slots are skipped but keep their number, so the printed slots may run 0, 2.
        if (!c.volumes[r])
            continue;
        const Volume &v = *c.volumes[r];
        out << QString("  Volume slot %1: ").arg(r) << quoted(v.name) << " text " << QString::fromStdString(v.text)
            << ", " << levelName(v.level) << ", " << stateName(v) << ", " << gigabytes(v.capacity)
            << QString(" (%1 units), valid %2\n").arg(v.capacity).arg(hex(v.valid));
        for (size_t m = 0; m < v.members.size(); ++m) {
            const Member &member = v.members[m];
            out << QString("    member %1: port %2 area %3, %4, start %5, size %6\n")
                       .arg(m)
                       .arg(member.port)
                       .arg(member.area)
                       .arg(member.status == 1 ? "present" : "missing")
                       .arg(member.start)
                       .arg(member.size);
        }
        if (v.rebuildTarget != kNoRebuildTarget)
            out << QString("    rebuilding member %1: %2 of %3 units\n")
                       .arg(v.rebuildTarget)
                       .arg(v.rebuildProgress)
                       .arg(v.capacity);
        // A nonzero first byte marks a password as set; its text is left out of the output.
        if (v.password[0] != 0)
            out << "    password set\n";
    }
}

}  // namespace

QString DescribeRig(const QString &path, const RigState &rig)
{
    QString text;
    QTextStream out(&text);
    out << "Rig " << path << "\n";
    out << "(Controllers, ports, areas, volume slots and members count from 0.)\n";
    const auto drives = PresentedDrives(rig);
    out << "Drives the OS sees:" << (drives.empty() ? " none" : "") << "\n";
    for (const auto &d : drives)
        out << driveLine(d) << "\n";
    int controllerIndex = 0;
    // Only controllers advance the index: with another kind of attachment between two of them,
    // they are still 0 and 1.
    for (const auto &a : rig.attachments)
        if (const auto *c = std::get_if<Controller>(&a))
            describeController(out, controllerIndex++, *c);
    // Entries with no fault set are passed over; for the others just the key is printed, not which
    // faults they are.
    for (const auto &[key, f] : rig.faults)
        if (f.any())
            out << "Faults on " << QString::fromStdString(key) << "\n";
    return text;
}

QByteArray RigAsJson(const QString &path, const RigState &rig)
{
    QJsonObject o = RigToJson(rig);
    // Set after RigToJson, as "drives" is below, so both replace any value it wrote under the same
    // name.
    o["path"] = path;
    QJsonArray drives;
    for (const auto &d : PresentedDrives(rig)) {
        // JSON numbers are held as doubles here, so sector counts are exact up to 2^53.
        QJsonObject drive{{"number", d.number},
                          {"key", QString::fromStdString(d.key)},
                          {"kind", kKindNames[static_cast<int>(d.kind)]},
                          {"model", QString::fromStdString(d.model)},
                          {"serial", QString::fromStdString(d.serial)},
                          {"sectors", static_cast<double>(d.sectors)}};
        // An index below zero leaves its key out altogether, so a reader has to test for the key
        // rather than for -1.
        if (d.controller >= 0)
            drive["controller"] = d.controller;
        if (d.raid >= 0)
            drive["raid"] = d.raid;
        if (d.port >= 0)
            drive["port"] = d.port;
        drives.append(drive);
    }
    o["drives"] = drives;
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

}  // namespace emu
