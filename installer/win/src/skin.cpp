/*
 * Gives ordinary Windows buttons and labels a bitmap skin. Attach stores the object's address as a
 * window property and puts its own window procedure before the control's; from then on the
 * procedure finds the object through that property, and WM_NCDESTROY undoes both. Labels paint
 * themselves on WM_PAINT, but a button's drawing and click messages go to its parent, which has to
 * pass them to ReflectToControl. SkinBitmap owns the images and caches the region cut from them.
 * Buttons and opaque labels are composed in a memory canvas and copied to the window in one step.
 */
#include "skin.h"

#include <shellapi.h>

#include <algorithm>
#include <optional>

namespace setup {

namespace {

// The stored pointer is cast back without a check of its type, so buttons and labels need property
// names of their own.
const wchar_t kButtonProperty[] = L"Duovault.BmpButton";
const wchar_t kLabelProperty[] = L"Duovault.SkinLabel";
constexpr COLORREF kCheckBoxBackground = RGB(71, 93, 173);
constexpr COLORREF kCaptionColour = RGB(255, 255, 255);
// Pixels at each edge of a push button's image that are not stretched. An image or a button of 10
// pixels or less in either direction is too small for it.
constexpr int kNinePartMargin = 5;

// A memory DC with a bitmap of the given size selected, released with the object.
class MemoryCanvas {
public:
    // The bitmap is made from the reference DC: a new memory DC holds a one-pixel monochrome
    // bitmap, and one made to match that would lose the colours. The members are initialised in
    // the order they are declared, and old_ needs the two before it.
    MemoryCanvas(HDC reference, int width, int height)
        : dc_(CreateCompatibleDC(reference)), bitmap_(CreateCompatibleBitmap(reference, width, height)),
          old_(SelectObject(dc_, bitmap_))
    {
    }
    ~MemoryCanvas()
    {
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    MemoryCanvas(const MemoryCanvas&) = delete;
    MemoryCanvas& operator=(const MemoryCanvas&) = delete;
    HDC dc() const { return dc_; }

private:
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ old_;
};

// A bitmap selected into a memory DC for reading.
class BitmapSource {
public:
    // The bitmap stays the caller's. It can be selected into one DC at a time, so a second source
    // for the same bitmap has to wait until this one is gone.
    BitmapSource(HDC reference, HBITMAP bitmap) : dc_(CreateCompatibleDC(reference)), old_(SelectObject(dc_, bitmap)) {}
    ~BitmapSource()
    {
        SelectObject(dc_, old_);
        DeleteDC(dc_);
    }
    BitmapSource(const BitmapSource&) = delete;
    BitmapSource& operator=(const BitmapSource&) = delete;
    HDC dc() const { return dc_; }

private:
    HDC dc_;
    HGDIOBJ old_;
};

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

std::wstring WindowText(HWND window)
{
    // One character more for the null that GetWindowTextW writes. The reported length may be
    // larger than the text, so the string is then cut to the number actually copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

int PointsToHeight(int tenthsOfPoints)
{
    HDC screen = GetDC(nullptr);
    // 720 is 72 points to the inch times ten: 90 tenths at 96 dots per inch give 90 * 96 / 720 =
    // 12, returned as -12. A negative height asks for the height of the characters rather than of
    // the whole line cell.
    const int height = -MulDiv(tenthsOfPoints, GetDeviceCaps(screen, LOGPIXELSY), 720);
    ReleaseDC(nullptr, screen);
    return height;
}

}  // namespace

// ---- SkinBitmap ----

bool SkinBitmap::Load(HINSTANCE module, UINT id)
{
    // The old image goes first, so after a failed load the object is empty rather than still
    // showing the old one.
    Reset();
    bitmap_ = static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    return bitmap_ != nullptr;
}

void SkinBitmap::Adopt(HBITMAP bitmap)
{
    // Takes ownership: the bitmap is deleted by the next Reset, so the caller must not delete it.
    Reset();
    bitmap_ = bitmap;
}

void SkinBitmap::Reset()
{
    // The cached region was cut from the bitmap that is about to go, and would give the next one a
    // wrong outline.
    DropRegion();
    if (bitmap_)
        DeleteObject(bitmap_);
    bitmap_ = nullptr;
}

void SkinBitmap::DropRegion() const
{
    if (region_)
        DeleteObject(region_);
    region_ = nullptr;
    regionColour_ = CLR_INVALID;
    regionInner_ = RECT{};
}

SIZE SkinBitmap::GetSize() const
{
    // Without a bitmap the size is 0 by 0, which callers use without asking first.
    BITMAP info{};
    if (!bitmap_ || !GetObjectW(bitmap_, sizeof info, &info))
        return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
}

void SkinBitmap::Draw(HDC dc, int x, int y) const
{
    const SIZE size = GetSize();
    BitmapSource source(dc, bitmap_);
    BitBlt(dc, x, y, size.cx, size.cy, source.dc(), 0, 0, SRCCOPY);
}

void SkinBitmap::DrawStretched(HDC dc, const RECT& target) const
{
    const SIZE size = GetSize();
    BitmapSource source(dc, bitmap_);
    // COLORONCOLOR leaves out or repeats whole rows and columns. The default mode would combine
    // the colours of dropped pixels when the image is made smaller.
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchBlt(dc, target.left, target.top, Width(target), Height(target), source.dc(), 0, 0, size.cx, size.cy,
               SRCCOPY);
}

bool SkinBitmap::DrawNinePart(HDC dc, const RECT& target, int cx, int cy) const
{
    const SIZE size = GetSize();
    const int width = Width(target);
    const int height = Height(target);
    // Image and target must both be larger than the two margins together, or there is no middle to
    // stretch. False means that nothing was drawn.
    if (!bitmap_ || 2 * cx >= width || 2 * cx >= size.cx || 2 * cy >= height || 2 * cy >= size.cy)
        return false;

    // The image is stretched one direction at a time. With margins of 5, a 20 by 20 image drawn to
    // 100 by 30 first becomes 100 by 20, its 10 middle columns filling 90, and then 100 by 30, its
    // 10 middle rows filling 20. The corners keep their pixels throughout.
    BitmapSource source(dc, bitmap_);
    // First across: keep the margin columns, stretch the middle to the target width.
    MemoryCanvas across(dc, width, size.cy);
    SetStretchBltMode(across.dc(), COLORONCOLOR);
    BitBlt(across.dc(), 0, 0, cx, size.cy, source.dc(), 0, 0, SRCCOPY);
    StretchBlt(across.dc(), cx, 0, width - 2 * cx, size.cy, source.dc(), cx, 0, size.cx - 2 * cx, size.cy, SRCCOPY);
    BitBlt(across.dc(), width - cx, 0, cx, size.cy, source.dc(), size.cx - cx, 0, SRCCOPY);
    // Then down over that: keep the margin rows, stretch the middle to the target height.
    MemoryCanvas down(dc, width, height);
    SetStretchBltMode(down.dc(), COLORONCOLOR);
    BitBlt(down.dc(), 0, 0, width, cy, across.dc(), 0, 0, SRCCOPY);
    StretchBlt(down.dc(), 0, cy, width, height - 2 * cy, across.dc(), 0, cy, width, size.cy - 2 * cy, SRCCOPY);
    BitBlt(down.dc(), 0, height - cy, width, cy, across.dc(), 0, size.cy - cy, SRCCOPY);

    BitBlt(dc, target.left, target.top, width, height, down.dc(), 0, 0, SRCCOPY);
    return true;
}

std::vector<DWORD> BitmapPixels(HBITMAP bitmap, int& width, int& height)
{
    BITMAP info{};
    // Both sizes stay 0 on every failure, so a caller looping over them never touches the empty
    // vector.
    width = height = 0;
    if (!bitmap || !GetObjectW(bitmap, sizeof info, &info))
        return {};
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof header.bmiHeader;
    header.bmiHeader.biWidth = info.bmWidth;
    header.bmiHeader.biHeight = -info.bmHeight;  // top row first
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    // Rows of 32-bit pixels need no padding, so width times height is the whole buffer.
    std::vector<DWORD> pixels(static_cast<std::size_t>(info.bmWidth) * info.bmHeight);
    HDC screen = GetDC(nullptr);
    // GetDIBits requires that the bitmap is not selected into a DC at this moment.
    const int rows = GetDIBits(screen, bitmap, 0, info.bmHeight, pixels.data(), &header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != info.bmHeight)
        return {};
    // The fourth byte of such a pixel has no defined value; cleared, the pixel can be compared
    // with a plain colour.
    for (DWORD& pixel : pixels)
        pixel &= 0x00FFFFFF;
    width = info.bmWidth;
    height = info.bmHeight;
    return pixels;
}

std::vector<RECT> OpaqueRuns(const std::vector<DWORD>& pixels, int width, int height, COLORREF colour,
                             const RECT& inner)
{
    // A COLORREF holds red in its lowest byte, the pixels hold blue there, so the channels are
    // swapped round: RGB(71, 93, 173) becomes 0x00475DAD.
    const DWORD key = (static_cast<DWORD>(GetRValue(colour)) << 16) | (GetGValue(colour) << 8) | GetBValue(colour);
    const bool framed = !IsRectEmpty(&inner);
    std::vector<RECT> runs;
    for (int y = 0; y < height; ++y) {
        const DWORD* row = pixels.data() + static_cast<std::size_t>(y) * width;
        const bool crossesInner = framed && y >= inner.top && y < inner.bottom;
        // Inside the inner rectangle every pixel belongs to the shape; only the frame is scanned.
        const auto opaque = [&](int x) {
            return (crossesInner && x >= inner.left && x < inner.right) || row[x] != key;
        };
        // Each pass either skips one transparent pixel or takes a whole run. In a row of five
        // where the first and fourth pixel have the key colour, the runs are 1 to 3 and 4 to 5,
        // with the right end excluded as in any RECT.
        for (int x = 0; x < width;) {
            if (!opaque(x)) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < width && opaque(x))
                ++x;
            runs.push_back(RECT{start, y, x, y + 1});
        }
    }
    return runs;
}

HRGN SkinBitmap::CreateRegion(COLORREF colour, const RECT& inner) const
{
    const SIZE size = GetSize();
    // No colour to leave out: the shape is the full rectangle, and the cache is not touched.
    if (colour == CLR_INVALID)
        return CreateRectRgn(0, 0, size.cx, size.cy);
    // Finding the runs reads every pixel of the image, so the result is kept until the colour or
    // the inner rectangle changes. After a failed build region_ is null and the next call tries
    // again.
    if (!region_ || colour != regionColour_ || !EqualRect(&inner, &regionInner_)) {
        DropRegion();
        region_ = BuildRegion(colour, inner);
        regionColour_ = region_ ? colour : CLR_INVALID;
        regionInner_ = inner;
    }
    // The caller gets a copy of its own, because SetWindowRgn takes over the region it is given
    // and the cached one must survive that. CombineRgn needs an existing region to write to, hence
    // the empty one.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    if (region_)
        CombineRgn(copy, region_, nullptr, RGN_COPY);
    return copy;
}

HRGN SkinBitmap::BuildRegion(COLORREF colour, const RECT& inner) const
{
    int width = 0, height = 0;
    const std::vector<DWORD> pixels = BitmapPixels(bitmap_, width, height);
    const std::vector<RECT> runs = OpaqueRuns(pixels, width, height, colour, inner);

    // The header and all rectangles go to Windows in one block, which spares a region and a
    // combine call for each run. Three runs take 32 + 3 * 16 = 80 bytes.
    std::vector<BYTE> data(sizeof(RGNDATAHEADER) + runs.size() * sizeof(RECT));
    auto* region = reinterpret_cast<RGNDATA*>(data.data());
    region->rdh.dwSize = sizeof(RGNDATAHEADER);
    region->rdh.iType = RDH_RECTANGLES;
    region->rdh.nCount = static_cast<DWORD>(runs.size());
    region->rdh.nRgnSize = static_cast<DWORD>(runs.size() * sizeof(RECT));
    region->rdh.rcBound = RECT{0, 0, width, height};
    std::copy(runs.begin(), runs.end(), reinterpret_cast<RECT*>(region->Buffer));
    return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), region);
}

