// Windows icon files holding several pictures.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace skin {

// The bytes of an icon file with one entry per picture (each 1 to 255 pixels
// wide and high), in the given order. Each picture is stored as a 32-bit
// bitmap with its alpha channel and the 1-bit transparency mask that older
// Windows versions use. Empty, with `error` set, on failure.
QByteArray icoFileData(const QList<QImage> &pictures, QString *error);

} // namespace skin
