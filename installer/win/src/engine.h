// The install and uninstall engine: the install folder and its files, the registry entries,
// the shortcuts, the service installer DmonSetup.exe, and the batch file that removes the
// install folder after an uninstall. Every operation returns a status; nothing is reported
// as done that was not done.
#pragma once

#include "setup_config.h"
#include "windows_env.h"

#include <windows.h>

#include <string>
#include <vector>

namespace setup {

enum class EngineStatus {
    ok,
    refused,  // setup.ini names a folder, program or product that is not one plain name, or an
              // install folder or Start-menu subfolder that is not this product's (folder_claims.h)
    failed,   // a step did not do what it should; the rest went on where it could
};

struct EngineOptions {
    WindowsFlags flags;
    bool showMessages = true;  // false for a silent install: nobody is there to press OK
};

extern const wchar_t kRuntimeDllName[];
extern const wchar_t* const kLanguageDllNames[7];
extern const wchar_t kServiceInstallerName[];
extern const wchar_t kUninstallBatchName[];
// The main program's own files in its folder: its event log, its date-time stamp and the journal
// of disk sectors it has still to put back.
extern const wchar_t* const kMainProgramFileNames[3];

// What an install puts into <install folder>\Uninstall: setup.exe, setup.ini, the language DLLs.
std::vector<std::wstring> UninstallerFileNames();
// What an install may put into the install folder itself: the main program, its run-time DLL, the
// branded edition's bitmaps and the service installer.
std::vector<std::wstring> ProgramFileNames(const SetupConfig& config);

// SOFTWARE\Microsoft\Windows\CurrentVersion, below Wow6432Node on 64-bit Windows.
std::wstring RegistryBaseKey(const WindowsFlags& flags);
// "<install folder>\Uninstall\setup.exe" delpkg
std::wstring UninstallCommand(const std::wstring& installFolder);
// "<main program>" min
std::wstring RunCommand(const std::wstring& mainProgram);

// The batch file that waits for the uninstaller to end, then deletes the uninstaller's files by
// name and removes the Uninstall folder and the install folder where they are left empty.
std::wstring UninstallBatchText(const std::wstring& installFolder, const std::wstring& batchPath);

// The folder above the source folder when the source folder is an "Uninstall" folder; else empty.
std::wstring UninstallerParentFolder(const std::wstring& sourceFolder);
// The folder an uninstall works on: the folder the running uninstaller was installed into when it
// runs from <folder>\Uninstall (and that folder has the form an install gives it), else the folder
// computed from setup.ini. Empty when the uninstaller's folder does not have that form.
std::wstring InstallFolderForUninstall(const std::wstring& sourceFolder, const SetupConfig& config,
                                       const std::wstring& windowsDirectory);
// setup.ini beside the uninstaller, with the install folder an uninstall works on.
SetupConfig ReadUninstallConfig(const std::wstring& sourceFolder, bool branding, const WindowsFlags& flags);

HANDLE RunProgram(const std::wstring& program, const std::wstring& arguments, bool show);
// Asks a running main program (a top-level window of class "QWidget" titled appName) to close,
// and waits a bounded time for it to go. True when none runs any more.
bool CloseRunningMainProgram(const std::wstring& appName);

EngineStatus CopyFilesAndRegister(const std::wstring& sourceFolder, const SetupConfig& config,
                                  const EngineOptions& options);
EngineStatus DeleteFilesAndUnregister(const SetupConfig& config, const EngineOptions& options);

EngineStatus InstallPackage(const std::wstring& sourceFolder, const SetupConfig& config, const EngineOptions& options);
EngineStatus UninstallPackage(const SetupConfig& config, const EngineOptions& options);
// Reads setup.ini, installs without any window, starts the main program when setup.ini asks for it.
EngineStatus SilentInstall(const std::wstring& sourceFolder, bool branding, const WindowsFlags& flags);
// Starts the installed main program (setup.ini is read again when config is null). The instance
// mutex is released first: the main program refuses to start while it exists.
HANDLE LaunchApplication(const std::wstring& sourceFolder, const SetupConfig* config, bool branding,
                         const WindowsFlags& flags);

}  // namespace setup
