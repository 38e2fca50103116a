/*
 * Converts a RigState to JSON text and back. On the way out, small functions build one object per
 * record and leave out optional parts that hold nothing. On the way in, matching read functions
 * share one Reader that keeps the first error, so they can run on without checking each field.
 * ParseRig looks at that error once at the end, then names the volumes and checks the whole rig
 * before the caller's copy is replaced. A new field has to be added on both sides under the same
 * name.
 */
#include "rigfile.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace emu {

namespace {

const char kFormat[] = "duovault-rig";
constexpr int kVersion = 1;
const char kHexPrefix[] = "hex:";
// This width and the next are what byteVector pads to when reading, because bytesValue drops
// trailing zeros when writing.
constexpr size_t kConfigTableSize = 480;
constexpr size_t kPasswordRecordSize = 76;

// ---- writing --------------------------------------------------------------

QJsonValue bytesValue(const uint8_t *data, size_t size)
{
    // Trailing zeros are not written, as the reader pads the field to its width again. The bytes
    // 41 42 00 00 become "AB", and a field of zeros becomes an empty string.
    size_t used = size;
    while (used > 0 && data[used - 1] == 0)
        --used;
    const QByteArray raw(reinterpret_cast<const char *>(data), static_cast<int>(used));
    // Text that itself begins with "hex:" must be written as hex, or the reader would decode it.
    // The text "hex:41" is stored as "hex:6865783a3431".
    bool text = !raw.startsWith(kHexPrefix);
    for (char ch : raw)
        text = text && ch >= 0x20 && ch <= 0x7E;
    if (text)
        return QString::fromLatin1(raw);
    return QString::fromLatin1(kHexPrefix + raw.toHex());
}

template <typename Bytes>
QJsonValue bytesValue(const Bytes &bytes)
{
    return bytesValue(bytes.data(), bytes.size());
}

QJsonValue number(uint64_t v)
{
    // JSON numbers are doubles here, exact for whole numbers up to 2^53. That leaves room for the
    // 48-bit limit the reader sets on SMART raw values.
    return static_cast<double>(v);
}

QJsonObject diskToJson(const Disk &d)
{
    QJsonArray smart;
    for (const auto &a : d.smart)
        smart.append(QJsonObject{{"id", a.id},
                                 {"flags", a.flags},
                                 {"current", a.current},
                                 {"worst", a.worst},
                                 {"threshold", a.threshold},
                                 {"raw", number(a.raw)}});
    return QJsonObject{{"model", QString::fromStdString(d.model)},
                       {"serial", QString::fromStdString(d.serial)},
                       {"capacity", number(d.capacity)},
                       {"remainder", d.remainder},
                       {"backup", d.backup},
                       {"byte74", d.byte74},
                       {"smart", smart}};
}

QJsonObject areaToJson(const PortArea &a)
{
    return QJsonObject{{"inUse", a.inUse}, {"raid", a.raid}, {"member", a.member}};
}

QJsonObject volumeToJson(const Volume &v)
{
    QJsonArray members;
    for (const auto &m : v.members)
        members.append(QJsonObject{{"status", m.status},
                                   {"byte8", m.byte8},
                                   {"area", m.area},
                                   {"port", m.port},
                                   {"start", number(m.start)},
                                   {"size", number(m.size)}});
    return QJsonObject{{"name", QString::fromStdString(v.name)},
                       {"text", QString::fromStdString(v.text)},
                       {"capacity", number(v.capacity)},
                       {"level", v.level},
                       {"state", v.state},
                       {"valid", v.valid},
                       {"flags", v.flags},
                       {"byte92", v.byte92},
                       {"byte132", v.byte132},
                       {"byte133", v.byte133},
                       {"rebuildTarget", v.rebuildTarget},
                       {"rebuildProgress", number(v.rebuildProgress)},
                       {"password", bytesValue(v.password)},
                       {"members", members}};
}

QJsonObject controllerToJson(const Controller &c)
{
    QJsonArray ports;
    for (const Port &p : c.ports) {
        // An empty port still gets an object, with a null disk, because the position in the array
        // is the port number.
        QJsonObject port{{"disk", p.disk ? QJsonValue(diskToJson(*p.disk)) : QJsonValue()},
                         {"state", p.state},
                         {"area1", areaToJson(p.areas[0])},
                         {"area2", areaToJson(p.areas[1])}};
        // Written only when false; for a missing key the reader keeps the default of Port.
        if (!p.present)
            port["present"] = false;
        ports.append(port);
    }
    QJsonArray volumes;
    // Empty slots are written as null so that later volumes keep their slot number.
    for (const auto &v : c.volumes)
        volumes.append(v ? QJsonValue(volumeToJson(*v)) : QJsonValue());
    const ControllerStatus &s = c.status;
    QJsonObject o{{"type", "controller"},
                  {"id", c.id},
                  {"events", QJsonObject{{"byte484", c.events484},
                                         {"byte488", c.events488},
                                         {"byte489", c.events489}}},
                  {"status", QJsonObject{{"replyStatus", s.replyStatus},
                                         {"statusByte", s.statusByte},
                                         {"modeBits", s.modeBits},
                                         {"statusWord", s.statusWord},
                                         {"capabilities", number(s.capabilities)},
                                         {"byte164", s.byte164},
                                         {"block", bytesValue(s.block)}}},
                  {"ports", ports},
                  {"volumes", volumes}};
    QJsonObject vendor;
    // JSON keys are strings, so the block index is written in decimal and parsed back by
    // readController.
    for (const auto &[index, block] : c.vendorBlocks)
        vendor[QString::number(index)] = bytesValue(block);
    if (!vendor.isEmpty())
        o["vendorBlocks"] = vendor;
    // Empty means the table was never set. One that is set but all zero is still written, as an
    // empty string, and comes back at full width, so the two cases stay apart.
    if (!c.lastConfigTable.empty())
        o["lastConfigTable"] = bytesValue(c.lastConfigTable);
    if (c.lastVolumeData)
        o["lastVolumeData"] = QJsonObject{{"port", c.lastVolumeData->port},
                                          {"area", c.lastVolumeData->area},
                                          {"data", bytesValue(c.lastVolumeData->data)}};
    if (!c.lastPasswordRecord.empty())
        o["lastPasswordRecord"] = bytesValue(c.lastPasswordRecord);
    return o;
}

QJsonObject faultsToJson(const Faults &f)
{
    QJsonObject o;
    // Zero is the unset value here and is left out.
    if (f.replyAfterReads)
        o["replyAfterReads"] = number(f.replyAfterReads);
    auto flag = [&o](const char *key, bool value) {
        if (value)
            o[key] = true;
    };
    flag("neverReply", f.neverReply);
    flag("wrongTag", f.wrongTag);
    flag("markerUnset", f.markerUnset);
    flag("failReads", f.failReads);
    flag("failWrites", f.failWrites);
    flag("vanish", f.vanish);
    flag("refuseConfiguration", f.refuseConfiguration);
    flag("recordUnreadable", f.recordUnreadable);
    if (!f.failReadLbas.empty()) {
        QJsonArray lbas;
        for (uint64_t lba : f.failReadLbas)
            lbas.append(number(lba));
        o["failReadLbas"] = lbas;
    }
    // Unlike replyAfterReads, zero is a setting of its own and has to be written; a negative value
    // means unset.
    if (f.writesBeforeFailure >= 0)
        o["writesBeforeFailure"] = f.writesBeforeFailure;
    return o;
}

// ---- reading --------------------------------------------------------------

class Reader {
public:
    // The empty message is the sign of success. Messages from fail contain at least ": ", so a
    // recorded error is never mistaken for it.
    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }

    void fail(const QString &where, const QString &what)
    {
        // Later errors are often just the result of the first, such as a "missing" field inside a
        // value that was not an object, so they are dropped. A message reads like
        // "attachments[0].disk.serial: is missing".
        if (ok())
            error_ = (where + ": " + what).toStdString();
    }

    QJsonObject object(const QJsonValue &v, const QString &where)
    {
        if (!v.isObject())
            fail(where, "must be an object");
        // A value of another type gives an empty object, so the caller can go on reading; the
        // error is already noted.
        return v.toObject();
    }

    QJsonArray array(const QJsonObject &o, const char *key, const QString &where, int maxSize)
    {
        const QJsonValue v = o.value(key);
        // A missing array counts as an empty one and is no error.
        if (v.isUndefined())
            return {};
        if (!v.isArray())
            fail(at(where, key), "must be an array");
        else if (v.toArray().size() > maxSize)
            fail(at(where, key), QString("must have at most %1 entries").arg(maxSize));
        // An array that is too long is returned in full after the failure. Loops over the result
        // must therefore test ok() on each pass, or they would index past fixed tables such as the
        // ports and volume slots.
        return v.toArray();
    }

    bool number(const QJsonValue &v, const QString &where, uint64_t max, uint64_t *out)
    {
        // The range is tested before the cast because converting a double that does not fit
        // uint64_t is undefined. The floor test turns away fractions, so 4.5 is an error and not
        // 4.
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < 0 || d > static_cast<double>(max) || d != std::floor(d)) {
            fail(where, QString("must be a whole number from 0 to %1").arg(max));
            return false;
        }
        *out = static_cast<uint64_t>(d);
        return true;
    }

    template <typename T>
    void number(const QJsonObject &o, const char *key, const QString &where, T *out,
                bool required = false, uint64_t max = std::numeric_limits<T>::max())
    {
        // The limit defaults to the largest value of the target type, so a narrow field cannot
        // wrap: 256 for a uint8_t is an error, not 0. On a missing or bad value *out keeps its
        // default.
        const QJsonValue v = o.value(key);
        if (v.isUndefined()) {
            if (required)
                fail(at(where, key), "is missing");
            return;
        }
        uint64_t value = 0;
        if (number(v, at(where, key), max, &value))
            *out = static_cast<T>(value);
    }

    void flag(const QJsonObject &o, const char *key, const QString &where, bool *out)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return;
        if (!v.isBool())
            fail(at(where, key), "must be true or false");
        *out = v.toBool();
    }

    void text(const QJsonObject &o, const char *key, const QString &where, std::string *out,
              bool required)
    {
        const QJsonValue v = o.value(key);
        // A required field that is missing falls through to the failure below, which tells it
        // apart from one of the wrong type.
        if (v.isUndefined() && !required)
            return;
        if (!v.isString())
            fail(at(where, key), v.isUndefined() ? "is missing" : "must be a string");
        *out = v.toString().toStdString();
    }

    // Byte fields of a fixed width; absent fields stay as they are.
    void bytes(const QJsonObject &o, const char *key, const QString &where, uint8_t *out, size_t width)
    {
        QByteArray raw;
        if (!rawBytes(o, key, where, width, &raw))
            return;
        // Cleared first because the field may hold a default longer than the new value. "AB" in a
        // four-byte field gives 41 42 00 00. The copy fits, as rawBytes has checked the length
        // against width.
        std::fill(out, out + width, 0);
        std::copy(raw.begin(), raw.end(), out);
    }

    // Byte fields stored only once set: absent stays empty, present is `width` bytes.
    void byteVector(const QJsonObject &o, const char *key, const QString &where,
                    std::vector<uint8_t> *out, size_t width)
    {
        QByteArray raw;
        if (!rawBytes(o, key, where, width, &raw))
            return;
        // A key that is present gives the full width even for an empty string, so the vector is
        // non-empty and counts as set.
        out->assign(width, 0);
        std::copy(raw.begin(), raw.end(), out->begin());
    }

    static QString at(const QString &where, const char *key)
    {
        // Top-level fields have no parent path, so the key stands alone without a leading dot.
        return where.isEmpty() ? QString(key) : where + "." + key;
    }

    static QString at(const QString &where, int index)
    {
        return QString("%1[%2]").arg(where).arg(index);
    }

