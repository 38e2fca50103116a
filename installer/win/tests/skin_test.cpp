/*
 * Tests the installer's skin code: shapes cut from bitmaps by a transparent colour, nine-part
 * stretching and owner-drawn buttons, plus the Windows version check. Shape tests build their
 * pixels by hand, while the fixtures read bitmaps out of the built setup.exe, so the package has
 * to exist first. Buttons adds a parent window that reflects messages to its controls, and Paint
 * sends WM_DRAWITEM along that same path into a DibCanvas. Pixels are compared as 0x00RRGGBB but
 * the skin code takes COLORREFs, so AsPixel converts where the two meet.
 */
#include "skin.h"

#include "resource.h"
#include "test_support.h"
#include "windows_env.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

using test::AsPixel;
using test::DibCanvas;

// Both arguments count: 5 and 10 lie on either side of 6, so a "6 or later" check would fail, and
// the last case has the right number on the wrong platform.
TEST(WindowsVersion, OnlyMajorVersionSixIsNt6)
{
    EXPECT_FALSE(IsNt6Version(VER_PLATFORM_WIN32_NT, 5));
    EXPECT_TRUE(IsNt6Version(VER_PLATFORM_WIN32_NT, 6));
    EXPECT_FALSE(IsNt6Version(VER_PLATFORM_WIN32_NT, 10));
    EXPECT_FALSE(IsNt6Version(VER_PLATFORM_WIN32_WINDOWS, 6));
}

TEST(Shape, RunsFollowTheNonMagentaPixelsRowByRow)
{
    const DWORD m = 0xFF00FF, o = 0x123456;
    const std::vector<DWORD> pixels = {m, o, o, m, o,  //
                                       o, o, o, o, o,  //
                                       m, m, m, m, m};
    // Right and bottom edges are exclusive. Row 0 has opaque columns 1 to 2 and 4, giving
    // {1,0,3,1} and {4,0,5,1}; row 1 is one full run, and the all-magenta row 2 adds none.
    const std::vector<RECT> runs = OpaqueRuns(pixels, 5, 3, RGB(255, 0, 255));
    ASSERT_EQ(runs.size(), 3u);
    const RECT expected[] = {{1, 0, 3, 1}, {4, 0, 5, 1}, {0, 1, 5, 2}};
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(EqualRect(&runs[i], &expected[i])) << i;
}

// The installer's own resources, mapped as data.
class SetupResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Mapping as a data file gives access to the resources without running any of the
        // program's code.
        module = LoadLibraryExW((test::PackageFolder() + L"setup.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without
        // the module.
        ASSERT_NE(module, nullptr);
    }
    void TearDown() override { FreeLibrary(module); }

    std::vector<DWORD> Render(const SkinBitmap& bitmap, int width, int height, bool nine, bool& drawn)
    {
        DibCanvas canvas(width, height);
        // Only DrawNinePart reports success; the comma expression sets drawn to true after a plain
        // Draw.
        drawn = nine ? bitmap.DrawNinePart(canvas.dc(), RECT{0, 0, width, height}, 5, 5)
                     : (bitmap.Draw(canvas.dc(), 0, 0), true);
        return canvas.Pixels();
    }

    HMODULE module = nullptr;
};

TEST_F(SetupResources, BitmapsHaveTheirSizes)
{
    const struct {
        UINT id;
        LONG width, height;
    } sizes[] = {{IDB_BACKGROUND, 584, 411}, {IDB_BUTTON_NORMAL, 111, 22}, {IDB_BUTTON_PRESSED, 111, 22},
                 {IDB_BUTTON_HOVER, 111, 22}, {IDB_CLOSE_NORMAL, 20, 17},  {IDB_CLOSE_HOVER, 20, 17},
                 {IDB_CLOSE_DISABLED, 20, 17}, {IDB_CHECK_NORMAL, 21, 24}, {IDB_CHECK_CHECKED, 21, 24}};
    for (const auto& s : sizes) {
        SkinBitmap bitmap(module, s.id);
        // Stops at the first bitmap that does not load, since its size would mean nothing; the id
        // in the message tells which one it was.
        ASSERT_TRUE(bitmap.IsLoaded()) << s.id;
        EXPECT_EQ(bitmap.GetSize().cx, s.width) << s.id;
        EXPECT_EQ(bitmap.GetSize().cy, s.height) << s.id;
    }
}

