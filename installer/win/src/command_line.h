// The installer's command line: "delpkg" (uninstall wizard), "s" (silent install),
// "SilentDel" (accepted, no effect); each also as a switch with a leading "-" or "/".
#pragma once

#include <array>
#include <string>
#include <vector>

namespace setup {

struct SetupCommandLine {
    bool uninstall = false;
    bool silentUninstall = false;
    bool silent = false;
    std::array<std::wstring, 4> parameters;  // the first four, switches prefixed "-"
    int parameterCount = 0;                  // every parameter seen
};

SetupCommandLine ParseSetupCommandLine(const std::vector<std::wstring>& arguments);

// The arguments of a full command line, without the program name.
std::vector<std::wstring> SplitCommandLine(const wchar_t* commandLine);

}  // namespace setup
