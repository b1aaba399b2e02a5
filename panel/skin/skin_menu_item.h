#pragma once
// CxSkinMenuItem: one entry of a skinned menu. Not a layer but a record the
// menu lays out, hit-tests and draws: text, a title column for the check
// mark, an icon per state, per-state fonts and colours, the Win32 menu flags
// (separator, checked, disabled, grayed), an optional sub-menu and a hover
// effect (1 the over state's background image, 2 an outline, 3 a glow).
#include <memory>
#include <string>

#include "panel/skin/skin_object.h"
#include "platform/ui/afx_gdi.h"
#include "platform/ui/gdiplus.h"

class CxSkinMenu;

class CxSkinMenuItem : public CxSkinObject {
public:
    static constexpr int kSeparator = 2048;  // MF_SEPARATOR
    static constexpr int kChecked = 8;       // MF_CHECKED
    static constexpr int kDisabled = 2;      // MF_DISABLED
    static constexpr int kGrayed = 1;        // MF_GRAYED
    static constexpr Gdiplus::ARGB kDisabledTextColor = 0xFF808080;

    CxSkinMenuItem();
    ~CxSkinMenuItem() override;

    // IxSkinObject: creating does nothing and succeeds; the id is the item's.
    BOOL Create() override { return TRUE; }
    std::u16string GetTypeName() const override { return u"SkinMenuItem"; }
    void SetId(int id) override { id_ = id; }

    void SetFlags(int flags) { flags_ = flags; }
    int GetFlags() const { return flags_; }
    void SetName(LPCWSTR name) { name_ = name != nullptr ? name : u""; }
    void SetText(LPCWSTR text) { text_ = text != nullptr ? text : u""; }
    void SetHeight(int height) { height_ = height; }
    void SetTitleWidth(int width) { titleWidth_ = width; }
    void SetSkipTitleDrawing(BOOL skip) { skipTitleDrawing_ = skip; }
    void SetDrawTextContent(BOOL draw) { drawTextContent_ = draw; }
    void SetEffect(int effect) { effect_ = effect; }
    // state 0 normal, 1 over; other states change nothing.
    void SetBackColor(int state, Gdiplus::ARGB color);
    void SetTextColor(int state, Gdiplus::ARGB color);
    void SetFontName(int state, LPCWSTR face);
    void SetFontWeight(int state, int style);
    void SetFontHeight(int state, int size);
    void SetContentImage(int state, LPCWSTR path);
    void SetBackgroundImage(int state, LPCWSTR path);
    void SetIconImage(LPCWSTR path);
    void SetCheckImage(LPCWSTR path);
    void SetSubMenuImage(LPCWSTR path);
    void SetSeparatorImage(LPCWSTR path);
    // The sub-menu opens from this item and reports to the handler of the
    // menu that holds the item.
    void SetSubMenu(CxSkinMenu* menu);
    void SetParentMenu(CxSkinObject* menu) { parentMenu_ = menu; }
    void SetGlowColor(Gdiplus::ARGB color) { glowColor_ = color; }

    // The larger text width of both state fonts, plus the title column and
    // the normal icon's width + 14 (+ 10 without an icon).
    int GetWidth(CDC* dc);
    void Draw(CDC* dc, BOOL hovered);
    void DrawHighlight(CDC* dc);
    void SetRect(POINT position, SIZE size);
    RECT GetRect() const { return RECT{x_, y_, x_ + width_, y_ + height_}; }
    // A separator is as high as its image (0 without one).
    int GetHeight() const;
    std::u16string GetToolTip() const { return IsSeparator() ? std::u16string() : text_; }
    int GetId() const { return IsSeparator() ? 0 : id_; }
    std::u16string GetName() const { return name_; }
    CxSkinMenu* GetSubMenu() const { return subMenu_; }
    BOOL HitTestClick(POINT point) const;
    BOOL HitTestHover(POINT point);
    BOOL IsTextTruncated() const { return textTruncated_; }
    // Where the text starts: after the title column and the icon.
    int TextLeft() const;
    BOOL IsHovered() const { return hovered_; }
    bool IsSeparator() const { return (flags_ & kSeparator) != 0; }
    bool IsUnavailable() const { return (flags_ & (kDisabled | kGrayed)) != 0; }

    // Fade steps the glow is drawn over itself (the menu's hover fade).
    void SetFadeStep(int step) { fadeStep_ = step; }

private:
    struct StateStyle {
        std::u16string face;
        int style = 0;
        int size = 0;
        Gdiplus::ARGB textColor = 0xFF000000;
        Gdiplus::ARGB backColor = 0xFFFFFFFF;
        std::unique_ptr<Gdiplus::Bitmap> content;
        std::unique_ptr<Gdiplus::Bitmap> background;
        std::unique_ptr<Gdiplus::Font> font;
    };
    StateStyle* StateOf(int state);
    void MakeFonts();
    Gdiplus::Bitmap* Icon() const;

    int id_ = 0;
    CxSkinObject* parentMenu_ = nullptr;
    std::u16string name_;
    std::u16string text_;
    int flags_ = 0;
    int height_ = 24;
    int titleWidth_ = 24;
    BOOL skipTitleDrawing_ = FALSE;
    BOOL drawTextContent_ = TRUE;
    int effect_ = 0;
    Gdiplus::ARGB glowColor_ = 0x3C288CF0;
    int x_ = 0, y_ = 0, width_ = 0;
    BOOL hovered_ = FALSE;
    BOOL textTruncated_ = FALSE;
    CxSkinMenu* subMenu_ = nullptr;
    std::unique_ptr<Gdiplus::Bitmap> separatorImage_, hoverImage_, iconImage_, checkImage_, subMenuImage_;
    StateStyle states_[2];
    int fadeStep_ = 1;
};
