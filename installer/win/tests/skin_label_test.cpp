// SkinLabel drawn under Wine: each member is checked by the pixels the label paints.
#include "skin.h"

#include "test_support.h"
#include "wizard.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace setup {
namespace {

using test::AsPixel;
using test::DibCanvas;

// Pixels are 0xRRGGBB, while RGB() and GetSysColor give a COLORREF with red in the low byte:
// RGB(255, 0, 10) is 0x0A00FF as a COLORREF and 0xFF000A as a pixel. White and black read the same
// both ways; system colours go through AsPixel.
constexpr DWORD kWhite = 0xFFFFFF;
constexpr DWORD kBlack = 0x000000;

// The box around the pixels of one colour; empty (right <= left) when there are none.
struct Box {
    // left and top start above any coordinate used here, so the first matching pixel replaces
    // them. right and bottom are one past the last pixel.
    int left = 1 << 20, top = 1 << 20, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

Box BoxOf(const std::vector<DWORD>& pixels, int width, DWORD colour)
{
    Box box;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != colour)
            continue;
        // With a width of 200, index 1250 is column 50 of row 6, which gives right 51 and bottom
        // 7.
        const int x = static_cast<int>(i) % width, y = static_cast<int>(i) / width;
        box.left = std::min(box.left, x);
        box.top = std::min(box.top, y);
        box.right = std::max(box.right, x + 1);
        box.bottom = std::max(box.bottom, y + 1);
    }
    return box;
}

// A parent window that records the WM_NOTIFY codes its children send.
std::vector<UINT> g_notifications;
// The NMHDR belongs to the sender and is good only during the call, so just its code is kept.
LRESULT CALLBACK RecordingParent(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY)
        g_notifications.push_back(reinterpret_cast<const NMHDR*>(lParam)->code);
    return DefWindowProcW(window, message, wParam, lParam);
}

// Gives each test a fresh parent window and an empty notification list. A test's SkinLabel is a
// local, so it is destroyed before TearDown destroys the parent, and the STATIC children still
// there go with the parent.
class Labels : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_notifications.clear();
        parent = test::MakeParentWindow(L"DuovaultLabelParent", RecordingParent, 400, 300);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override { DestroyWindow(parent); }

    // A label of the given size, black text on white in a sharp (not smoothed) Arial of that height.
    void Make(SkinLabel& label, const wchar_t* text, int width, int height, DWORD style = SS_LEFT, int fontHeight = 20)
    {
        HWND window = CreateWindowW(L"STATIC", text, WS_CHILD | WS_VISIBLE | style, 0, 0, width, height, parent,
                                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(77)), GetModuleHandleW(nullptr),
                                    nullptr);
        ASSERT_TRUE(label.Attach(window));
        LOGFONTW font{};
        // A negative height asks for the letters' height rather than the cell's. Without smoothing
        // every text pixel has exactly the text colour, which the counts and boxes below depend
        // on.
        font.lfHeight = -fontHeight;
        font.lfWeight = FW_NORMAL;
        font.lfQuality = NONANTIALIASED_QUALITY;
        lstrcpyW(font.lfFaceName, L"Arial");
        label.SetFont(font).SetTextColor(RGB(0, 0, 0)).SetBkColor(RGB(255, 255, 255));
    }
    // What the label paints, at its client size, over a green ground.
    static std::vector<DWORD> Render(const SkinLabel& label)
    {
        // The client rectangle, not the window's, sets the canvas size, so a border would make the
        // pixel rows shorter.
        RECT client{};
        GetClientRect(label.Handle(), &client);
        DibCanvas canvas(client.right, client.bottom);
        HBRUSH ground = CreateSolidBrush(RGB(0, 255, 0));
        FillRect(canvas.dc(), &client, ground);
        DeleteObject(ground);
        // WM_PRINTCLIENT makes the label paint into the canvas at once, so the result does not
        // depend on what the screen shows. Pixels it leaves alone stay green.
        SendMessageW(label.Handle(), WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), PRF_CLIENT);
        return canvas.Pixels();
    }
    static int Count(const std::vector<DWORD>& pixels, DWORD colour)
    {
        return static_cast<int>(std::count(pixels.begin(), pixels.end(), colour));
    }
    HWND parent = nullptr;
};

