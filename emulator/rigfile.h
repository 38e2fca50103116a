// rig.json: the readable description of a rig.
//
// Texts (models, serials, volume names and texts) are stored as readable
// strings; capacities in 32 MiB units with the remainder in sectors; byte
// fields (passwords, blocks, tables) as text when they are printable ASCII
// followed by zeros, else as "hex:" and two hex digits a byte.
#pragma once

#include "model.h"

#include <QByteArray>
#include <QJsonObject>

#include <string>

namespace emu {

// Reads a rig file; false with a message naming the field on any problem.
bool ParseRig(const QByteArray &json, RigState *rig, std::string *error);
QJsonObject RigToJson(const RigState &rig);
QByteArray SerializeRig(const RigState &rig);

}  // namespace emu