// ---- reflection ----

bool ReflectToControl(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // The parent's window procedure calls this before its own handling. True means the message is
    // done and result is the answer; a click returns false even when a button took it. lParam is
    // null for commands from a menu or an accelerator, which have no control.
    if (message == WM_DRAWITEM) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (BmpButton* button = item ? BmpButton::FromHandle(item->hwndItem) : nullptr) {
            button->DrawItem(*item);
            result = TRUE;
            return true;
        }
    } else if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED && lParam) {
        // The button updates its own state first; the parent then handles the click as usual.
        if (BmpButton* button = BmpButton::FromHandle(reinterpret_cast<HWND>(lParam)))
            button->OnClicked();
    }
    return false;
}

// ---- BmpButton ----

BmpButton::~BmpButton()
{
    // window_ is already null when the window was destroyed first. If it still lives, it must lose
    // the property and the procedure here, or its next message would reach a deleted object.
    if (window_ && IsWindow(window_)) {
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        RemovePropW(window_, kButtonProperty);
    }
}

bool BmpButton::Attach(HWND button)
{
    // An object serves one window. Its address is stored in that window, so it must stay where it
    // is in memory as long as it is attached.
    if (!button || window_)
        return false;
    window_ = button;
    // The property is set before the procedure is swapped, so that WindowProc finds the object
    // from its first message on.
    SetPropW(window_, kButtonProperty, this);
    original_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BmpButton::WindowProc)));
    return true;
}