private:
    // Returns false both for an absent key and for a bad value. Only the bad value records an
    // error, so callers can simply leave their field alone in either case.
    bool rawBytes(const QJsonObject &o, const char *key, const QString &where, size_t width,
                  QByteArray *raw)
    {
        const QJsonValue v = o.value(key);
        if (v.isUndefined())
            return false;
        const QString s = v.toString();
        if (!v.isString()) {
            fail(at(where, key), "must be a string");
            return false;
        }
        if (s.startsWith(kHexPrefix)) {
            const QByteArray hex = s.mid(4).toLatin1();
            *raw = QByteArray::fromHex(hex);
            // fromHex skips characters that are not hex digits, so the result is compared with the
            // input. "123" decodes to two bytes and fails on length; "1g23" also gives 01 23,
            // which passes on length but does not match when turned back into hex. Lowering the
            // case first lets "4A" through.
            if (hex.size() != raw->size() * 2 || QByteArray(hex).toLower() != raw->toHex()) {
                fail(at(where, key), "holds something that is not hex digits");
                return false;
            }
        } else {
            *raw = s.toLatin1();
            // toLatin1 cannot hold characters above U+00FF and replaces them, so converting back
            // shows whether anything was lost.
            if (QString::fromLatin1(*raw) != s) {
                fail(at(where, key), "must be ASCII text or \"hex:\" followed by hex digits");
                return false;
            }
        }
        // The limit is on decoded bytes, not on characters: a 4-byte field takes up to 8 hex
        // digits after the prefix.
        if (static_cast<size_t>(raw->size()) > width) {
            fail(at(where, key), QString("is longer than %1 bytes").arg(width));
            return false;
        }
        return true;
    }

    std::string error_;
};

