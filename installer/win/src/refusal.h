// Why setup refuses an install or an uninstall before it writes anything: what is wrong, and
// with which name, path or folder. The wizard and the silent install's error stream say it in
// the words of the language DLL (one string per reason, resource.h).
#pragma once

#include <string>

namespace setup {

enum class RefusalReason {
    none,
    notPlainName,     // empty, or a path, wildcards, quotes, "%", "&", "^", control characters ...
    reservedName,     // a device name (CON, NUL, COM1 ...) or the name of one of Windows' own folders
    productFileName,  // a name that one of the product's other files or folders has
    pathTooLong,      // a path of the install longer than Windows takes (259 characters)
    notOurs,          // a file, link, folder or registry entry in the way that no install of ours made
    noInstallRecord,  // an uninstall without the install's record of what it wrote
};

struct Refusal {
    RefusalReason reason = RefusalReason::none;
    std::wstring subject;  // the name, path or registry key concerned

    explicit operator bool() const { return reason != RefusalReason::none; }
};

}  // namespace setup