BmpButton* BmpButton::FromHandle(HWND window)
{
    return window ? static_cast<BmpButton*>(GetPropW(window, kButtonProperty)) : nullptr;
}

bool BmpButton::SetBitmaps(HINSTANCE module, UINT normal, UINT pressed, UINT hover, UINT checked, UINT disabled,
                           UINT disabledChecked)
{
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    // The kind of button is read once, before the style changes: BS_OWNERDRAW occupies the same
    // bits, so on a second call the style no longer tells a check box from a push button. All
    // later decisions go by type_.
    if (type_ == -1)
        type_ = static_cast<int>(style & BS_TYPEMASK);
    SetWindowLongPtrW(window_, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
    // The window's shape was cut from the normal image that is about to be replaced. A caller who
    // wants a shaped button sets the colour again after this.
    SetTransparentColor(CLR_INVALID);

    bool loaded = normal_.Load(module, normal);
    const struct {
        SkinBitmap& bitmap;
        UINT id;
    } others[] = {{pressed_, pressed}, {hover_, hover}, {checkedBitmap_, checked}, {disabled_, disabled},
                  {disabledChecked_, disabledChecked}};
    // An id of 0 means that there is no image for this state, and drawing then falls back to the
    // normal one. A failed load does not stop the others; it only makes the result false.
    for (const auto& other : others) {
        other.bitmap.Reset();
        if (other.id && !other.bitmap.Load(module, other.id))
            loaded = false;
    }
    InvalidateRect(window_, nullptr, FALSE);
    return loaded;
}

void BmpButton::MoveToBitmapSize(int x, int y)
{
    const SIZE bitmap = normal_.GetSize();
    int width = bitmap.cx;
    int height = bitmap.cy;
    // Check boxes and radio buttons keep room for their caption: the system's check mark width is
    // exchanged for the image's, plus 2. An image of 13 by 13, a client width of 120 and a check
    // mark of 15 give 13 + 120 - 15 + 2 = 120 by 17.
    if (type_ == kCheckBox || type_ == kAutoCheckBox || type_ == kRadio || type_ == kAutoRadio) {
        RECT client{};
        GetClientRect(window_, &client);
        width = bitmap.cx + Width(client) - GetSystemMetrics(SM_CXMENUCHECK) + 2;
        height = bitmap.cy + 4;
    }
    UINT flags = SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER;
    // Zero for both means that the button stays where it is, not that it goes to the parent's top
    // left corner.
    if (x == 0 && y == 0)
        flags |= SWP_NOMOVE;
    SetWindowPos(window_, nullptr, x, y, width, height, flags);
}

void BmpButton::SetTransparentColor(COLORREF colour)
{
    transparentColour_ = colour;
    // The window owns the region it is given; without a colour it is a plain rectangle again.
    SetWindowRgn(window_, colour == CLR_INVALID || !normal_.IsLoaded() ? nullptr : normal_.CreateRegion(colour), TRUE);
}

void BmpButton::SetCheck(int state)
{
    // A disabled button ignores the new state, also when it comes by BM_SETCHECK: set the mark
    // before disabling it.
    if (!IsWindowEnabled(window_) || state == checked_)
        return;
    checked_ = state;
    InvalidateRect(window_, nullptr, FALSE);
}

void BmpButton::OnClicked()
{
    // An owner-drawn button keeps no check state of its own, so it is kept here. A click flips a
    // check box but can only set a radio button; clearing one takes SetCheck or BM_SETCHECK.
    if (type_ == kCheckBox || type_ == kAutoCheckBox)
        checked_ = !checked_;
    else if (type_ == kRadio || type_ == kAutoRadio)
        checked_ = 1;
    else
        return;
    InvalidateRect(window_, nullptr, FALSE);
}

LRESULT CALLBACK BmpButton::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    BmpButton* self = FromHandle(window);
    return self ? self->Handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT BmpButton::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Copies, because WM_NCDESTROY clears window_ and the original procedure still has to be
    // called for that message.
    const WNDPROC original = original_;
    const HWND window = window_;
    switch (message) {
    case WM_MOUSEMOVE:
        // Tracking ends when the mouse leaves, so it is asked for once per visit, and again on the
        // next move if the request failed. The hover time of 1 millisecond makes the hover image
        // appear almost at once.
        if (!tracking_) {
            TRACKMOUSEEVENT track{sizeof track, TME_HOVER | TME_LEAVE, window_, 1};
            tracking_ = TrackMouseEvent(&track) != FALSE;
        }
        break;
    case WM_MOUSEHOVER:
        hovering_ = true;
        if (IsWindowEnabled(window_))
            InvalidateRect(window_, nullptr, FALSE);
        return 0;
    case WM_MOUSELEAVE:
        hovering_ = tracking_ = false;
        if (IsWindowEnabled(window_))
            InvalidateRect(window_, nullptr, FALSE);
        return 0;
    // DrawItem covers the whole client area; erasing it first would only flicker.
    case WM_ERASEBKGND:
        return 1;
    case WM_LBUTTONDBLCLK:
        // An owner-drawn button reports a quick second click as a double click; count it as a click.
        message = WM_LBUTTONDOWN;
        break;
    case BM_GETCHECK:
        return checked_;
    case BM_SETCHECK:
        SetCheck(static_cast<int>(wParam));
        return 0;
    // The last message a window gets. With window_ null, the destructor leaves the dead handle
    // alone; the message still goes on to the original procedure.
    case WM_NCDESTROY:
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        RemovePropW(window_, kButtonProperty);
        window_ = nullptr;
        break;
    default:
        break;
    }
    return CallWindowProcW(original, window, message, wParam, lParam);
}