Disk readDisk(Reader &in, const QJsonValue &value, const QString &where)
{
    Disk d;
    const QJsonObject o = in.object(value, where);
    in.text(o, "model", where, &d.model, false);
    // Required because a drive's images and faults are kept under a key made from its serial.
    in.text(o, "serial", where, &d.serial, true);
    in.number(o, "capacity", where, &d.capacity, true);
    in.number(o, "remainder", where, &d.remainder);
    in.flag(o, "backup", where, &d.backup);
    in.number(o, "byte74", where, &d.byte74);
    const QJsonArray smart = in.array(o, "smart", where, kMaxSmartAttributes);
    // Stops at the first error, which also keeps an oversized array from being read through.
    for (int i = 0; i < smart.size() && in.ok(); ++i) {
        const QString aw = Reader::at(Reader::at(where, "smart"), i);
        const QJsonObject a = in.object(smart[i], aw);
        SmartAttribute attr;
        in.number(a, "id", aw, &attr.id, true);
        in.number(a, "flags", aw, &attr.flags);
        in.number(a, "current", aw, &attr.current);
        in.number(a, "worst", aw, &attr.worst);
        in.number(a, "threshold", aw, &attr.threshold);
        // A SMART raw value has six bytes, so the limit is 2^48 - 1 and not that of the 64-bit
        // field.
        in.number(a, "raw", aw, &attr.raw, false, (uint64_t(1) << 48) - 1);
        d.smart.push_back(attr);
    }
    return d;
}

