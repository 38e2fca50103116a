// The installer's one window: a frameless one-page wizard cut out of its background picture.
// Install (or Remove) runs the engine on a worker thread that reports its phases back with
// WM_SETUP_PROGRESS (wParam the phase; lParam 0 with a start, and with an end 1 for success,
// 0 for a failure, 2 for a refusal; the sub text then shows the reason); Finish or the close box
// ends the wizard. The end of the session (shut down, log off) counts as Cancel before Install or
// Remove, is put off while the engine works, and counts as Finish on the last page (without
// starting the main program): an uninstall's removal batch then starts at once.
#pragma once

#include "engine.h"
#include "skin.h"
#include "windows_env.h"

#include <windows.h>

#include <string>

namespace setup {

constexpr UINT WM_SETUP_PROGRESS = WM_USER + 100;
enum SetupPhase : WPARAM {
    kInstallStarted = 1,
    kInstallEnded = 2,
    kUninstallStarted = 4,
    kUninstallEnded = 5,
};

// The title label's height, and its look: dark red bold Arial whose cell, descenders included,
// is that height; a title too long for the label ends with "..." (the label's style).
constexpr int kTitleLabelHeight = 15;
void StyleTitleLabel(SkinLabel& title);

struct WizardSettings {
    HINSTANCE instance = nullptr;
    HMODULE languageDll = nullptr;  // every text of the wizard comes from it
    std::wstring sourceFolder;
    bool uninstall = false;
    bool branding = false;
    WindowsFlags flags;
};

class InstallWizard {
public:
    explicit InstallWizard(WizardSettings settings);
    ~InstallWizard();
    InstallWizard(const InstallWizard&) = delete;
    InstallWizard& operator=(const InstallWizard&) = delete;

    // Runs the wizard modally: IDOK when ended by Finish, IDCANCEL otherwise.
    INT_PTR Run();
    // The user left the launch box ticked when Finish ended a successful install.
    bool LaunchRequested() const { return launch_; }
    // How the last install or uninstall ended (ok when none ran), and why when not ok.
    EngineStatus LastStatus() const { return status_; }
    const Reason& LastReason() const { return reason_; }
    // The removal batch file an uninstall left to start once the uninstaller ends (empty when none,
    // or when the end of the session has started it).
    const RemovalBatch& PendingRemoval() const { return removal_; }

private:
    enum class State { ready, running, finished };

    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void OnInitDialog();
    void LoadSkin();
    void InitTexts();
    void ApplyWindowRegion();
    void LayoutControls();
    bool OnCommand(WPARAM wParam);
    void OnStart();
    bool StartWorker();
    void OnSetupProgress(WPARAM phase, LPARAM result);
    void OnOK();
    void OnEndSession();
    std::wstring Text(UINT id) const;
    HWND Item(int id) const { return GetDlgItem(dialog_, id); }

    WizardSettings settings_;
    HWND dialog_ = nullptr;
    HICON icon_ = nullptr;
    HICON smallIcon_ = nullptr;
    SkinBitmap background_;
    SIZE backgroundSize_{0, 0};
    BmpButton startButton_, finishButton_, cancelButton_, closeBox_, launchBox_;
    SkinLabel title_, mainText_, subText_;
    State state_ = State::ready;
    bool finished_ = false;  // an install ended successfully
    bool launch_ = false;
    EngineStatus status_ = EngineStatus::ok;
    // Written by the worker before it posts its end phase, read on that phase.
    Reason reason_;
    RemovalBatch removal_;
};

}  // namespace setup