bool BmpButton::ShowsFocus(const DRAWITEMSTRUCT& item) const
{
    const bool tabStop = (GetWindowLongPtrW(window_, GWL_STYLE) & WS_TABSTOP) != 0;
    // A button under the mouse that has no hover image shows no focus rectangle while the mouse is
    // there.
    const bool merelyHovered = hovering_ && !hover_.IsLoaded();
    return tabStop && !(item.itemState & ODS_DISABLED) && (item.itemState & ODS_FOCUS) && !merelyHovered;
}

void BmpButton::DrawItem(const DRAWITEMSTRUCT& item)
{
    RECT client{};
    GetClientRect(window_, &client);
    MemoryCanvas canvas(item.hDC, Width(client), Height(client));
    // The caption is drawn in the parent's font, not in one set on the button. It belongs to the
    // parent, so it is deselected below and never deleted.
    const HGDIOBJ oldFont =
        SelectObject(canvas.dc(), reinterpret_cast<HFONT>(SendMessageW(GetParent(window_), WM_GETFONT, 0, 0)));
    SetBkMode(canvas.dc(), TRANSPARENT);

    // This goes by the kind remembered in SetBitmaps, since the window's own style now says
    // owner-drawn for all of them.
    if (type_ == kPushButton || type_ == kDefPushButton)
        DrawPushButton(canvas.dc(), client, item);
    else
        DrawCheckButton(canvas.dc(), client, item);

    SelectObject(canvas.dc(), oldFont);
    BitBlt(item.hDC, 0, 0, Width(client), Height(client), canvas.dc(), 0, 0, SRCCOPY);
}