Volume readVolume(Reader &in, const QJsonObject &o, const QString &where)
{
    Volume v;
    in.text(o, "name", where, &v.name, false);
    in.text(o, "text", where, &v.text, false);
    in.number(o, "capacity", where, &v.capacity);
    // Required, since a capacity that is not given is worked out from the level.
    in.number(o, "level", where, &v.level, true);
    in.number(o, "state", where, &v.state);
    in.number(o, "valid", where, &v.valid);
    in.number(o, "flags", where, &v.flags);
    in.number(o, "byte92", where, &v.byte92);
    in.number(o, "byte132", where, &v.byte132);
    in.number(o, "byte133", where, &v.byte133);
    in.number(o, "rebuildTarget", where, &v.rebuildTarget);
    in.number(o, "rebuildProgress", where, &v.rebuildProgress);
    in.bytes(o, "password", where, v.password.data(), v.password.size());
    const QJsonArray members = in.array(o, "members", where, kMaxMembers);
    for (int i = 0; i < members.size() && in.ok(); ++i) {
        const QString mw = Reader::at(Reader::at(where, "members"), i);
        const QJsonObject m = in.object(members[i], mw);
        Member member;
        in.number(m, "status", mw, &member.status);
        in.number(m, "byte8", mw, &member.byte8);
        // A port has two areas, numbered 0 and 1 here but called area1 and area2 in the port's own
        // record.
        in.number(m, "area", mw, &member.area, false, 1);
        // The upper limit is the last valid port number, so a member cannot point outside the
        // controller's ports.
        in.number(m, "port", mw, &member.port, true, kPorts - 1);
        in.number(m, "start", mw, &member.start);
        in.number(m, "size", mw, &member.size);
        v.members.push_back(member);
    }
    // Comes after the members, which the calculation needs. The test is for the key and not for
    // zero, so a capacity given as 0 stays 0.
    if (!o.contains("capacity"))
        v.capacity = VolumeCapacity(v.level, v.members);
    return v;
}

// Fields that are not given keep what SyncPorts derived, so a file can override just one of the
// three. Call it only when the key exists, as a missing area would be reported as not being an
// object.
void readArea(Reader &in, const QJsonObject &o, const char *key, const QString &where, PortArea *area)
{
    const QString aw = Reader::at(where, key);
    const QJsonObject a = in.object(o.value(key), aw);
    in.number(a, "inUse", aw, &area->inUse);
    in.number(a, "raid", aw, &area->raid);
    in.number(a, "member", aw, &area->member);
}

