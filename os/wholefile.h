// Writing one of the program's own files whole or not at all, and saying in
// plain words why a file could not be written. Plain C++: the device layer's
// sector journal and the service's stamp file both use it.
#pragma once

#include <cstddef>
#include <functional>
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

// Replaces the file `path` with `size` bytes from `bytes`: a new file beside
// it, under a name no other writer has (`path` + ".new-" and random letters,
// made afresh, never through a link, locked until it is renamed), is
// written, given the old file's owner and permissions (a new file gets
// `mode`, less the umask), flushed to the disk, and renamed over the old one;
// with `flushFolder`, the folder is flushed too, so that the rename survives
// a power loss. Whatever fails, `path` keeps its old contents (or stays
// missing) and the new file is gone. Something other than a regular file at
// `path` (a FIFO, a device, a link, a folder) is left as it is, and so
// refused. Where the old owner cannot be given (only root may give a file
// away), the file must still be whole: the new one is the writer's own, with
// the old permissions less any set-id bits. New files that writers now gone
// left beside `path` (unlocked) are removed first. `flushes`, when given,
// grows by each flush made. False with the failure in `failure`.
bool ReplaceFileWhole(const std::string &path, const void *bytes, size_t size, unsigned mode, bool flushFolder,
                      FileFailure *failure, long *flushes = nullptr);

// Writes the file `path` as a plain open for writing with truncation would,
// but whole where it can: as ReplaceFileWhole (without flushing the folder)
// where the folder lets a new file be made and the old file's owner be kept.
// Otherwise (a folder this process may not write, a file of someone else's),
// the existing file is written over in place: from its start, cut to the new
// length, flushed. Written only where that plain open would write: never
// where the existing file may not be written, never through a link, never
// into anything but a regular file; a read-only or full file system leaves
// the old file as it was. For a file nothing needs whole (the date-time
// stamp); the journal must never be rewritten in place.
bool RewriteFile(const std::string &path, const void *bytes, size_t size, unsigned mode, FileFailure *failure);

// An exclusive lock on the folder that holds `path` (an flock on the folder
// itself, which every process that may read the folder can take, whoever
// made it, and which leaves no file behind), held while this exists. Waits
// up to about two seconds for another holder. Programs that change files of
// that folder together take it around each change.
class FolderLock {
public:
    explicit FolderLock(const std::string &path);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool held() const { return fd_ >= 0; }
    // Why it is not held: "cannot open its folder" or "cannot lock its
    // folder", and the system's error.
    const FileFailure &failure() const { return failure_; }

private:
    int fd_ = -1;
    FileFailure failure_;
};

// The name of the file system that holds folder `folder` when that file
// system lives in memory only (tmpfs, ramfs), so that a restart of the
// machine empties it; empty otherwise, and when it cannot be told.
std::string MemoryFileSystemOf(const std::string &folder);

// The folder part of `path` ("." for a bare name).
std::string FolderOf(const std::string &path);

// Tests: called with the new file's name once it is written and flushed,
// right before it is renamed over the old one. An empty hook removes it.
void SetBeforeRenameHook(std::function<void(const std::string &temporary)> hook);