void BmpButton::DrawPushButton(HDC dc, const RECT& client, const DRAWITEMSTRUCT& item)
{
    const bool disabled = item.itemState & ODS_DISABLED;
    const bool pressed = item.itemState & ODS_SELECTED;
    // Disabled wins over pressed, and pressed over hovered.
    const SkinBitmap* bitmap = disabled ? &disabled_ : pressed ? &pressed_ : hovering_ ? &hover_ : &normal_;
    if (!bitmap->IsLoaded())
        bitmap = &normal_;
    const SIZE size = bitmap->GetSize();
    // An image of exactly the button's size is copied as it is; for other sizes the border keeps
    // its thickness and the middle is stretched.
    if (size.cx == Width(client) && size.cy == Height(client))
        bitmap->Draw(dc, 0, 0);
    else
        bitmap->DrawNinePart(dc, client, kNinePartMargin, kNinePartMargin);

    if (ShowsFocus(item)) {
        RECT focus = client;
        InflateRect(&focus, -1, -1);
        DrawFocusRect(dc, &focus);
    }
    const std::wstring caption = WindowText(window_);
    if (!caption.empty()) {
        RECT text = client;
        // The caption moves one pixel right and down with the pressed button.
        if (pressed)
            OffsetRect(&text, 1, 1);
        SetTextColor(dc, disabled ? GetSysColor(COLOR_GRAYTEXT) : kCaptionColour);
        DrawTextW(dc, caption.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
}

void BmpButton::DrawCheckButton(HDC dc, const RECT& client, const DRAWITEMSTRUCT& item)
{
    const bool disabled = item.itemState & ODS_DISABLED;
    const bool radio = type_ == kRadio || type_ == kAutoRadio;
    // The image covers just the left end of the control, so the rest needs a colour of its own
    // before the caption is drawn.
    HBRUSH fill = CreateSolidBrush(kCheckBoxBackground);
    FillRect(dc, &client, fill);
    DeleteObject(fill);

    // The order decides which state shows: a checked box looks the same whether or not it is
    // hovered or pressed, and being disabled outranks both.
    const SkinBitmap* bitmap = disabled && checked_ ? &disabledChecked_
                               : disabled           ? &disabled_
                               : checked_           ? &checkedBitmap_
                               : hovering_          ? &hover_
                               : (item.itemState & ODS_SELECTED) ? &pressed_
                                                                  : &normal_;
    if (!bitmap->IsLoaded())
        bitmap = &normal_;
    const SIZE size = bitmap->GetSize();
    // Centred from top to bottom: an image 13 high in a control 17 high starts at 2.
    bitmap->Draw(dc, 0, (Height(client) - size.cy) / 2);

    HFONT radioFont = nullptr;
    HGDIOBJ oldFont = nullptr;
    if (radio) {
        // Radio captions are 9 point Arial; check boxes keep the font that DrawItem selected.
        radioFont = CreateFontW(PointsToHeight(90), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial");
        oldFont = SelectObject(dc, radioFont);
    }
    const std::wstring caption = WindowText(window_);
    RECT text = client;
    text.left = size.cx + 4;
    if (!caption.empty()) {
        SetTextColor(dc, disabled ? GetSysColor(COLOR_GRAYTEXT) : kCaptionColour);
        DrawTextW(dc, caption.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    }
    if (ShowsFocus(item) && (!caption.empty() || radio)) {
        // The focus rectangle fits the caption rather than the control. DT_CALCRECT measures the
        // text without drawing it, and the result is then centred by hand: a text 15 high in a
        // control 24 high gets (24 - 15) / 2 = 4 as its top. The right edge is held to the text
        // area because the measured text may be longer than what was shown with an ellipsis.
        RECT extent = text;
        DrawTextW(dc, caption.c_str(), -1, &extent, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
        const int textHeight = Height(extent);
        extent.top = text.top + (Height(text) - textHeight) / 2;
        extent.bottom = extent.top + textHeight;
        extent.right = std::min(extent.right, text.right);
        InflateRect(&extent, 2, 1);
        DrawFocusRect(dc, &extent);
    }
    if (radioFont) {
        // The font must be out of the DC before it can be deleted.
        SelectObject(dc, oldFont);
        DeleteObject(radioFont);
    }
}

// ---- SkinLabel ----

SkinLabel::~SkinLabel()
{
    // As for the button, the window may outlive the object; its timer has to stop too. The font
    // and the brush belong to the object and go in either case.
    if (window_ && IsWindow(window_)) {
        KillTimer(window_, kFlashTimer);
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        RemovePropW(window_, kLabelProperty);
    }
    if (font_)
        DeleteObject(font_);
    if (background_)
        DeleteObject(background_);
}

bool SkinLabel::Attach(HWND label)
{
    if (!label || window_)
        return false;
    window_ = label;
    // A control answers null when it uses the system font.
    HGDIOBJ current = reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0));
    if (!current)
        current = GetStockObject(SYSTEM_FONT);
    // The label's present font is the starting point for the font setters, which change one field
    // each. Font settings made before Attach are overwritten here.
    GetObjectW(current, sizeof logFont_, &logFont_);
    background_ = CreateSolidBrush(backgroundColour_);
    RebuildFont();
    SetPropW(window_, kLabelProperty, this);
    original_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SkinLabel::WindowProc)));
    return true;
}

