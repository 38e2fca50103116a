// setup.ini: the product settings of the package, and the install folder they lead to.
#pragma once

#include "windows_env.h"

#include <string>

namespace setup {

// The longest text setup.ini gives (longer values are cut) and the longest path an install writes.
constexpr std::size_t kMaxSetupText = 259;
constexpr std::size_t kMaxPathLength = 259;

struct SetupConfig {
    std::wstring installFolder;  // empty when APPFolderName is empty
    std::wstring appFileName;
    std::wstring appName;
    std::wstring companyName;
    std::wstring appFolderName;
    std::wstring version;
    bool launchInSilentMode = false;
    bool deleteAppFolder = false;
};

// "Customized_Setting", or "FASTSPINDLE_Customized_Setting" for the branded edition.
const wchar_t* ProductSection(bool branding);

// A text key of a profile file; the default applies only when the key is missing.
std::wstring ReadProfileText(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                             const wchar_t* fallback);

SetupConfig ReadSetupConfig(const std::wstring& sourceFolder, bool branding, const WindowsFlags& flags);

// "Program Files", "Program Files (x86)", "Programme" or "Archivos de programa".
std::wstring ProgramFilesName(const WindowsFlags& flags);
// <root of the Windows drive><Program Files name>\<folder name>; empty for an empty name.
std::wstring InstallFolderFor(const std::wstring& windowsDirectory, const std::wstring& appFolderName,
                              const WindowsFlags& flags);

// One plain file or folder name: not empty, no path separators, no "..", quotes, "%", "&", "^",
// ";", wildcards, drive colons or control characters, and no trailing dot or space. Names from setup.ini
// must pass before they become part of a path, a registry key or the uninstall batch file.
bool IsPlainName(const std::wstring& name);

// The names from setup.ini that become paths are all plain.
bool HasPlainNames(const SetupConfig& config);

// A name Windows keeps for a device in every folder (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1 to
// COM9 and COM¹ to COM³, LPT1 to LPT9 and LPT¹ to LPT³), also with an extension ("NUL.txt").
// Compared without regard to case.
bool IsReservedDeviceName(const std::wstring& name);

}  // namespace setup
