/*
 * Shows the install or uninstall dialog while a worker thread runs the engine. Run hands the
 * object to DialogProc, which stores it with the window and passes later messages to Handle.
 * OnStart moves state_ from ready to running and starts the worker; the worker posts
 * WM_SETUP_PROGRESS, and OnSetupProgress updates the controls and sets finished. The worker fills
 * reason_ and removal_ through pointers without a lock, so the dialog must leave them alone until
 * the end phase arrives, and the object must outlive the thread. Refusing to close while running
 * serves that.
 */
#include "wizard.h"

#include "language.h"
#include "resource.h"
#include "setup_config.h"
#include "text.h"

#include <commctrl.h>

#include <memory>

namespace setup {

namespace {

// The bar follows the clock, not the engine: 5 points per 200 ms take it from 0 to 95 in 19 ticks,
// about 3.8 seconds.
constexpr UINT_PTR kProgressTimer = 100;
constexpr UINT kProgressTickMs = 200;
constexpr int kProgressStep = 5;
constexpr int kProgressCeiling = 95;  // the bar waits here for the end
// The sub text's height once a failure or refusal says why: it then reaches down over the place of
// the hidden progress bar and check box, to above the buttons, so that a reason in any language,
// with the names it gives, fits whole.
constexpr int kReasonTextHeight = 150;
constexpr COLORREF kMagenta = RGB(255, 0, 255);
// A COLORREF holds blue, green and red from high to low byte, so this is a dark red: red 85, no
// green, no blue.
constexpr COLORREF kTitleColour = 0x000055;
constexpr COLORREF kTextColour = RGB(255, 255, 255);

// What the worker thread needs, handed over whole before it starts.
struct WorkerParameters {
    std::wstring sourceFolder;
    HWND dialog = nullptr;
    bool uninstall = false;
    bool branding = false;
    WindowsFlags flags;
    Reason* reason = nullptr;  // the wizard's, written before the end phase is posted
    RemovalBatch* removal = nullptr;  // the wizard's, likewise
};

// The end phase's lParam: 1 success (as before), 0 failed, 2 refused.
LPARAM EndResult(EngineStatus status)
{
    // OnStart passes a literal 0 when no thread could be started, so 0 must keep meaning failed.
    switch (status) {
    case EngineStatus::ok:
        return 1;
    case EngineStatus::refused:
        return 2;
    case EngineStatus::failed:
    default:
        return 0;
    }
}

EngineStatus StatusOfEndResult(LPARAM result)
{
    // Reverses EndResult; an unknown number counts as failed.
    return result == 1 ? EngineStatus::ok : result == 2 ? EngineStatus::refused : EngineStatus::failed;
}

DWORD WINAPI WorkerThreadProc(void* parameter)
{
    // Takes over the block that StartWorker released and frees it on every way out of the thread.
    const std::unique_ptr<WorkerParameters> work(static_cast<WorkerParameters*>(parameter));
    EngineOptions options;
    options.flags = work->flags;
    options.showMessages = true;
    EngineStatus status;
    if (work->uninstall) {
        // Posted rather than sent, so the worker does not wait for the dialog. It goes out before
        // the configuration is read, which lets the window show the work as begun during that step
        // too.
        PostMessageW(work->dialog, WM_SETUP_PROGRESS, kUninstallStarted, 0);
        status = UninstallPackage(ReadUninstallConfig(work->sourceFolder, work->branding, work->flags), options,
                                  work->reason, work->removal);
        // Posted after the engine has returned: from here on the worker leaves reason and removal
        // alone, and the dialog may read them.
        PostMessageW(work->dialog, WM_SETUP_PROGRESS, kUninstallEnded, EndResult(status));
    } else {
        PostMessageW(work->dialog, WM_SETUP_PROGRESS, kInstallStarted, 0);
        status = InstallPackage(work->sourceFolder, ReadSetupConfig(work->sourceFolder, work->branding, work->flags),
                                options, work->reason);
        PostMessageW(work->dialog, WM_SETUP_PROGRESS, kInstallEnded, EndResult(status));
    }
    return status == EngineStatus::ok ? 0 : 1;
}

void Place(HWND control, int x, int y, int width, int height)
{
    // SWP_NOZORDER makes the null second argument ignored, so the controls keep their stacking and
    // tab order.
    SetWindowPos(control, nullptr, x, y, width, height, SWP_NOACTIVATE | SWP_NOZORDER);
}

}  // namespace

void StyleTitleLabel(SkinLabel& title)
{
    title.SetTextColor(kTitleColour).SetFontName(L"Arial", 0).SetFontBold(true).SetTransparent(true);
    // Starts from the font the calls above have set, so the face and weight stay and only the size
    // changes. Width 0 lets Windows choose one that suits the height.
    LOGFONTW font = title.Font();
    font.lfHeight = kTitleLabelHeight;  // positive: the character cell's height, not the letters'
    font.lfWidth = 0;
    title.SetFont(font);
}

InstallWizard::InstallWizard(WizardSettings settings) : settings_(std::move(settings))
{
    icon_ = LoadIconW(settings_.instance, MAKEINTRESOURCEW(IDI_SETUP));
    // An icon from LoadImageW without LR_SHARED belongs to the caller, so the destructor destroys
    // it. The one from LoadIconW is shared and must not be destroyed.
    smallIcon_ = static_cast<HICON>(LoadImageW(settings_.instance, MAKEINTRESOURCEW(IDI_SETUP), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
}

InstallWizard::~InstallWizard()
{
    if (smallIcon_)
        DestroyIcon(smallIcon_);
}

INT_PTR InstallWizard::Run()
{
    return DialogBoxParamW(settings_.instance, MAKEINTRESOURCEW(IDD_WIZARD), nullptr, &InstallWizard::DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK InstallWizard::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<InstallWizard*>(lParam);
        // The pointer and dialog_ must be set before OnInitDialog, whose calls send messages that
        // come back through this procedure.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        self->dialog_ = dialog;
        self->OnInitDialog();
        return TRUE;
    }
    // Messages such as WM_SETFONT arrive before WM_INITDIALOG, when no object is stored yet; they
    // get the default handling.
    auto* self = reinterpret_cast<InstallWizard*>(GetWindowLongPtrW(dialog, DWLP_USER));
    return self ? self->Handle(message, wParam, lParam) : FALSE;
}

INT_PTR InstallWizard::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT reflected = 0;
    if (ReflectToControl(message, wParam, lParam, reflected)) {
        // The return value of a dialog procedure says just whether the message was handled; the
        // actual result travels in DWLP_MSGRESULT. It is set right before returning, since a
        // nested message could overwrite it.
        SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, reflected);
        return TRUE;
    }
    switch (message) {
    case WM_COMMAND:
        return OnCommand(wParam);
    case WM_SETUP_PROGRESS:
        OnSetupProgress(wParam, lParam);
        return TRUE;
    case WM_TIMER:
        // The position is tested before stepping, because PBM_STEPIT starts over from the minimum
        // once it passes the end of the range.
        if (wParam == kProgressTimer &&
            SendDlgItemMessageW(dialog_, IDC_PROGRESS, PBM_GETPOS, 0, 0) < kProgressCeiling)
            SendDlgItemMessageW(dialog_, IDC_PROGRESS, PBM_STEPIT, 0, 0);
        return TRUE;
    case WM_ERASEBKGND:
        if (background_.IsLoaded()) {
            background_.Draw(reinterpret_cast<HDC>(wParam), 0, 0);
            SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, TRUE);
            return TRUE;
        }
        // Without a background bitmap the dialog paints its usual background.
        return FALSE;
    case WM_LBUTTONDOWN: {
        // Dragging anywhere on the body moves the window.
        POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ClientToScreen(dialog_, &point);
        PostMessageW(dialog_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
        return TRUE;
    }
    case WM_PAINT:
        if (IsIconic(dialog_)) {
            PAINTSTRUCT paint{};
            HDC dc = BeginPaint(dialog_, &paint);
            RECT client{};
            GetClientRect(dialog_, &client);
            DrawIcon(dc, (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2,
                     (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2, icon_);
            EndPaint(dialog_, &paint);
            return TRUE;
        }
        return FALSE;
    case WM_QUERYDRAGICON:
        // This message is one of the few whose result a dialog procedure returns directly instead
        // of through DWLP_MSGRESULT.
        return reinterpret_cast<INT_PTR>(icon_);
    case WM_CLOSE:
        // Not while the engine works: ending then would cut an install or uninstall in half.
        if (state_ != State::running)
            EndDialog(dialog_, IDCANCEL);
        return TRUE;
    case WM_QUERYENDSESSION:
        // Likewise the session's end (shut down, log off) waits while the engine works.
        SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, state_ != State::running);
        return TRUE;
    case WM_ENDSESSION:
        // wParam is zero when the session's end was called off; the wizard then stays open.
        if (wParam)
            OnEndSession();
        SetWindowLongPtrW(dialog_, DWLP_MSGRESULT, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

void InstallWizard::OnInitDialog()
{
    SendMessageW(dialog_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(dialog_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_ ? smallIcon_ : icon_));
    // The order counts: LoadSkin loads the background and attaches the buttons, ApplyWindowRegion
    // sizes the window to that background, and LayoutControls then measures the client area and
    // fits the buttons to their bitmaps.
    LoadSkin();
    InitTexts();
    ApplyWindowRegion();
    LayoutControls();
}

void InstallWizard::LoadSkin()
{
    // After a failed load the wizard still works: the message is shown, and ApplyWindowRegion
    // leaves the window's shape and size alone.
    if (background_.Load(settings_.instance, IDB_BACKGROUND))
        backgroundSize_ = background_.GetSize();
    else
        MessageBoxW(dialog_, L"Error loading bitmap", nullptr, MB_OK | MB_ICONEXCLAMATION);

    const HINSTANCE module = settings_.instance;
    closeBox_.Attach(Item(IDC_CLOSE_BOX));
    closeBox_.SetBitmaps(module, IDB_CLOSE_NORMAL, IDB_CLOSE_NORMAL, IDB_CLOSE_HOVER, 0, IDB_CLOSE_DISABLED, 0);
    const struct {
        BmpButton& button;
        int id;
    } pushButtons[] = {{startButton_, IDC_START}, {finishButton_, IDOK}, {cancelButton_, IDCANCEL}};
    for (const auto& push : pushButtons) {
        push.button.Attach(Item(push.id));
        push.button.SetBitmaps(module, IDB_BUTTON_NORMAL, IDB_BUTTON_PRESSED, IDB_BUTTON_HOVER, 0, 0, 0);
    }
    launchBox_.Attach(Item(IDC_LAUNCH));
    launchBox_.SetBitmaps(module, IDB_CHECK_NORMAL, IDB_CHECK_NORMAL, IDB_CHECK_NORMAL, IDB_CHECK_CHECKED, 0, 0);
}

std::wstring InstallWizard::Text(UINT id) const
{
    return LoadLanguageString(settings_.languageDll, id);
}

void InstallWizard::InitTexts()
{
    std::wstring title = ReadProfileText(JoinPath(settings_.sourceFolder, L"setup.ini"),
                                         ProductSection(settings_.branding), L"AppName", L"Duovault");
    // An empty name gets no suffix, so the title does not begin with a dash.
    if (!title.empty())
        title += settings_.uninstall ? L" - Uninstallation Wizard" : L" - Installation Wizard";
    SetWindowTextW(dialog_, title.c_str());

    title_.Attach(Item(IDC_TITLE));
    StyleTitleLabel(title_);
    title_.SetText(title);

    // The launch box gets no text when uninstalling, because it is shown only after a successful
    // install.
    if (settings_.uninstall) {
        SetWindowTextW(Item(IDC_START), Text(IDS_REMOVE).c_str());
    } else {
        SetWindowTextW(Item(IDC_START), Text(IDS_INSTALL).c_str());
        SetWindowTextW(Item(IDC_LAUNCH), Text(IDS_LAUNCH_NOW).c_str());
    }
    SetWindowTextW(Item(IDOK), Text(IDS_FINISH).c_str());
    SetWindowTextW(Item(IDCANCEL), Text(IDS_CANCEL).c_str());

    mainText_.Attach(Item(IDC_MAIN_TEXT));
    mainText_.SetTextColor(kTextColour).SetFontName(L"Arial", 0).SetFontSize(10).SetFontBold(true).SetTransparent(true);
    subText_.Attach(Item(IDC_SUB_TEXT));
    subText_.SetTextColor(kTextColour).SetFontName(L"Arial", 0).SetFontSize(9).SetFontBold(true).SetTransparent(true);
    mainText_.SetText(Text(settings_.uninstall ? IDS_READY_UNINSTALL_MAIN : IDS_READY_INSTALL_MAIN));
    subText_.SetText(Text(settings_.uninstall ? IDS_READY_UNINSTALL_SUB : IDS_READY_INSTALL_SUB));
}

void InstallWizard::ApplyWindowRegion()
{
    if (!background_.IsLoaded())
        return;
    // Windows owns the region after this call, so it is not deleted here.
    SetWindowRgn(dialog_, background_.CreateRegion(kMagenta), TRUE);
    const int width = backgroundSize_.cx;
    const int height = backgroundSize_.cy;
    // Centres the window on the primary screen: 1920 pixels across and a bitmap 600 wide give x =
    // 960 - 300 = 660.
    SetWindowPos(dialog_, nullptr, GetSystemMetrics(SM_CXSCREEN) / 2 - width / 2,
                 GetSystemMetrics(SM_CYSCREEN) / 2 - height / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void InstallWizard::LayoutControls()
{
    RECT client{};
    GetClientRect(dialog_, &client);
    const int w = client.right;
    // Start and finish share one place, as the end phase hides the first and shows the second. In
    // a client area 600 wide they stand at x = 328 and cancel at 467.
    startButton_.MoveToBitmapSize(w - 272, 380);
    finishButton_.MoveToBitmapSize(w - 272, 380);
    cancelButton_.MoveToBitmapSize(w - 133, 380);
    closeBox_.MoveToBitmapSize(w - 32, 11);
    Place(Item(IDC_TITLE), 14, 7, w - 60, kTitleLabelHeight);
    Place(Item(IDC_MAIN_TEXT), 35, 55, w - 70, 35);
    Place(Item(IDC_SUB_TEXT), 200, 170, w - 230, 60);
    // The progress bar and the launch box share the row at 235, so the bar is hidden before the
    // box appears. The sub text above ends at 170 + 60 = 230.
    Place(Item(IDC_PROGRESS), 205, 235, w - 245, 30);
    launchBox_.MoveToBitmapSize(200, 235);
    ShowWindow(Item(IDOK), SW_HIDE);
    ShowWindow(Item(IDC_LAUNCH), SW_HIDE);
    ShowWindow(Item(IDC_PROGRESS), SW_HIDE);
}

bool InstallWizard::OnCommand(WPARAM wParam)
{
    if (HIWORD(wParam) != BN_CLICKED)
        return false;
    switch (LOWORD(wParam)) {
    case IDC_START:
        OnStart();
        return true;
    case IDOK:
        // Enter can produce IDOK while the finish button is still hidden; it is swallowed until
        // the work has ended.
        if (state_ == State::finished)
            OnOK();
        return true;
    case IDCANCEL:
        if (state_ != State::running)
            EndDialog(dialog_, IDCANCEL);
        return true;
    case IDC_CLOSE_BOX:
        // Goes the way of the system's own close command, so the check in WM_CLOSE applies here
        // too.
        SendMessageW(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    default:
        return false;
    }
}

void InstallWizard::OnStart()
{
    if (state_ != State::ready)
        return;
    // Set before the thread exists, so there is no moment at which the worker runs and the window
    // may still close. It also makes a second start request do nothing.
    state_ = State::running;
    if (!StartWorker()) {
        reason_ = Reason(ReasonKind::notStarted, settings_.uninstall ? L"setup delpkg" : L"setup");
        // With no worker to post the end phase, it is entered directly; reason_ must be filled
        // first because it is shown there.
        OnSetupProgress(settings_.uninstall ? kUninstallEnded : kInstallEnded, 0);
    }
}

bool InstallWizard::StartWorker()
{
    auto work = std::make_unique<WorkerParameters>();
    work->sourceFolder = settings_.sourceFolder;
    work->dialog = dialog_;
    work->uninstall = settings_.uninstall;
    work->branding = settings_.branding;
    work->flags = settings_.flags;
    work->reason = &reason_;
    work->removal = &removal_;
    // The block stays with the unique_ptr until the thread exists, so a failed start frees it. The
    // later release does not touch the block, which a quick thread may have freed by then.
    HANDLE thread = CreateThread(nullptr, 0, &WorkerThreadProc, work.get(), 0, nullptr);
    if (!thread)
        return false;
    work.release();  // the thread owns it now
    // Closing the handle does not stop the thread; its end is learned from the posted message.
    CloseHandle(thread);
    return true;
}

void InstallWizard::OnSetupProgress(WPARAM phase, LPARAM result)
{
    const HWND progress = Item(IDC_PROGRESS);
    switch (phase) {
    case kInstallStarted:
    case kUninstallStarted: {
        const bool uninstall = phase == kUninstallStarted;
        SendMessageW(progress, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        SendMessageW(progress, PBM_SETSTEP, kProgressStep, 0);
        SendMessageW(progress, PBM_SETPOS, 0, 0);
        ShowWindow(progress, SW_SHOW);
        // Disabling the buttons does not replace the state_ checks, since Alt+F4 or the system can
        // still ask the window to close.
        EnableWindow(Item(IDC_START), FALSE);
        EnableWindow(Item(IDCANCEL), FALSE);
        EnableWindow(Item(IDC_CLOSE_BOX), FALSE);
        mainText_.SetText(Text(uninstall ? IDS_UNINSTALLING_MAIN : IDS_INSTALLING_MAIN));
        subText_.SetText(Text(uninstall ? IDS_UNINSTALLING_SUB : IDS_INSTALLING_SUB));
        SetTimer(dialog_, kProgressTimer, kProgressTickMs, nullptr);
        break;
    }
    case kInstallEnded:
    case kUninstallEnded: {
        const bool uninstall = phase == kUninstallEnded;
        status_ = StatusOfEndResult(result);
        const bool ok = status_ == EngineStatus::ok;
        state_ = State::finished;
        KillTimer(dialog_, kProgressTimer);
        SendMessageW(progress, PBM_SETPOS, 100, 0);
        if (!uninstall && ok) {
            // Set for a successful install alone; OnOK reads the launch box only then.
            finished_ = true;
            ShowWindow(progress, SW_HIDE);
            ShowWindow(Item(IDC_LAUNCH), SW_SHOW);
            launchBox_.SetCheck(1);
            mainText_.SetText(Text(IDS_INSTALL_DONE_MAIN));
        } else if (!ok) {
            ShowWindow(progress, SW_HIDE);
            RECT client{};
            GetClientRect(dialog_, &client);
            // The taller text runs from 170 to 320, across the row at 235 and still clear of the
            // buttons at 380.
            Place(Item(IDC_SUB_TEXT), 200, 170, client.right - 230, kReasonTextHeight);
            mainText_.SetText(Text(uninstall ? IDS_UNINSTALL_FAILED_MAIN : IDS_INSTALL_FAILED_MAIN));
        } else {
            mainText_.SetText(Text(IDS_UNINSTALL_DONE_MAIN));
        }
        // A refusal or failure says why (which name, path or folder, and what is wrong with it).
        subText_.SetText(!ok && reason_ ? ReasonText(settings_.languageDll, reason_, true) + L"\r\n" + Text(IDS_FINISHED_SUB)
                                        : Text(IDS_FINISHED_SUB));
        ShowWindow(Item(IDC_START), SW_HIDE);
        EnableWindow(Item(IDCANCEL), FALSE);
        EnableWindow(Item(IDC_CLOSE_BOX), TRUE);
        ShowWindow(Item(IDOK), SW_SHOW);
        // Enter now presses finish. The focus moves as well, because the start button that may
        // have held it is hidden.
        SendMessageW(dialog_, DM_SETDEFID, IDOK, 0);
        SetFocus(Item(IDOK));
        break;
    }
    default:
        break;
    }
}

// Clearing removal_ after a successful start leaves nothing behind that could start the same batch
// twice; after a failed start it is kept.
void InstallWizard::OnEndSession()
{
    switch (state_) {
    case State::ready:
        EndDialog(dialog_, IDCANCEL);
        break;
    case State::finished:
        // The process may be ended as soon as this returns: the removal batch starts now (and
        // should the session's end stop it too, its RunOnce value starts it at the next start).
        // The main program is not started: the session it would run in is ending.
        if (StartRemovalBatch(removal_))
            removal_ = RemovalBatch();
        EndDialog(dialog_, IDOK);
        break;
    case State::running:  // answered "not now" (WM_QUERYENDSESSION); a forced end is a kill
        break;
    }
}

void InstallWizard::OnOK()
{
    // After an uninstall or a failure, launch_ keeps the value it had.
    if (finished_)
        launch_ = launchBox_.GetCheck() != 0;
    EndDialog(dialog_, IDOK);
}

}  // namespace setup
