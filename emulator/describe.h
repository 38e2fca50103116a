// What `duovault-rig show` prints: a rig as text for people or JSON for scripts.
#pragma once

#include "model.h"

#include <QByteArray>
#include <QString>

namespace emu {

QString DescribeRig(const QString &path, const RigState &rig);
// The rig file's content plus "path" and "drives": the drive numbers the OS
// sees ({number, key, kind ("plain", "volume" or "disk"), controller, raid,
// port, model, serial, sectors}).
QByteArray RigAsJson(const QString &path, const RigState &rig);

}  // namespace emu
