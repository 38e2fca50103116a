// The painted controls of the installer: SkinBitmap (a bitmap with drawing helpers and a cached
// region of its shape), BmpButton (a push button or check box painted from bitmaps) and SkinLabel
// (a static text with its own colours, font, background, flashing, link behaviour, 3D text and
// rotation). The wizard uses a part of them.
//
// The controls subclass the dialog's own BUTTON and STATIC windows. Owner-draw and click
// notifications arrive at the parent; the parent hands them back with ReflectToControl.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace setup {

class SkinBitmap {
public:
    SkinBitmap() = default;
    SkinBitmap(HINSTANCE module, UINT id) { Load(module, id); }
    ~SkinBitmap() { Reset(); }
    SkinBitmap(const SkinBitmap&) = delete;
    SkinBitmap& operator=(const SkinBitmap&) = delete;

    bool Load(HINSTANCE module, UINT id);
    // Takes ownership of a bitmap made elsewhere.
    void Adopt(HBITMAP bitmap);
    void Reset();
    bool IsLoaded() const { return bitmap_ != nullptr; }
    HBITMAP Handle() const { return bitmap_; }
    SIZE GetSize() const;

    void Draw(HDC dc, int x, int y) const;
    void DrawStretched(HDC dc, const RECT& target) const;
    // Keeps margins of cx columns and cy rows and stretches the middle; false (nothing drawn) when
    // twice a margin is not smaller than the target's or the bitmap's width or height.
    bool DrawNinePart(HDC dc, const RECT& target, int cx, int cy) const;
    // A new region (the caller's) of the pixels that differ from colour: all rows are scanned when
    // inner is empty, else only the frame around inner, which belongs to the region whole. Colour
    // CLR_INVALID gives the bitmap's whole rectangle. The region is built once per colour and
    // inner rectangle and kept until the bitmap changes.
    HRGN CreateRegion(COLORREF colour, const RECT& inner = RECT{}) const;

private:
    void DropRegion() const;
    HRGN BuildRegion(COLORREF colour, const RECT& inner) const;

    HBITMAP bitmap_ = nullptr;
    // The cached region and what it was built for (colour CLR_INVALID: none yet).
    mutable HRGN region_ = nullptr;
    mutable COLORREF regionColour_ = CLR_INVALID;
    mutable RECT regionInner_{};
};

// The runs of a row-major 0x00RRGGBB pixel image that differ from colour, one rectangle per run,
// row by row: the shape a window takes from its background picture. Pixels inside inner (when it
// is not empty) count as differing.
std::vector<RECT> OpaqueRuns(const std::vector<DWORD>& pixels, int width, int height, COLORREF colour,
                             const RECT& inner = RECT{});
// The pixels of a bitmap, top row first, as 0x00RRGGBB.
std::vector<DWORD> BitmapPixels(HBITMAP bitmap, int& width, int& height);