TEST_F(Labels, AGradientRunsFromTheStartColourAtTheLeftToTheEndColourAtTheRight)
{
    for (const int width : {300, 40}) {  // a hundred bands, and one band per column
        SkinLabel label;
        Make(label, L"", width, 10);
        label.SetBkColor(RGB(255, 0, 10), RGB(0, 0, 210), true);
        const std::vector<DWORD> pixels = Render(label);
        EXPECT_EQ(pixels[0], 0xFF000A) << width;
        EXPECT_EQ(pixels[width - 1], 0x0000D2) << width;
        EXPECT_EQ(pixels[9 * width + width - 1], 0x0000D2) << width;
        for (int x = 1; x < width; ++x) {
            EXPECT_LE(pixels[x] >> 16, pixels[x - 1] >> 16) << "red falls, at " << x;
            EXPECT_GE(pixels[x] & 0xFF, pixels[x - 1] & 0xFF) << "blue rises, at " << x;
        }
        // Colours change in one direction across the row, so equal ones are neighbours and unique
        // leaves one per band: 300 columns give 100 colours at three columns each, 40 columns give
        // 40.
        std::vector<DWORD> row(pixels.begin(), pixels.begin() + width);
        row.erase(std::unique(row.begin(), row.end()), row.end());
        EXPECT_EQ(row.size(), static_cast<std::size_t>(std::min(width, 100))) << "one colour per band";
    }
}

TEST_F(Labels, WithoutAGradientTheBackgroundIsOneColourAndATransparentLabelHasNone)
{
    SkinLabel label;
    Make(label, L"", 50, 10);
    label.SetBkColor(RGB(10, 20, 30), RGB(200, 200, 200), false);
    EXPECT_EQ(Count(Render(label), 0x0A141E), 500);
    label.SetTransparent(true);
    EXPECT_EQ(Count(Render(label), 0x00FF00), 500) << "the ground shows through";
}

TEST_F(Labels, AnUnderlineIsARowAcrossTheText)
{
    SkinLabel label;
    Make(label, L"mmmmmm", 200, 40);
    const std::vector<DWORD> plain = Render(label);
    const Box text = BoxOf(plain, 200, kBlack);
    ASSERT_GT(text.width(), 20);
    label.SetFontUnderline(true);
    const std::vector<DWORD> underlined = Render(label);
    int rows = 0;
    // The letter m has no part below the baseline, so text.bottom is the first row free of ink and
    // any black from there down is the underline. One pixel of slack is allowed in its length.
    for (int y = text.bottom; y < 40; ++y) {
        int across = 0;
        for (int x = text.left; x < text.right; ++x)
            across += underlined[y * 200 + x] == kBlack;
        rows += across >= text.width() - 1;
    }
    EXPECT_GE(rows, 1) << "a black row below the letters, as wide as they are";
    EXPECT_LT(Count(plain, kBlack), Count(underlined, kBlack));
}

TEST_F(Labels, ItalicLettersLeanRight)
{
    SkinLabel label;
    Make(label, L"llll", 100, 40, SS_LEFT, 30);
    const auto leftmostIn = [](const std::vector<DWORD>& pixels, int row) {
        for (int x = 0; x < 100; ++x)
            if (pixels[row * 100 + x] == kBlack)
                return x;
        return -1;
    };
    const std::vector<DWORD> upright = Render(label);
    const Box box = BoxOf(upright, 100, kBlack);
    // Rows one in from each end of the stem are compared, since bottom is one past the last. An
    // upright l starts in the same column in both; a slanted one must start more than two columns
    // further right near the top.
    EXPECT_EQ(leftmostIn(upright, box.top + 1), leftmostIn(upright, box.bottom - 2));
    label.SetFontItalic(true);
    const std::vector<DWORD> italic = Render(label);
    const Box leaning = BoxOf(italic, 100, kBlack);
    EXPECT_GT(leftmostIn(italic, leaning.top + 1), leftmostIn(italic, leaning.bottom - 2) + 2);
}

TEST_F(Labels, ARotatedTextStandsUpCentredOnTheLabel)
{
    SkinLabel label;
    Make(label, L"WWWWWW", 80, 240, SS_LEFT, 24);
    const Box flat = BoxOf(Render(label), 80, kBlack);
    EXPECT_GT(flat.width(), flat.height());
    label.SetRotationAngle(90, true);
    // LOGFONT counts angles in tenths of a degree, so 90 degrees is 900.
    EXPECT_EQ(label.Font().lfEscapement, 900);
    EXPECT_EQ(label.Font().lfOrientation, 900);
    const Box standing = BoxOf(Render(label), 80, kBlack);
    EXPECT_GT(standing.height(), 2 * standing.width());
    // The label is 80 by 240, so its centre is at 40, 120. Turned 90 degrees anticlockwise, the
    // text runs upwards and the letters' tops point left, which puts the baseline at the right
    // edge of the ink.
    EXPECT_NEAR((standing.top + standing.bottom) / 2, 120, 3) << "centred along the text";
    EXPECT_LE(standing.right, 40 + 3) << "the baseline runs through the centre; the letters rise to its left";
    EXPECT_GE(standing.right, 40 - 3);
}