TEST_F(SetupResources, NinePartKeepsTheCornersAndStretchesTheMiddle)
{
    SkinBitmap button(module, IDB_BUTTON_NORMAL);
    bool drawn = false;
    // The unstretched drawing is the reference. The second Render overwrites drawn, so the
    // assertion below speaks for DrawNinePart.
    const std::vector<DWORD> exact = Render(button, 111, 22, false, drawn);
    const std::vector<DWORD> large = Render(button, 200, 40, true, drawn);
    ASSERT_TRUE(drawn);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // Corners are 5 x 5 and must be copied unscaled. The right ones start at 200 - 5 = 195
            // in the target and 111 - 5 = 106 in the bitmap, the bottom ones at 40 - 5 = 35 and 22
            // - 5 = 17.
            EXPECT_EQ(large[y * 200 + x], exact[y * 111 + x]);                                  // top left
            EXPECT_EQ(large[y * 200 + 195 + x], exact[y * 111 + 106 + x]);                      // top right
            EXPECT_EQ(large[(35 + y) * 200 + x], exact[(17 + y) * 111 + x]);                    // bottom left
            EXPECT_EQ(large[(35 + y) * 200 + 195 + x], exact[(17 + y) * 111 + 106 + x]);        // bottom right
        }
}

TEST(NinePart, DrawsNothingWhenTheMarginsDoNotFit)
{
    HDC screen = GetDC(nullptr);
    SkinBitmap narrow;
    narrow.Adopt(CreateCompatibleBitmap(screen, 10, 30));
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP target = CreateCompatibleBitmap(screen, 100, 100);
    HGDIOBJ old = SelectObject(dc, target);
    EXPECT_FALSE(narrow.DrawNinePart(dc, RECT{0, 0, 100, 100}, 5, 5));  // a bitmap 10 wide: 2 x 5 does not fit
    // 11 is the smallest size that fits: 11 - 2 x 5 leaves a middle of one pixel to stretch.
    narrow.Adopt(CreateCompatibleBitmap(screen, 11, 11));
    EXPECT_TRUE(narrow.DrawNinePart(dc, RECT{0, 0, 100, 100}, 5, 5));
    EXPECT_FALSE(narrow.DrawNinePart(dc, RECT{0, 0, 10, 100}, 5, 5));   // target narrower than 11
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

TEST(Shape, AnInnerRectangleBelongsToTheShapeWholeAndOnlyItsFrameIsScanned)
{
    const DWORD m = 0xFF00FF, o = 0x123456;
    const std::vector<DWORD> pixels = {o, m, m, m, m,  //
                                       m, m, m, m, m,  //
                                       m, m, m, m, o};
    // The inner rectangle covers columns 1 to 3 of row 1, all magenta here, so the middle run can
    // only come from the rectangle itself. It takes its place in row order between the two corner
    // pixels.
    const std::vector<RECT> runs = OpaqueRuns(pixels, 5, 3, RGB(255, 0, 255), RECT{1, 1, 4, 2});
    const RECT expected[] = {{0, 0, 1, 1}, {1, 1, 4, 2}, {4, 2, 5, 3}};
    ASSERT_EQ(runs.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(EqualRect(&runs[i], &expected[i])) << i;
}

// A 4 x 4 bitmap of the given pixels (0x00RRGGBB, top row first).
HBITMAP MakeBitmap(const std::vector<DWORD>& pixels)
{
    BITMAPINFO info{};
    // The negative height makes the rows run top-down, so pixels[0] is the top-left corner.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateDIBitmap(screen, &info.bmiHeader, CBM_INIT, pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

bool RegionIs(HRGN region, const RECT& rectangle)
{
    // Takes ownership of the region and deletes it, so a caller passes a fresh one and does not
    // use it again. What CreateRegion caches must therefore survive the deletion of a region it
    // returned.
    HRGN expected = CreateRectRgnIndirect(&rectangle);
    const bool equal = EqualRgn(region, expected);
    DeleteObject(expected);
    DeleteObject(region);
    return equal;
}

TEST(Shape, TheRegionIsBuiltOncePerColourAndInnerRectangle)
{
    const DWORD m = 0xFF00FF, o = 0x123456;
    std::vector<DWORD> pixels(16, m);
    pixels[0] = o;  // only the top-left pixel is opaque
    SkinBitmap bitmap;
    bitmap.Adopt(MakeBitmap(pixels));
    ASSERT_TRUE(RegionIs(bitmap.CreateRegion(RGB(255, 0, 255)), RECT{0, 0, 1, 1}));

    // The pixels change behind the bitmap's back: the cached region still answers for that colour.
    pixels.assign(16, o);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -4, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC screen = GetDC(nullptr);
    // Writes through the same handle, so Adopt is not called and the cache is not told. SetDIBits
    // returns the number of rows set, here all 4.
    ASSERT_EQ(SetDIBits(screen, bitmap.Handle(), 0, 4, pixels.data(), &info, DIB_RGB_COLORS), 4);
    ReleaseDC(nullptr, screen);
    // All 16 pixels are opaque by now, so a new scan would give the full 4 x 4 square; the single
    // pixel proves the reuse.
    EXPECT_TRUE(RegionIs(bitmap.CreateRegion(RGB(255, 0, 255)), RECT{0, 0, 1, 1})) << "reused";
    // Another colour or an inner rectangle builds it again, from the pixels as they are now.
    EXPECT_TRUE(RegionIs(bitmap.CreateRegion(RGB(255, 0, 255), RECT{1, 1, 2, 2}), RECT{0, 0, 4, 4}));
    // Every pixel now has this colour, so the region is empty. Unlike magenta, it has different
    // values as a pixel and as a COLORREF, so a mixed-up byte order would show.
    EXPECT_TRUE(RegionIs(bitmap.CreateRegion(RGB(0x12, 0x34, 0x56)), RECT{0, 0, 0, 0}));
    // CLR_INVALID stands for no transparent colour, so nothing is cut out.
    EXPECT_TRUE(RegionIs(bitmap.CreateRegion(CLR_INVALID), RECT{0, 0, 4, 4}));

    // A new bitmap drops what was kept for the old one.
    pixels.assign(16, m);
    pixels[15] = o;
    bitmap.Adopt(MakeBitmap(pixels));
    // This colour now cuts only pixel 15, so the region must differ from the full square; with
    // magenta cut instead, only that pixel at (3, 3) remains.
    EXPECT_FALSE(RegionIs(bitmap.CreateRegion(RGB(0x12, 0x34, 0x56)), RECT{0, 0, 4, 4}));
    EXPECT_TRUE(RegionIs(bitmap.CreateRegion(RGB(255, 0, 255)), RECT{3, 3, 4, 4}));
}

// A parent window that hands its buttons' notifications back to them, as the wizard does.
LRESULT CALLBACK ReflectingParent(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Windows sends owner-draw requests and click notifications to the parent; reflecting them
    // lets the button answer. Whatever ReflectToControl does not handle gets the default
    // treatment.
    LRESULT result = 0;
    if (ReflectToControl(message, wParam, lParam, result))
        return result;
    return DefWindowProcW(window, message, wParam, lParam);
}

// Adds a parent window for the controls under test. Teardown runs in reverse: the parent goes
// first, taking its child buttons along, and then the module. A BmpButton local to a test is
// destroyed before either, while its window still exists.
class Buttons : public SetupResources {
protected:
    void SetUp() override
    {
        SetupResources::SetUp();
        parent = test::MakeParentWindow(L"DuovaultTestParent", ReflectingParent, 400, 200);
        ASSERT_NE(parent, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(parent);
        SetupResources::TearDown();
    }
    HWND Make(DWORD type, const wchar_t* caption)
    {
        return CreateWindowW(L"BUTTON", caption, WS_CHILD | WS_VISIBLE | type, 0, 0, 150, 30, parent, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    }
    HWND parent = nullptr;
};

TEST_F(Buttons, AnAutomaticCheckBoxTogglesOnEveryClick)
{
    BmpButton box;
    ASSERT_TRUE(box.Attach(Make(BS_AUTOCHECKBOX, L"Launch")));
    ASSERT_TRUE(box.SetBitmaps(module, IDB_CHECK_NORMAL, IDB_CHECK_NORMAL, IDB_CHECK_NORMAL, IDB_CHECK_CHECKED, 0, 0));
    EXPECT_EQ(box.GetButtonType(), BmpButton::kAutoCheckBox);
    // Attach turns the control into an owner-drawn one, which overwrites the type bits in the
    // style, so GetButtonType has to answer from what was remembered.
    EXPECT_EQ(GetWindowLongPtrW(box.Handle(), GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
    EXPECT_EQ(box.GetCheck(), 0);
    SendMessageW(box.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(box.GetCheck(), 1);
    // An owner-drawn button keeps no check state of its own, so this answer has to come from
    // BmpButton.
    EXPECT_EQ(SendMessageW(box.Handle(), BM_GETCHECK, 0, 0), 1);
    SendMessageW(box.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(box.GetCheck(), 0);
}

TEST_F(Buttons, SetCheckOnADisabledButtonChangesNothing)
{
    BmpButton box;
    box.Attach(Make(BS_AUTOCHECKBOX, L""));
    box.SetBitmaps(module, IDB_CHECK_NORMAL, 0, 0, IDB_CHECK_CHECKED, 0, 0);
    EnableWindow(box.Handle(), FALSE);
    box.SetCheck(1);
    EXPECT_EQ(box.GetCheck(), 0);
    EnableWindow(box.Handle(), TRUE);
    // The same call now works, which shows that the disabled state blocked it above.
    box.SetCheck(1);
    EXPECT_EQ(box.GetCheck(), 1);
}

TEST_F(Buttons, SetBitmapsFailsWhenAGivenBitmapIsMissing)
{
    BmpButton button;
    button.Attach(Make(BS_PUSHBUTTON, L"x"));
    // An id of 0 means no bitmap is wanted and is accepted, but an id that cannot be loaded fails
    // the call, in an optional place as well as in the first.
    EXPECT_FALSE(button.SetBitmaps(module, IDB_BUTTON_NORMAL, 9999, 0, 0, 0, 0));
    EXPECT_FALSE(button.SetBitmaps(module, 9999, 0, 0, 0, 0, 0));
    EXPECT_TRUE(button.SetBitmaps(module, IDB_BUTTON_NORMAL, 0, 0, 0, 0, 0));
}

TEST_F(Buttons, MovesToItsBitmapSize)
{
    BmpButton button;
    button.Attach(Make(BS_DEFPUSHBUTTON, L"Install"));
    button.SetBitmaps(module, IDB_BUTTON_NORMAL, IDB_BUTTON_PRESSED, IDB_BUTTON_HOVER, 0, 0, 0);
    EXPECT_EQ(button.GetButtonType(), BmpButton::kDefPushButton);
    button.MoveToBitmapSize(312, 80);
    RECT placed{};
    GetWindowRect(button.Handle(), &placed);
    // GetWindowRect gives screen coordinates; mapping both corners makes them relative to the
    // parent. Make created the button 150 x 30, so 111 x 22 proves the resize.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 312);
    EXPECT_EQ(placed.top, 80);
    EXPECT_EQ(placed.right - placed.left, 111);
    EXPECT_EQ(placed.bottom - placed.top, 22);
}

// Paints the button through its parent, as the system does, into a bitmap of its size.
std::vector<DWORD> Paint(HWND button, UINT state)
{
    RECT client{};
    GetClientRect(button, &client);
    DibCanvas canvas(client.right, client.bottom);
    // The control id is 0 here and in wParam because Make gives its buttons none.
    DRAWITEMSTRUCT item{ODT_BUTTON, 0, 0, ODA_DRAWENTIRE, state, button, canvas.dc(), client, 0};
    SendMessageW(GetParent(button), WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&item));
    return canvas.Pixels();
}


TEST_F(Buttons, ADisabledButtonWithoutItsBitmapShowsTheNormalOneWithAGreyCaption)
{
    BmpButton button;
    button.Attach(Make(BS_PUSHBUTTON, L"WWWW"));
    button.SetBitmaps(module, IDB_BUTTON_NORMAL, IDB_BUTTON_PRESSED, 0, 0, 0, 0);
    button.MoveToBitmapSize(0, 0);
    const std::vector<DWORD> enabled = Paint(button.Handle(), 0);
    const std::vector<DWORD> disabled = Paint(button.Handle(), ODS_DISABLED);
    // These two pixels lie near the top-left corner, away from the caption, and so compare only
    // the bitmap beneath.
    EXPECT_EQ(disabled[0], enabled[0]);
    EXPECT_EQ(disabled[111 * 2 + 3], enabled[111 * 2 + 3]);
    const auto count = [](const std::vector<DWORD>& pixels, DWORD colour) {
        return std::count(pixels.begin(), pixels.end(), colour);
    };
    EXPECT_GT(count(enabled, 0xFFFFFF), 0);
    EXPECT_GT(count(disabled, AsPixel(GetSysColor(COLOR_GRAYTEXT))), 0);
    EXPECT_EQ(count(disabled, 0xFFFFFF), count(Paint(button.Handle(), ODS_DISABLED), 0xFFFFFF));
}

TEST_F(Buttons, ACheckBoxFillsItsBackgroundAndShowsItsState)
{
    BmpButton box;
    box.Attach(Make(BS_AUTOCHECKBOX, L""));
    box.SetBitmaps(module, IDB_CHECK_NORMAL, IDB_CHECK_NORMAL, IDB_CHECK_NORMAL, IDB_CHECK_CHECKED, 0, 0);
    const std::vector<DWORD> unchecked = Paint(box.Handle(), 0);
    SendMessageW(box.Handle(), BM_CLICK, 0, 0);
    const std::vector<DWORD> checked = Paint(box.Handle(), 0);
    RECT client{};
    GetClientRect(box.Handle(), &client);
    // The last pixel of the top row lies at column 149, well past the 21-pixel check bitmap, so it
    // shows the fill.
    EXPECT_EQ(unchecked[client.right - 1], AsPixel(RGB(71, 93, 173)));
    EXPECT_NE(unchecked, checked);
}

TEST_F(Buttons, ATransparentColourCutsTheButtonToItsBitmapsShape)
{
    BmpButton button;
    button.Attach(Make(BS_PUSHBUTTON, L""));
    button.SetBitmaps(module, IDB_BACKGROUND, 0, 0, 0, 0, 0);
    button.MoveToBitmapSize(0, 0);
    EXPECT_EQ(button.GetTransparentColor(), CLR_INVALID);
    // GetWindowRgn copies into an existing region, so an empty one is made first. It returns ERROR
    // when the window has none.
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetWindowRgn(button.Handle(), shape), ERROR) << "a plain rectangle";

    button.SetTransparentColor(RGB(255, 0, 255));
    EXPECT_EQ(button.GetTransparentColor(), RGB(255, 0, 255));
    ASSERT_NE(GetWindowRgn(button.Handle(), shape), ERROR);
    SkinBitmap background(module, IDB_BACKGROUND);
    HRGN expected = background.CreateRegion(RGB(255, 0, 255));
    EXPECT_TRUE(EqualRgn(shape, expected)) << "the magenta pixels are cut out";
    RECT whole{0, 0, 584, 411};
    HRGN rectangle = CreateRectRgnIndirect(&whole);
    // Shows that the bitmap really has magenta pixels; without any, the comparison above would
    // pass with nothing cut out.
    EXPECT_FALSE(EqualRgn(shape, rectangle));

    button.SetBitmaps(module, IDB_BUTTON_NORMAL, 0, 0, 0, 0, 0);
    EXPECT_EQ(button.GetTransparentColor(), CLR_INVALID) << "new bitmaps drop the colour";
    EXPECT_EQ(GetWindowRgn(button.Handle(), shape), ERROR);
    DeleteObject(rectangle);
    DeleteObject(expected);
    DeleteObject(shape);
}

}  // namespace
}  // namespace setup