void SkinLabel::RebuildFont()
{
    // Draw puts the previous font back before it returns, so font_ is not selected anywhere when
    // it is replaced.
    if (font_)
        DeleteObject(font_);
    font_ = CreateFontIndirectW(&logFont_);
}

void SkinLabel::ChangeStyle(int index, LONG_PTR bits, bool set)
{
    // Window styles live in the window, so a change made before Attach is dropped, unlike the
    // colours, which are kept in the object.
    if (!window_)
        return;
    const LONG_PTR style = GetWindowLongPtrW(window_, index);
    SetWindowLongPtrW(window_, index, set ? style | bits : style & ~bits);
    // A border or an edge changes the frame: let the system measure it again.
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

SkinLabel& SkinLabel::SetBkColor(COLORREF colour, COLORREF endColour, bool gradient)
{
    backgroundColour_ = colour;
    // From now on a change of the system colours no longer replaces this background.
    systemBackground_ = false;
    gradientEnd_ = endColour;
    // A gradient without an end colour falls back to the plain fill. The brush below is for that
    // plain fill; the gradient works from the two colours.
    gradient_ = gradient && endColour != CLR_INVALID;
    if (background_)
        DeleteObject(background_);
    background_ = CreateSolidBrush(colour);
    RedrawWithParent();
    return *this;
}

SkinLabel& SkinLabel::SetTextColor(COLORREF colour)
{
    textColour_ = colour;
    RedrawWithParent();
    return *this;
}

SkinLabel& SkinLabel::SetText(const std::wstring& text)
{
    // The text is kept by the window alone, so there is nothing to set before Attach.
    if (window_) {
        SetWindowTextW(window_, text.c_str());
        RedrawWithParent();
    }
    return *this;
}

SkinLabel& SkinLabel::SetFontBold(bool bold)
{
    logFont_.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    return SetFont(logFont_);
}

SkinLabel& SkinLabel::SetFontName(const std::wstring& face, BYTE charSet)
{
    // Cuts a longer name to 31 characters and the null, which is all that lfFaceName holds.
    lstrcpynW(logFont_.lfFaceName, face.c_str(), LF_FACESIZE);
    logFont_.lfCharSet = charSet;
    return SetFont(logFont_);
}

SkinLabel& SkinLabel::SetFontUnderline(bool underline)
{
    logFont_.lfUnderline = underline;
    return SetFont(logFont_);
}

SkinLabel& SkinLabel::SetFontItalic(bool italic)
{
    logFont_.lfItalic = italic;
    return SetFont(logFont_);
}

SkinLabel& SkinLabel::SetFontSize(int points)
{
    // PointsToHeight counts in tenths: 9 points go in as 90 and come out as -12 at 96 dots per
    // inch. A width of 0 lets Windows choose the one that suits the new height.
    logFont_.lfHeight = PointsToHeight(points * 10);
    logFont_.lfWidth = 0;
    return SetFont(logFont_);
}

SkinLabel& SkinLabel::SetSunken(bool sunken)
{
    ChangeStyle(GWL_EXSTYLE, WS_EX_STATICEDGE, sunken);
    RedrawWithParent();
    return *this;
}

SkinLabel& SkinLabel::SetBorder(bool border)
{
    ChangeStyle(GWL_STYLE, WS_BORDER, border);
    RedrawWithParent();
    return *this;
}

SkinLabel& SkinLabel::SetTransparent(bool transparent)
{
    // Two things work together: Draw leaves out its background for a transparent label, and the
    // extended style has the sibling windows beneath it painted first.
    transparent_ = transparent;
    if (window_) {
        const LONG_PTR extended = GetWindowLongPtrW(window_, GWL_EXSTYLE);
        SetWindowLongPtrW(window_, GWL_EXSTYLE,
                          transparent ? extended | WS_EX_TRANSPARENT
                                      : extended & ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT));
    }
    RedrawWithParent();
    return *this;
}

void SkinLabel::StartFlashing(Flash mode, bool flash)
{
    // Text and background share one timer and one mode, so starting either replaces the other, and
    // switching either off stops whatever is flashing.
    if (window_)
        KillTimer(window_, kFlashTimer);
    flash_ = flash ? mode : Flash::none;
    // Begins with the visible phase, and on stopping makes sure that the label is not left in its
    // hidden one.
    offPhase_ = false;
    if (flash && window_)
        SetTimer(window_, kFlashTimer, kFlashPeriodMs, nullptr);
    RedrawWithParent();
}

SkinLabel& SkinLabel::FlashText(bool flash)
{
    StartFlashing(Flash::text, flash);
    return *this;
}

SkinLabel& SkinLabel::FlashBackground(bool flash)
{
    StartFlashing(Flash::background, flash);
    return *this;
}

void SkinLabel::SetLinkMode(Link mode, bool notify)
{
    // With notify a click is reported to the parent; without it the target is opened directly. Web
    // and mail links share this one mode, so switching off either kind ends the other as well.
    notify_ = notify;
    link_ = mode;
    // A static control sees the mouse only with SS_NOTIFY; otherwise clicks fall through to the parent.
    if (window_) {
        const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
        SetWindowLongPtrW(window_, GWL_STYLE, mode != Link::none ? style | SS_NOTIFY : style & ~static_cast<LONG_PTR>(SS_NOTIFY));
    }
    RedrawWithParent();
}