TEST_F(Labels, FlashingTextHidesInItsOffPhaseAtEveryTick)
{
    SkinLabel label;
    Make(label, L"Alert", 100, 30);
    label.FlashText(true);
    const int visible = Count(Render(label), kBlack);
    ASSERT_GT(visible, 0);
    // The tick is sent by hand. Real WM_TIMER messages arrive only through a message loop, which
    // the test does not run, so the phase changes exactly when it is told to.
    SendMessageW(label.Handle(), WM_TIMER, SkinLabel::kFlashTimer, 0);
    EXPECT_EQ(Count(Render(label), kBlack), 0);
    EXPECT_EQ(Count(Render(label), kWhite), 3000) << "drawn in the background colour";
    SendMessageW(label.Handle(), WM_TIMER, SkinLabel::kFlashTimer, 0);
    EXPECT_EQ(Count(Render(label), kBlack), visible);
    // This third tick puts the text in its off phase, so that stopping has something to restore.
    SendMessageW(label.Handle(), WM_TIMER, SkinLabel::kFlashTimer, 0);
    label.FlashText(false);
    EXPECT_EQ(Count(Render(label), kBlack), visible) << "stopping shows the text again";
    EXPECT_FALSE(KillTimer(label.Handle(), SkinLabel::kFlashTimer)) << "the timer is stopped";
    SendMessageW(label.Handle(), WM_TIMER, SkinLabel::kFlashTimer, 0);
    EXPECT_EQ(Count(Render(label), kBlack), visible) << "a late tick changes nothing";
}

TEST_F(Labels, AFlashingBackgroundTurnsButtonFaceInItsOffPhase)
{
    SkinLabel label;
    Make(label, L"", 40, 10);
    label.SetBkColor(RGB(200, 0, 0)).FlashBackground(true);
    // KillTimer succeeds only for a timer that exists, so it doubles as the check. The timer is
    // gone afterwards, and the ticks below are sent by hand.
    EXPECT_TRUE(KillTimer(label.Handle(), SkinLabel::kFlashTimer)) << "the timer runs";
    EXPECT_EQ(Count(Render(label), 0xC80000), 400);
    SendMessageW(label.Handle(), WM_TIMER, SkinLabel::kFlashTimer, 0);
    EXPECT_EQ(Count(Render(label), AsPixel(GetSysColor(COLOR_BTNFACE))), 400);
    SendMessageW(label.Handle(), WM_TIMER, SkinLabel::kFlashTimer, 0);
    EXPECT_EQ(Count(Render(label), 0xC80000), 400);
}