// Hands WM_DRAWITEM and WM_COMMAND of a subclassed control back to it. True when it handled them.
bool ReflectToControl(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

class BmpButton {
public:
    enum Type { kPushButton = 0, kDefPushButton = 1, kCheckBox = 2, kAutoCheckBox = 3, kRadio = 4, kAutoRadio = 9 };

    BmpButton() = default;
    ~BmpButton();
    BmpButton(const BmpButton&) = delete;
    BmpButton& operator=(const BmpButton&) = delete;

    // Takes over a dialog's BUTTON control.
    bool Attach(HWND button);
    HWND Handle() const { return window_; }

    // Resource ids, 0 = none. False when the normal bitmap or any given one fails to load.
    bool SetBitmaps(HINSTANCE module, UINT normal, UINT pressed, UINT hover, UINT checked, UINT disabled,
                    UINT disabledChecked);
    SIZE GetBitmapSize() const { return normal_.GetSize(); }
    // Sizes the button to its bitmap (check boxes and radio buttons also make room for their
    // caption) and moves it to (x, y) unless both are 0.
    void MoveToBitmapSize(int x, int y);
    int GetCheck() const { return checked_; }
    void SetCheck(int state);
    int GetButtonType() const { return type_; }
    // The colour of the normal bitmap that the button leaves out of its shape, so that the parent
    // shows there; CLR_INVALID (as SetBitmaps leaves it) keeps the whole rectangle.
    void SetTransparentColor(COLORREF colour);
    COLORREF GetTransparentColor() const { return transparentColour_; }

    static BmpButton* FromHandle(HWND window);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void DrawItem(const DRAWITEMSTRUCT& item);
    void DrawPushButton(HDC dc, const RECT& client, const DRAWITEMSTRUCT& item);
    void DrawCheckButton(HDC dc, const RECT& client, const DRAWITEMSTRUCT& item);
    void OnClicked();
    bool ShowsFocus(const DRAWITEMSTRUCT& item) const;

    friend bool ReflectToControl(UINT, WPARAM, LPARAM, LRESULT&);

    HWND window_ = nullptr;
    WNDPROC original_ = nullptr;
    SkinBitmap normal_, pressed_, checkedBitmap_, hover_, disabled_, disabledChecked_;
    int type_ = -1;
    COLORREF transparentColour_ = CLR_INVALID;
    bool hovering_ = false;
    bool tracking_ = false;
    int checked_ = 0;
};

class SkinLabel {
public:
    // WM_NOTIFY code sent to the parent when a link label that notifies is clicked.
    static constexpr UINT kLinkClicked = 0x8200;
    static constexpr UINT_PTR kFlashTimer = 1;
    static constexpr UINT kFlashPeriodMs = 500;

    SkinLabel() = default;
    virtual ~SkinLabel();
    SkinLabel(const SkinLabel&) = delete;
    SkinLabel& operator=(const SkinLabel&) = delete;

    // Takes over a dialog's STATIC control; the font starts as the control's own.
    bool Attach(HWND label);
    HWND Handle() const { return window_; }

    // Each setter redraws the label with its parent and returns it, so that calls can be chained.
    virtual SkinLabel& SetBkColor(COLORREF colour, COLORREF endColour = CLR_INVALID, bool gradient = false);
    virtual SkinLabel& SetTextColor(COLORREF colour);
    virtual SkinLabel& SetText(const std::wstring& text);
    virtual SkinLabel& SetFontBold(bool bold);
    virtual SkinLabel& SetFontName(const std::wstring& face, BYTE charSet);
    virtual SkinLabel& SetFontUnderline(bool underline);
    virtual SkinLabel& SetFontItalic(bool italic);
    virtual SkinLabel& SetFontSize(int points);
    virtual SkinLabel& SetSunken(bool sunken);
    virtual SkinLabel& SetBorder(bool border);
    virtual SkinLabel& SetTransparent(bool transparent);
    // Flashing: every 500 ms the label toggles between its on and off phases. The text hides in its
    // off phase (drawn in the background colour); a flashing background shows the system's
    // button-face colour in its off phase.
    virtual SkinLabel& FlashText(bool flash);
    virtual SkinLabel& FlashBackground(bool flash);
    // A click on a link notifies the parent (WM_NOTIFY, kLinkClicked) when notify is set, else opens
    // LinkTarget() with the shell.
    virtual SkinLabel& SetLink(bool link, bool notify);
    virtual SkinLabel& SetLinkCursor(HCURSOR cursor);
    // The text is drawn a second time in the highlight colour, one pixel down and right when raised,
    // up and left when sunken.
    virtual SkinLabel& SetText3D(bool text3D, bool raised = true);
    // The font's escapement and orientation; a rotated label draws its text centred on its baseline.
    virtual SkinLabel& SetRotationAngle(int degrees, bool rotation);
    virtual SkinLabel& Set3DHiliteColor(COLORREF colour);
    virtual SkinLabel& SetFont(const LOGFONTW& font);
    virtual SkinLabel& SetMailLink(bool link, bool notify);
    virtual SkinLabel& SetLinkURL(const std::wstring& url);

    // What a click on the link opens: the URL, else the label's text; "mailto:" and the text for a
    // mail link.
    std::wstring LinkTarget() const;
    // The font the label draws with.
    const LOGFONTW& Font() const { return logFont_; }

private:
    enum class Flash { none, text, background };
    enum class Link { none, url, mail };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Draw(HDC dc);
    void FillBackground(HDC dc, const RECT& client) const;
    void StartFlashing(Flash mode, bool flash);
    void SetLinkMode(Link mode, bool notify);
    void OnClick();
    void ChangeStyle(int index, LONG_PTR bits, bool set);
    void RebuildFont();
    void RedrawWithParent();

    HWND window_ = nullptr;
    WNDPROC original_ = nullptr;
    COLORREF textColour_ = GetSysColor(COLOR_WINDOWTEXT);
    COLORREF hiliteColour_ = RGB(255, 255, 255);
    COLORREF backgroundColour_ = GetSysColor(COLOR_BTNFACE);
    bool systemBackground_ = true;  // the button-face colour, renewed when the system colours change
    HBRUSH background_ = nullptr;
    COLORREF gradientEnd_ = CLR_INVALID;
    bool gradient_ = false;
    LOGFONTW logFont_{};
    HFONT font_ = nullptr;
    bool transparent_ = false;
    Flash flash_ = Flash::none;
    bool offPhase_ = false;
    Link link_ = Link::none;
    bool notify_ = false;
    std::wstring linkUrl_;
    HCURSOR linkCursor_ = nullptr;
    bool text3D_ = false;
    bool raised_ = true;
    bool rotated_ = false;
};

}  // namespace setup
