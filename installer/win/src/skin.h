// The painted controls of the wizard: SkinBitmap (a bitmap with drawing helpers), BmpButton
// (a push button or check box painted from bitmaps) and SkinLabel (a static text with its own
// colour and font, painted transparently over its parent).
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
    // The region of the pixels that differ from colour (all of the bitmap for CLR_INVALID).
    HRGN CreateRegion(COLORREF colour) const;

private:
    HBITMAP bitmap_ = nullptr;
};

// The runs of a row-major 0x00RRGGBB pixel image that differ from colour, one rectangle per run,
// row by row: the shape a window takes from its background picture.
std::vector<RECT> OpaqueRuns(const std::vector<DWORD>& pixels, int width, int height, COLORREF colour);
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
    bool hovering_ = false;
    bool tracking_ = false;
    int checked_ = 0;
};

class SkinLabel {
public:
    SkinLabel() = default;
    ~SkinLabel();
    SkinLabel(const SkinLabel&) = delete;
    SkinLabel& operator=(const SkinLabel&) = delete;

    // Takes over a dialog's STATIC control; the font starts as the control's own.
    bool Attach(HWND label);
    HWND Handle() const { return window_; }

    SkinLabel& SetTextColor(COLORREF colour);
    SkinLabel& SetText(const std::wstring& text);
    SkinLabel& SetFontBold(bool bold);
    SkinLabel& SetFontName(const std::wstring& face, BYTE charSet);
    SkinLabel& SetFontSize(int points);
    SkinLabel& SetTransparent(bool transparent);

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void Paint();
    void RebuildFont();
    void RedrawWithParent();

    HWND window_ = nullptr;
    WNDPROC original_ = nullptr;
    COLORREF textColour_ = GetSysColor(COLOR_WINDOWTEXT);
    HBRUSH background_ = nullptr;
    LOGFONTW logFont_{};
    HFONT font_ = nullptr;
    bool transparent_ = false;
};

}  // namespace setup