TEST_F(Labels, ALinkIsDrawnInItsColourShowsItsCursorAndNotifiesItsParent)
{
    SkinLabel label;
    Make(label, L"www.duovault.example", 200, 30);
    const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
    label.SetTextColor(RGB(0, 0, 255)).SetLink(true, true).SetLinkCursor(hand);
    const std::vector<DWORD> pixels = Render(label);
    EXPECT_GT(Count(pixels, 0x0000FF), 0);
    EXPECT_EQ(Count(pixels, kBlack), 0);
    // A STATIC without SS_NOTIFY answers hit tests as transparent, so the mouse would go to the
    // parent.
    EXPECT_NE(GetWindowLongPtrW(label.Handle(), GWL_STYLE) & SS_NOTIFY, 0) << "a link sees the mouse";

    // The arrow is set first so that the hand can only come from the message below.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_TRUE(SendMessageW(label.Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(label.Handle()),
                             MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
    EXPECT_EQ(GetCursor(), hand);

    SendMessageW(label.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ASSERT_EQ(g_notifications.size(), 1u);
    EXPECT_EQ(g_notifications[0], SkinLabel::kLinkClicked);

    label.SetLink(false, true);
    SendMessageW(label.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(g_notifications.size(), 1u) << "a plain label does nothing on a click";
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    SendMessageW(label.Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(label.Handle()),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_NE(GetCursor(), hand);
}

TEST_F(Labels, ALinkOpensItsUrlItsTextOrAMailAddress)
{
    // Only LinkTarget is asked; no click is sent, so no browser or mail program starts.
    SkinLabel label;
    Make(label, L"support@duovault.example", 200, 30);
    label.SetLink(true, false);
    EXPECT_EQ(label.LinkTarget(), L"support@duovault.example");
    label.SetMailLink(true, false);
    EXPECT_EQ(label.LinkTarget(), L"mailto:support@duovault.example");
    label.SetLink(true, false).SetLinkURL(L"https://duovault.example/help");
    EXPECT_EQ(label.LinkTarget(), L"https://duovault.example/help");
}

TEST_F(Labels, Text3DRepeatsTheTextInTheHighlightColourOnePixelAway)
{
    SkinLabel label;
    Make(label, L"Duovault", 160, 40, SS_LEFT, 24);
    label.SetTextColor(RGB(0, 0, 0));
    const Box text = BoxOf(Render(label), 160, kBlack);
    // If the text starts at column 3, the highlight must start at 4 when raised and at 2 when
    // sunken, and the other three edges move the same way.
    for (const bool raised : {true, false}) {
        label.SetText3D(true, raised).Set3DHiliteColor(RGB(255, 0, 0));
        const std::vector<DWORD> pixels = Render(label);
        const Box highlight = BoxOf(pixels, 160, 0xFF0000);
        const int shift = raised ? 1 : -1;
        EXPECT_EQ(highlight.left, text.left + shift) << raised;
        EXPECT_EQ(highlight.top, text.top + shift) << raised;
        EXPECT_EQ(highlight.right, text.right + shift) << raised;
        EXPECT_EQ(highlight.bottom, text.bottom + shift) << raised;
    }
    label.SetText3D(false);
    EXPECT_EQ(Count(Render(label), 0xFF0000), 0);
}

TEST_F(Labels, SunkenAndBorderFrameTheLabel)
{
    SkinLabel label;
    Make(label, L"", 100, 30);
    // The frame lies outside the client area, so Render cannot show it. It is read from the window
    // itself, which must be visible; showing the parent is enough, as the child has WS_VISIBLE.
    ShowWindow(parent, SW_SHOWNOACTIVATE);
    // The label with its frame, as it shows on the screen.
    const auto onScreen = [&] {
        // RDW_FRAME needs RDW_INVALIDATE to have an effect, and RDW_UPDATENOW has the painting
        // done before the copy below.
        RedrawWindow(label.Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        DibCanvas canvas(100, 30);
        HDC window = GetWindowDC(label.Handle());
        BitBlt(canvas.dc(), 0, 0, 100, 30, window, 0, 0, SRCCOPY);
        ReleaseDC(label.Handle(), window);
        return canvas.Pixels();
    };
    const auto clientWidth = [&] {
        RECT client{};
        GetClientRect(label.Handle(), &client);
        return client.right;
    };
    EXPECT_EQ(onScreen()[0], kWhite) << "no frame";
    label.SetBorder(true);
    EXPECT_NE(GetWindowLongPtrW(label.Handle(), GWL_STYLE) & WS_BORDER, 0);
    EXPECT_EQ(clientWidth(), 98);
    std::vector<DWORD> pixels = onScreen();
    EXPECT_EQ(pixels[0], AsPixel(GetSysColor(COLOR_WINDOWFRAME))) << "the border";
    EXPECT_EQ(pixels[15 * 100 + 1], kWhite) << "the client area starts inside it";
    // The border goes first, so that the width and the corner pixel show the sunken edge alone.
    label.SetBorder(false).SetSunken(true);
    EXPECT_NE(GetWindowLongPtrW(label.Handle(), GWL_EXSTYLE) & WS_EX_STATICEDGE, 0);
    EXPECT_LT(clientWidth(), 100);
    pixels = onScreen();
    EXPECT_EQ(pixels[0], AsPixel(GetSysColor(COLOR_BTNSHADOW))) << "the sunken edge";
    EXPECT_EQ(pixels[15 * 100 + 50], kWhite);
    label.SetSunken(false);
    EXPECT_EQ(clientWidth(), 100);
}

TEST_F(Labels, TheWholeFontSetterAndTheSizeSetterChangeTheText)
{
    SkinLabel label;
    Make(label, L"Hg", 200, 80, SS_LEFT, 12);
    const Box small = BoxOf(Render(label), 200, kBlack);
    // Starting from the label's own font keeps its face and quality; only the height changes, from
    // 12 to 48. That is four times, and the check asks for more than three to leave room for
    // rounding.
    LOGFONTW font = label.Font();
    font.lfHeight = -48;
    label.SetFont(font);
    const Box large = BoxOf(Render(label), 200, kBlack);
    EXPECT_GT(large.height(), 3 * small.height());
    label.SetFontSize(9).SetFontBold(true);
    EXPECT_EQ(label.Font().lfWeight, FW_BOLD);
    EXPECT_EQ(label.Font().lfQuality, NONANTIALIASED_QUALITY) << "the other attributes stay";
    EXPECT_LT(BoxOf(Render(label), 200, kBlack).height(), large.height());
}

// The wizard's title label, 524 pixels wide as on the wizard, on white, at the given height.
class TitleLabel : public Labels {
protected:
    // StyleTitleLabel comes first, because the opaque white background set after it must win for
    // the ink to be told from the ground. The window needs no WS_VISIBLE, as Render asks for the
    // painting directly. It is destroyed here, while title still exists, and not left to TearDown.
    std::vector<DWORD> Draw(const wchar_t* text, int height)
    {
        SkinLabel title;
        HWND window = CreateWindowW(L"STATIC", text, WS_CHILD | SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_ENDELLIPSIS, 0,
                                    0, kWidth, height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
        title.Attach(window);
        StyleTitleLabel(title);
        title.SetTransparent(false).SetBkColor(RGB(255, 255, 255));
        std::vector<DWORD> pixels = Render(title);
        DestroyWindow(window);
        return pixels;
    }
    // Anything not white is ink, whatever colour or smoothing StyleTitleLabel chose. Pixels become
    // 1 or 0 so that BoxOf, which looks for one colour, can find them all.
    static Box InkOf(const std::vector<DWORD>& pixels)
    {
        std::vector<DWORD> ink(pixels.size());
        std::transform(pixels.begin(), pixels.end(), ink.begin(), [](DWORD p) { return p == kWhite ? 0u : 1u; });
        return BoxOf(ink, kWidth, 1);
    }
    static constexpr int kWidth = 524;
};

TEST_F(TitleLabel, KeepsItsDescendersAndItsSuffixInside)
{
    for (const wchar_t* text : {L"Duovault - Installation Wizard", L"Jaguar Pygmy Quay - Uninstallation Wizard"}) {
        const std::vector<DWORD> inLabel = Draw(text, kTitleLabelHeight);
        const std::vector<DWORD> roomy = Draw(text, 3 * kTitleLabelHeight);
        const Box ink = InkOf(roomy);
        EXPECT_LE(ink.bottom, kTitleLabelHeight) << "g, j, p, q and y end inside the label";
        EXPECT_LT(ink.right, kWidth - 100) << "the whole suffix shows";
        // White count less area is the ink count with a minus sign, so the two sides differ as
        // soon as the label's own height cuts off a pixel.
        EXPECT_EQ(Count(inLabel, kWhite) - kWidth * kTitleLabelHeight,
                  Count(roomy, kWhite) - kWidth * 3 * kTitleLabelHeight)
            << "no ink is cut off";
    }
}

TEST_F(TitleLabel, ATitleTooLongForTheLabelEndsWithDots)
{
    const std::vector<DWORD> pixels =
        Draw(L"Duovault RAID Manager for the PXR58N two-port SATA RAID controller chip - Installation Wizard",
             kTitleLabelHeight);
    const Box ink = InkOf(pixels);
    EXPECT_GT(ink.right, kWidth - 20) << "the text runs to the end of the label";
    EXPECT_LE(ink.right, kWidth);
    // The last letters are three dots on the baseline: the last columns have no ink up where
    // letters rise.
    int highest = kTitleLabelHeight;
    // highest ends as the smallest y with ink in the last ten columns; column ink.right - 1 holds
    // ink, so it is set. Lying six rows or more below the top of the whole text rules out tall
    // letters there.
    for (int y = 0; y < kTitleLabelHeight; ++y)
        for (int x = ink.right - 10; x < ink.right; ++x)
            if (pixels[y * kWidth + x] != kWhite)
                highest = std::min(highest, y);
    EXPECT_GE(highest, ink.top + 6) << "only dots at the end, no letters";
}

}  // namespace
}  // namespace setup
