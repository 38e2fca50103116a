// Opening the program's own files (the event log, the stamp file) so that
// nothing standing in a file's place can hold the program up: a FIFO, a
// device or a directory there is refused at once, never waited on.
#pragma once

#include <QFile>
#include <QString>

// Opens `path` on `file` with `mode` (ReadOnly, WriteOnly or ReadWrite, with
// Append, Truncate or Text as QFile takes them) when it is a regular file. A
// missing file is created when `mode` writes; a symbolic link is not
// followed. On failure returns false and, when `problem` is given, says why
// in a line that names the file.
bool OpenRegularFile(QFile &file, const QString &path, QIODevice::OpenMode mode, QString *problem = nullptr);
