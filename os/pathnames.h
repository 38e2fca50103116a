// Small helpers over path names and the file system's view of them, shared
// by the OS layer's readers of /proc, /sys and /dev.
#pragma once

#include <cstring>
#include <string>

#include <sys/stat.h>

namespace ospath {

inline bool StartsWith(const std::string &s, const char *prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Whether `path` names anything (a link is followed).
inline bool Exists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The last component of `path`.
inline std::string BaseName(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace ospath
