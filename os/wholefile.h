// Writing one of the program's own files whole or not at all, and saying in
// plain words why a file could not be written. Plain C++: the device layer's
// sector journal and the service's stamp file both use it.
#pragma once

#include <cstddef>
#include <string>

// Why a file could not be written, as a user reads it ("the file system is
// read-only", "the disk is full", ...); the system's own words otherwise.
std::string FileProblem(int error);

// What went wrong in ReplaceFileWhole: the step, and the system's error.
struct FileFailure {
    const char *step = "";  // "cannot create it", "cannot write it", ...
    int error = 0;          // an errno value
    std::string describe() const { return std::string(step) + ": " + FileProblem(error); }
};

// Replaces the file `path` with `size` bytes from `bytes` (a new file gets
// permissions `mode`, less the umask): a new file beside
// it (`path` + ".new") is written, flushed to the disk, and renamed over the
// old one; with `flushFolder`, the folder is flushed too, so that the rename
// survives a power loss. Whatever fails, `path` keeps its old contents (or
// stays missing). Something other than a regular file at `path` (a FIFO, a
// device, a link, a folder) is left as it is, and so refused. `flushes`, when
// given, grows by each flush made. False with the failure in `failure`.
bool ReplaceFileWhole(const std::string &path, const void *bytes, size_t size, unsigned mode, bool flushFolder,
                      FileFailure *failure, long *flushes = nullptr);
