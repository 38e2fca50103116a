/*
 * Splits a full command line into arguments and sorts them into flags and stored copies. An
 * unknown argument sets no flag, but is stored and counted like the others.
 */
#include "command_line.h"

#include "text.h"

#include <shellapi.h>

namespace setup {

namespace {
constexpr std::size_t kParameterSlotLength = 259;
}

SetupCommandLine ParseSetupCommandLine(const std::vector<std::wstring>& arguments)
{
    SetupCommandLine result;
    for (const std::wstring& argument : arguments) {
        const bool isSwitch = !argument.empty() && (argument[0] == L'-' || argument[0] == L'/');
        const std::wstring parameter = isSwitch ? argument.substr(1) : argument;

        if (EqualsNoCase(parameter, L"delpkg"))
            result.uninstall = true;
        else if (EqualsNoCase(parameter, L"SilentDel"))
            result.silentUninstall = true;
        else if (EqualsNoCase(parameter, L"s"))
            result.silent = true;

        // Only the storing stops when the slots are full; the count goes on, so it can exceed the
        // number of slots. "/s" is stored as "-s".
        if (result.parameterCount < static_cast<int>(result.parameters.size())) {
            const std::wstring copy = isSwitch ? L"-" + parameter : parameter;
            result.parameters[result.parameterCount] = copy.substr(0, kParameterSlotLength);
        }
        ++result.parameterCount;
    }
    return result;
}

std::vector<std::wstring> SplitCommandLine(const wchar_t* commandLine)
{
    std::vector<std::wstring> arguments;
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(commandLine, &count);
    if (!list)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.emplace_back(list[i]);
    // The list and its strings are one block, freed after the copies are made.
    LocalFree(list);
    return arguments;
}

}  // namespace setup