SkinLabel& SkinLabel::SetLink(bool link, bool notify)
{
    SetLinkMode(link ? Link::url : Link::none, notify);
    return *this;
}

SkinLabel& SkinLabel::SetLinkCursor(HCURSOR cursor)
{
    // The cursor is not destroyed with the label: its owner must keep it alive as long as the
    // label uses it.
    linkCursor_ = cursor;
    RedrawWithParent();
    return *this;
}

SkinLabel& SkinLabel::SetText3D(bool text3D, bool raised)
{
    text3D_ = text3D;
    raised_ = raised;
    RedrawWithParent();
    return *this;
}

SkinLabel& SkinLabel::SetRotationAngle(int degrees, bool rotation)
{
    // Fonts count angles in tenths of a degree, so 45 becomes 450. Both fields get the same value,
    // as the default graphics mode requires. The angle turns the font; rotation makes Draw place
    // the text by its centre.
    logFont_.lfEscapement = logFont_.lfOrientation = degrees * 10;
    rotated_ = rotation;
    return SetFont(logFont_);
}

SkinLabel& SkinLabel::Set3DHiliteColor(COLORREF colour)
{
    hiliteColour_ = colour;
    RedrawWithParent();
    return *this;
}

SkinLabel& SkinLabel::SetFont(const LOGFONTW& font)
{
    logFont_ = font;
    RebuildFont();
    RedrawWithParent();
    return *this;
}

SkinLabel& SkinLabel::SetMailLink(bool link, bool notify)
{
    SetLinkMode(link ? Link::mail : Link::none, notify);
    return *this;
}

SkinLabel& SkinLabel::SetLinkURL(const std::wstring& url)
{
    linkUrl_ = url;
    RedrawWithParent();
    return *this;
}

std::wstring SkinLabel::LinkTarget() const
{
    const std::wstring text = window_ ? WindowText(window_) : std::wstring();
    // A mail link always takes the address from the label's text. A web link uses the text only
    // when no URL was set.
    if (link_ == Link::mail)
        return L"mailto:" + text;
    return linkUrl_.empty() ? text : linkUrl_;
}