Controller readController(Reader &in, const QJsonObject &o, const QString &where)
{
    Controller c;
    in.number(o, "id", where, &c.id);
    // The test comes first because object() treats a missing value as an error, while this group
    // is optional.
    if (o.contains("events")) {
        const QString ew = Reader::at(where, "events");
        const QJsonObject e = in.object(o.value("events"), ew);
        in.number(e, "byte484", ew, &c.events484);
        in.number(e, "byte488", ew, &c.events488);
        in.number(e, "byte489", ew, &c.events489);
    }
    if (o.contains("status")) {
        const QString sw = Reader::at(where, "status");
        const QJsonObject s = in.object(o.value("status"), sw);
        ControllerStatus &st = c.status;
        in.number(s, "replyStatus", sw, &st.replyStatus);
        in.number(s, "statusByte", sw, &st.statusByte);
        in.number(s, "modeBits", sw, &st.modeBits);
        in.number(s, "statusWord", sw, &st.statusWord);
        in.number(s, "capabilities", sw, &st.capabilities);
        in.number(s, "byte164", sw, &st.byte164);
        in.bytes(s, "block", sw, st.block.data(), st.block.size());
    }

    const QJsonArray volumes = in.array(o, "volumes", where, kVolumeSlots);
    // The array position is the slot number; a null entry leaves its slot empty.
    for (int r = 0; r < volumes.size() && in.ok(); ++r)
        if (!volumes[r].isNull())
            c.volumes[r] = readVolume(in, in.object(volumes[r], Reader::at(Reader::at(where, "volumes"), r)),
                                      Reader::at(Reader::at(where, "volumes"), r));

    // Port states and areas not given follow from the volumes.
    const QJsonArray ports = in.array(o, "ports", where, kPorts);
    std::array<QJsonObject, kPorts> portObjects;
    // First of two passes over the ports: it reads the disks and the present flags, which
    // SyncPorts may need. The objects are kept for the second pass, which applies explicit states
    // and areas.
    for (int p = 0; p < ports.size() && in.ok(); ++p) {
        const QString pw = Reader::at(Reader::at(where, "ports"), p);
        if (ports[p].isNull())
            continue;
        portObjects[p] = in.object(ports[p], pw);
        // A null disk and a missing one both mean an empty port.
        if (portObjects[p].contains("disk") && !portObjects[p].value("disk").isNull())
            c.ports[p].disk = readDisk(in, portObjects[p].value("disk"), Reader::at(pw, "disk"));
        in.flag(portObjects[p], "present", pw, &c.ports[p].present);
    }
    // Has to run after the volumes and disks are read, and before the second pass, or the derived
    // values would replace the ones given in the file.
    SyncPorts(c);
    // Goes over all ports and not just those listed. Ports that were null or absent have an empty
    // object here, so they keep the derived state and areas.
    for (int p = 0; p < kPorts && in.ok(); ++p) {
        const QString pw = Reader::at(Reader::at(where, "ports"), p);
        in.number(portObjects[p], "state", pw, &c.ports[p].state);
        if (portObjects[p].contains("area1"))
            readArea(in, portObjects[p], "area1", pw, &c.ports[p].areas[0]);
        if (portObjects[p].contains("area2"))
            readArea(in, portObjects[p], "area2", pw, &c.ports[p].areas[1]);
    }

    if (o.contains("vendorBlocks")) {
        const QString vw = Reader::at(where, "vendorBlocks");
        const QJsonObject blocks = in.object(o.value("vendorBlocks"), vw);
        for (const QString &key : blocks.keys()) {
            bool isNumber = false;
            const int index = key.toInt(&isNumber);
            // Tested before the cast to uint8_t, or key "256" would land in block 0.
            if (!isNumber || index < 0 || index > 255) {
                in.fail(vw, "keys must be block indexes 0-255");
                break;
            }
            in.bytes(blocks, key.toLatin1().constData(), vw, c.vendorBlocks[static_cast<uint8_t>(index)].data(), 64);
        }
    }
    in.byteVector(o, "lastConfigTable", where, &c.lastConfigTable, kConfigTableSize);
    in.byteVector(o, "lastPasswordRecord", where, &c.lastPasswordRecord, kPasswordRecordSize);
    if (o.contains("lastVolumeData")) {
        const QString dw = Reader::at(where, "lastVolumeData");
        const QJsonObject d = in.object(o.value("lastVolumeData"), dw);
        // Filled in separately and then assigned, so lastVolumeData becomes set as soon as the key
        // exists, even if fields inside it are missing.
        VolumeData data;
        in.number(d, "port", dw, &data.port);
        in.number(d, "area", dw, &data.area);
        in.bytes(d, "data", dw, data.data.data(), data.data.size());
        c.lastVolumeData = data;
    }
    return c;
}

Faults readFaults(Reader &in, const QJsonObject &o, const QString &where)
{
    Faults f;
    in.number(o, "replyAfterReads", where, &f.replyAfterReads);
    in.flag(o, "neverReply", where, &f.neverReply);
    in.flag(o, "wrongTag", where, &f.wrongTag);
    in.flag(o, "markerUnset", where, &f.markerUnset);
    in.flag(o, "failReads", where, &f.failReads);
    in.flag(o, "failWrites", where, &f.failWrites);
    in.flag(o, "vanish", where, &f.vanish);
    in.flag(o, "refuseConfiguration", where, &f.refuseConfiguration);
    in.flag(o, "recordUnreadable", where, &f.recordUnreadable);
    uint32_t writes = 0;
    // Read through an unsigned variable capped at the int32_t maximum, so the cast cannot turn
    // negative. Without the key the default stays, which keeps "unset" distinct from 0.
    if (o.contains("writesBeforeFailure")) {
        in.number(o, "writesBeforeFailure", where, &writes, false, std::numeric_limits<int32_t>::max());
        f.writesBeforeFailure = static_cast<int32_t>(writes);
    }
    const QJsonArray lbas = in.array(o, "failReadLbas", where, 64);
    for (int i = 0; i < lbas.size() && in.ok(); ++i) {
        uint64_t lba = 0;
        // Only valid numbers are added; the first bad entry records its position, for example
        // "failReadLbas[2]", and ends the loop.
        if (in.number(lbas[i], Reader::at(Reader::at(where, "failReadLbas"), i),
                      std::numeric_limits<uint32_t>::max(), &lba))
            f.failReadLbas.push_back(lba);
    }
    return f;
}

}  // namespace

