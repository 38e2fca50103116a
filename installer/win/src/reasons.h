// Why setup did not install or uninstall as asked: what is wrong, and with which name, path,
// folder or registry entry. A refusal comes before the first write: nothing was written. A failure
// comes after it: an install has undone what it wrote, an uninstall keeps in its record what it
// could not remove. The wizard and the error stream say it in the words of the language DLL (one
// string per kind, resource.h).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace setup {

enum class ReasonKind {
    none,
    // Refusals.
    notPlainName,     // empty, or a path, wildcards, quotes, "%", "&", "^", ";", control characters ...
    reservedName,     // a device name (CON, NUL, COM1, COM¹, CONIN$ ...) or the name of one of Windows' own folders
    productFileName,  // a name that one of the product's other files or folders has
    pathTooLong,      // a path of the install longer than Windows takes (259 characters)
    notOurs,          // a file, link, folder or registry entry in the way that no install of ours made
    noInstallRecord,  // an uninstall without the install's record of what it wrote
    notInCodePage,    // a name this Windows' ANSI code page cannot hold unchanged (shortcuts keep it in that code page)
    linkedFolder,     // a folder of the install that is a symbolic link or junction to another place
    damagedRecord,    // the install's record is cut or changed: its check does not hold
    alreadyRunning,   // another copy of setup or the main program holds the "Duovault" mutex
    // Failures.
    cannotRead,   // a file of the package cannot be read
    cannotWrite,  // a file, folder, shortcut or registry value could not be written
    notRemoved,   // a file, shortcut or registry entry of ours could not be removed (in use, ...)
    notStarted,   // a program could not be started (the service installer, the main program ...)
    removalRefused,  // a link of ours that Windows refuses to delete (access denied): left for the user
};

struct Reason {
    Reason() = default;
    Reason(ReasonKind kind, std::wstring subject, std::vector<std::wstring> more = {})
        : kind(kind), subject(std::move(subject)), more(std::move(more))
    {
    }

    ReasonKind kind = ReasonKind::none;
    std::wstring subject;             // the name, path or registry key concerned
    std::vector<std::wstring> more;   // further subjects of the same kind (what else was not removed)

    explicit operator bool() const { return kind != ReasonKind::none; }
};

}  // namespace setup