void SkinLabel::OnClick()
{
    if (link_ == Link::none)
        return;
    if (notify_) {
        NMHDR header{window_, static_cast<UINT_PTR>(GetDlgCtrlID(window_)), kLinkClicked};
        // SendMessageW returns after the parent has handled the message, so the header can live on
        // the stack.
        SendMessageW(GetParent(window_), WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
        return;
    }
    ShellExecuteW(nullptr, L"open", LinkTarget().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void SkinLabel::RedrawWithParent()
{
    if (!window_)
        return;
    // The parent paints what shows through a transparent label, then the label its text.
    const HWND parent = GetParent(window_);
    RECT area{};
    GetWindowRect(window_, &area);
    // A RECT is mapped as its two corner points, from the screen to the parent's client area,
    // which is what RedrawWindow expects.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
    // RDW_UPDATENOW paints before this returns, so each setter shows its effect at once, at the
    // price of one repaint per call in a chain.
    RedrawWindow(parent, &area, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

LRESULT CALLBACK SkinLabel::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = static_cast<SkinLabel*>(GetPropW(window, kLabelProperty));
    return self ? self->Handle(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT SkinLabel::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Needed after WM_NCDESTROY has cleared window_, as in BmpButton::Handle.
    const WNDPROC original = original_;
    const HWND window = window_;
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint{};
        HDC dc = BeginPaint(window_, &paint);
        Draw(dc);
        EndPaint(window_, &paint);
        return 0;
    }
    // Another window asks for the picture in its own DC; there is no update region, so BeginPaint
    // has no place here.
    case WM_PRINTCLIENT:
        Draw(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_ERASEBKGND:
        return 1;  // Draw covers the whole label, or lets the parent show through
    case WM_TIMER:
        // Timers with other ids belong to the original procedure.
        if (wParam != kFlashTimer)
            break;
        if (flash_ != Flash::none) {
            offPhase_ = !offPhase_;
            RedrawWithParent();
        }
        return 0;
    case WM_SETCURSOR:
        // TRUE ends the handling; otherwise the original procedure would put its own cursor back.
        if (link_ != Link::none && linkCursor_) {
            ::SetCursor(linkCursor_);
            return TRUE;
        }
        break;
    case WM_LBUTTONDOWN:
        OnClick();
        break;
    case WM_SYSCOLORCHANGE:
        // Only a label whose background was never set by SetBkColor follows the system's button
        // colour.
        if (systemBackground_) {
            backgroundColour_ = GetSysColor(COLOR_BTNFACE);
            if (background_)
                DeleteObject(background_);
            background_ = CreateSolidBrush(backgroundColour_);
        }
        RedrawWithParent();
        break;
    case WM_NCDESTROY:
        // Timer, procedure and property go while the handle is still valid; the message then
        // continues to the original procedure.
        KillTimer(window_, kFlashTimer);
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        RemovePropW(window_, kLabelProperty);
        window_ = nullptr;
        break;
    default:
        break;
    }
    return CallWindowProcW(original, window, message, wParam, lParam);
}

void SkinLabel::FillBackground(HDC dc, const RECT& client) const
{
    // In its hidden phase a flashing background shows the button colour, also in place of a
    // gradient.
    if (flash_ == Flash::background && offPhase_) {
        FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
        return;
    }
    if (!gradient_) {
        FillRect(dc, &client, background_);
        return;
    }
    // Vertical bands from the start colour at the left to the end colour at the right, each
    // channel stepped in 8.8 fixed point; at most 100 bands, one per column on narrow labels.
    const int width = Width(client);
    // A width of 205 gives 100 bands of 2 pixels, the last one widened to run from 198 to 205. A
    // width of 40 gives 40 bands of 1 pixel, and a width of 0 still gives one band, so the
    // division below holds.
    const int bands = std::max(1, std::min(100, width));
    const int bandWidth = width / bands;
    const auto channel = [&](BYTE from, BYTE to, int band) {
        // One band has no distance to step over, and bands - 1 would divide by zero.
        if (bands == 1)
            return static_cast<int>(from);
        // The step is a colour difference times 256; adding 128 before the shift rounds to the
        // nearest value. From 0 to 255 over 100 bands the step is 659, so band 50 gets (32950 +
        // 128) >> 8 = 129.
        const int step = ((to - from) * 256) / (bands - 1);
        const int last = band == bands - 1;  // the last band is the end colour exactly
        return last ? static_cast<int>(to) : from + ((step * band + 128) >> 8);
    };
    for (int band = 0; band < bands; ++band) {
        const COLORREF colour = RGB(channel(GetRValue(backgroundColour_), GetRValue(gradientEnd_), band),
                                    channel(GetGValue(backgroundColour_), GetGValue(gradientEnd_), band),
                                    channel(GetBValue(backgroundColour_), GetBValue(gradientEnd_), band));
        RECT stripe{client.left + band * bandWidth, client.top, client.left + (band + 1) * bandWidth, client.bottom};
        if (band == bands - 1)
            stripe.right = client.right;
        ::SetBkColor(dc, colour);
        // With ETO_OPAQUE and no text this just fills the stripe with the background colour,
        // without a brush for each band.
        ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &stripe, nullptr, 0, nullptr);
    }
}

void SkinLabel::Draw(HDC dc)
{
    RECT client{};
    GetClientRect(window_, &client);

    // An opaque label is composed off screen and copied at the end. A transparent one draws
    // straight onto what the parent has painted, since a canvas would cover that.
    std::optional<MemoryCanvas> canvas;
    if (!transparent_)
        canvas.emplace(dc, Width(client), Height(client));
    HDC target = canvas ? canvas->dc() : dc;
    if (canvas)
        FillBackground(target, client);

    // In the hidden phase the text is still drawn, but in the background colour.
    const bool textHidden = flash_ == Flash::text && offPhase_;
    SetBkMode(target, TRANSPARENT);
    ::SetTextColor(target, textHidden ? backgroundColour_ : textColour_);
    const HGDIOBJ oldFont = SelectObject(target, font_);

    const std::wstring text = WindowText(window_);
    const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
    UINT format = 0;
    switch (style & SS_TYPEMASK) {
    case SS_CENTER:
        format = DT_CENTER | DT_WORDBREAK;
        break;
    case SS_RIGHT:
        format = DT_RIGHT | DT_WORDBREAK;
        break;
    case SS_LEFTNOWORDWRAP:
        format = DT_LEFT;
        break;
    default:
        format = DT_LEFT | DT_WORDBREAK;
        break;
    }
    // DT_VCENTER works for a single line only, so wrapping is switched off for it. A text with
    // line breaks of its own keeps its lines and is centred from left to right instead.
    if (style & SS_CENTERIMAGE)
        format = text.find(L"\r\n") == std::wstring::npos ? (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER
                                                          : format | DT_CENTER;
    else if (text.find(L'\t') != std::wstring::npos)
        format |= DT_EXPANDTABS;
    if (style & SS_NOPREFIX)
        format |= DT_NOPREFIX;
    // A text too long for its one line ends with "...".
    if ((style & SS_ELLIPSISMASK) == SS_ENDELLIPSIS)
        format |= DT_END_ELLIPSIS;

    // DrawTextW does not lay out rotated fonts, so the text is placed with the middle of its
    // baseline at the centre of the label. The format flags, and with them wrapping, do not apply
    // here.
    if (rotated_) {
        const UINT oldAlign = SetTextAlign(target, TA_BASELINE | TA_CENTER);
        TextOutW(target, (client.left + client.right) / 2, (client.top + client.bottom) / 2, text.c_str(),
                 static_cast<int>(text.size()));
        SetTextAlign(target, oldAlign);
    } else {
        DrawTextW(target, text.c_str(), -1, &client, format);
        // The second copy lies over the first in the highlight colour, one pixel down and right
        // when raised, up and left when not.
        if (text3D_ && !textHidden) {
            RECT shifted = client;
            OffsetRect(&shifted, raised_ ? 1 : -1, raised_ ? 1 : -1);
            ::SetTextColor(target, hiliteColour_);
            DrawTextW(target, text.c_str(), -1, &shifted, format);
        }
    }

    // font_ must leave the DC before the canvas goes, because RebuildFont and the destructor
    // delete it later.
    SelectObject(target, oldFont);
    if (canvas) {
        BitBlt(dc, 0, 0, Width(client), Height(client), target, 0, 0, SRCCOPY);
        canvas.reset();
    }
}

}  // namespace setup