QJsonObject RigToJson(const RigState &rig)
{
    QJsonArray attachments;
    for (const auto &a : rig.attachments) {
        // An attachment that is not a PlainDisk must be a Controller here; another kind added to
        // the variant would make std::get throw until it gets its own branch.
        if (const auto *plain = std::get_if<PlainDisk>(&a))
            attachments.append(QJsonObject{{"type", "plain"}, {"disk", diskToJson(plain->disk)}});
        else
            attachments.append(controllerToJson(std::get<Controller>(a)));
    }
    QJsonObject faults;
    for (const auto &[key, f] : rig.faults)
        if (f.any())
            faults[QString::fromStdString(key)] = faultsToJson(f);
    QJsonObject o{{"format", kFormat},
                  {"version", kVersion},
                  {"nextVolumeSerial", number(rig.nextVolumeSerial)},
                  {"attachments", attachments}};
    if (!faults.isEmpty())
        o["faults"] = faults;
    return o;
}

QByteArray SerializeRig(const RigState &rig)
{
    // QJsonObject keeps its keys sorted, so equal states give the same text whatever order the
    // fields were added in.
    return QJsonDocument(RigToJson(rig)).toJson(QJsonDocument::Indented);
}

// On failure *rig is unchanged and *error holds the reason; error must not be null.
bool ParseRig(const QByteArray &json, RigState *rig, std::string *error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (doc.isNull()) {
        *error = QString("not valid JSON (%1 at byte %2)")
                     .arg(parseError.errorString())
                     .arg(parseError.offset)
                     .toStdString();
        return false;
    }
    if (!doc.isObject()) {
        *error = "not a rig: the file holds no JSON object";
        return false;
    }
    const QJsonObject top = doc.object();
    // Tested before the version, so JSON from another program is reported as not being a rig
    // instead of as an unknown version. A missing format reads as an empty string and fails here,
    // and a missing version reads as 0 and fails below.
    if (top.value("format").toString() != kFormat) {
        *error = "not a rig: \"format\" is not \"duovault-rig\"";
        return false;
    }
    if (top.value("version").toInt() != kVersion) {
        *error = "unknown rig version (this program reads version 1)";
        return false;
    }

    // One Reader serves the whole file, so the first error found anywhere is the one reported.
    Reader in;
    RigState out;
    in.number(top, "nextVolumeSerial", QString(), &out.nextVolumeSerial);
    const QJsonArray attachments = in.array(top, "attachments", QString(), kMaxAttachments);
    for (int i = 0; i < attachments.size() && in.ok(); ++i) {
        const QString where = Reader::at("attachments", i);
        const QJsonObject a = in.object(attachments[i], where);
        // A missing type reads as an empty string and is refused by the last branch.
        const QString type = a.value("type").toString();
        if (type == "plain")
            out.attachments.push_back(PlainDisk{readDisk(in, a.value("disk"), Reader::at(where, "disk"))});
        else if (type == "controller")
            out.attachments.push_back(readController(in, a, where));
        else
            in.fail(Reader::at(where, "type"), "must be \"plain\" or \"controller\"");
    }
    if (top.contains("faults")) {
        const QJsonObject faults = in.object(top.value("faults"), "faults");
        // With an error recorded, the remaining keys are passed over without reading them.
        for (const QString &key : faults.keys())
            if (in.ok())
                out.faults[key.toStdString()] =
                    readFaults(in, in.object(faults.value(key), Reader::at("faults", key.toLatin1().constData())),
                               Reader::at("faults", key.toLatin1().constData()));
    }
    if (!in.ok()) {
        *error = in.error();
        return false;
    }
    // Volumes without a name or text are completed first, so that CheckRig sees the rig as it will
    // be used.
    NameVolumes(out);
    if (!CheckRig(out, error))
        return false;
    *rig = std::move(out);
    return true;
}

}  // namespace emu
