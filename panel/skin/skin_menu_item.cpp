/*
 * Keeps the look and place of one menu entry and draws it. The menu asks for its width and height,
 * assigns a rectangle through SetRect and then draws; hit tests and text placement read that
 * rectangle. Styles come in two states, 0 for normal and 1 for hovered, with fonts made when first
 * needed. HitTestHover and Draw both set the hovered flag, which picks the icon and lets
 * DrawHighlight work.
 */
#include "panel/skin/skin_menu_item.h"

#include <algorithm>

#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_image.h"
#include "panel/skin/skin_image_slot.h"
#include "panel/skin/skin_drawing.h"
#include "platform/ui/layered_window.h"

namespace {

// Meant to be far wider than a menu text, so that the measured width is the full one and not that
// of a trimmed text.
constexpr float kLayoutWidth = 10000.0f;
constexpr float kLayoutHeight = 100.0f;
constexpr int kIconGap = 14;
constexpr int kTextGap = 10;

// Measuring and drawing share this format; with different ones the truncation test in Draw would
// not match what is drawn.
void SetTextFormat(Gdiplus::StringFormat& format) {
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    format.SetAlignment(Gdiplus::StringAlignmentNear);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
}

float MeasureText(Gdiplus::Graphics& graphics, const std::u16string& text, const Gdiplus::Font* font) {
    if (font == nullptr || text.empty()) return 0.0f;
    Gdiplus::StringFormat format;
    SetTextFormat(format);
    Gdiplus::RectF box;
    graphics.MeasureString(text.c_str(), static_cast<INT>(text.size()), font,
                           Gdiplus::RectF(0.0f, 0.0f, kLayoutWidth, kLayoutHeight), &format, &box);
    return box.Width;
}

// The display's vertical DPI (one display, one DPI).
int ScreenDpiY() {
    HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ::ReleaseDC(nullptr, screen);
    // Falls back to 96 when there is no screen DC or it reports nothing usable, so callers can
    // scale by the result.
    return dpi > 0 ? dpi : 96;
}

}  // namespace

CxSkinMenuItem::CxSkinMenuItem() {
    for (StateStyle& state : states_) state.face = CxSkinCtrl::DefaultFontFace();
}

CxSkinMenuItem::~CxSkinMenuItem() = default;

// Gives null for a state other than 0 or 1, and the setters then do nothing.
CxSkinMenuItem::StateStyle* CxSkinMenuItem::StateOf(int state) {
    return state == 0 || state == 1 ? &states_[state] : nullptr;
}

void CxSkinMenuItem::SetBackColor(int state, Gdiplus::ARGB color) {
    if (StateStyle* style = StateOf(state)) style->backColor = color;
}

void CxSkinMenuItem::SetTextColor(int state, Gdiplus::ARGB color) {
    if (StateStyle* style = StateOf(state)) style->textColor = color;
}

// A font change makes the state's font again at the next use.
void CxSkinMenuItem::SetFontName(int state, LPCWSTR face) {
    if (StateStyle* style = StateOf(state)) {
        style->face = face != nullptr ? face : u"";
        style->font.reset();
    }
}

void CxSkinMenuItem::SetFontWeight(int state, int fontStyle) {
    if (StateStyle* style = StateOf(state)) {
        style->style = fontStyle;
        style->font.reset();
    }
}

void CxSkinMenuItem::SetFontHeight(int state, int size) {
    if (StateStyle* style = StateOf(state)) {
        style->size = size;
        style->font.reset();
    }
}

// A null or empty path keeps the present image; a failed load empties the slot and throws. The
// other image setters here follow the same rule.
void CxSkinMenuItem::SetContentImage(int state, LPCWSTR path) {
    if (StateStyle* style = StateOf(state)) {
        LoadImageSlot(style->content, path, SlotRule::KeepOnEmptyClearOnFailure, u"SetItemContentImage: failed to load %s");
    }
}

void CxSkinMenuItem::SetBackgroundImage(int state, LPCWSTR path) {
    if (StateStyle* style = StateOf(state)) {
        LoadImageSlot(style->background, path, SlotRule::KeepOnEmptyClearOnFailure,
                      u"SetItemContentImage: failed to load %s");
    }
}

void CxSkinMenuItem::SetIconImage(LPCWSTR path) {
    LoadImageSlot(iconImage_, path, SlotRule::KeepOnEmptyClearOnFailure, u"LoadImage: failed to load %s");
}

void CxSkinMenuItem::SetCheckImage(LPCWSTR path) {
    LoadImageSlot(checkImage_, path, SlotRule::KeepOnEmptyClearOnFailure, u"LoadImage: failed to load %s");
}

void CxSkinMenuItem::SetSubMenuImage(LPCWSTR path) {
    LoadImageSlot(subMenuImage_, path, SlotRule::KeepOnEmptyClearOnFailure, u"LoadImage: failed to load %s");
}

void CxSkinMenuItem::SetSeparatorImage(LPCWSTR path) {
    LoadImageSlot(separatorImage_, path, SlotRule::KeepOnEmptyClearOnFailure, u"LoadImage: failed to load %s");
}

void CxSkinMenuItem::SetSubMenu(CxSkinMenu* menu) {
    subMenu_ = menu;
    // An item not yet in a menu has no holder, and the cast gives null; AddItem adopts the
    // sub-menu later.
    if (auto* holder = dynamic_cast<CxSkinMenu*>(parentMenu_)) holder->AdoptSubMenu(menu);
}

// Fills in only the fonts that are missing, which are those never made or dropped by a setter. A
// size of 0 or less becomes 9 points.
void CxSkinMenuItem::MakeFonts() {
    for (StateStyle& state : states_) {
        if (state.font) continue;
        state.font.reset(CxSkinCtrl::CreateSkinFont(state.face.c_str(), state.size > 0 ? state.size : 9, state.style,
                                                    Gdiplus::UnitPoint));
    }
}

// A hovered item without a hover image of its own keeps showing the normal one.
Gdiplus::Bitmap* CxSkinMenuItem::Icon() const {
    if (hovered_ && states_[1].content) return states_[1].content.get();
    return states_[0].content.get();
}

// With x at 5, a title width of 30 and an icon 16 wide, the text starts at 51.
int CxSkinMenuItem::TextLeft() const {
    const Gdiplus::Bitmap* icon = Icon();
    return x_ + titleWidth_ + (icon != nullptr ? static_cast<int>(ImageSize(icon).cx) : 0);
}

int CxSkinMenuItem::GetWidth(CDC* /*dc*/) {
    int width = 0;
    if (!text_.empty()) {
        MakeFonts();
        // A one-pixel bitmap is enough, as it only supplies a Graphics to measure with.
        Gdiplus::Bitmap scratch(1, 1, PixelFormat32bppARGB);
        Gdiplus::Graphics graphics(&scratch);
        // The wider of the two states counts, so the menu need not grow when an item is hovered.
        // Texts of 61.7 and 64.2 give 64; with a title of 30 and an icon of 16 the item measures
        // 124, and without an icon 104.
        width = static_cast<int>(std::max(MeasureText(graphics, text_, states_[0].font.get()),
                                          MeasureText(graphics, text_, states_[1].font.get())));
    }
    width += titleWidth_;
    const SIZE icon = ImageSize(states_[0].content.get());
    width += states_[0].content ? static_cast<int>(icon.cx) + kIconGap : kTextGap;
    return width;
}

void CxSkinMenuItem::SetRect(POINT position, SIZE size) {
    x_ = position.x;
    y_ = position.y;
    width_ = size.cx;
    height_ = size.cy;
}

// A separator is as high as its image and takes no room without one; the stored height does not
// count for it.
int CxSkinMenuItem::GetHeight() const {
    if (IsSeparator()) return separatorImage_ ? static_cast<int>(ImageSize(separatorImage_.get()).cy) : 0;
    return height_;
}

// The far edges are excluded, so a point on the border between two stacked items hits only the
// lower one.
BOOL CxSkinMenuItem::HitTestClick(POINT point) const {
    if (IsSeparator() || IsUnavailable() || height_ == 0) return FALSE;
    return point.x >= x_ && point.x < x_ + width_ && point.y >= y_ && point.y < y_ + height_;
}

// Not a plain query: the answer is kept and affects the icon and glow until the next hover test or
// drawing.
BOOL CxSkinMenuItem::HitTestHover(POINT point) {
    hovered_ = HitTestClick(point);
    return hovered_;
}

void CxSkinMenuItem::Draw(CDC* dc, BOOL hovered) {
    Gdiplus::Graphics graphics(dc->GetSafeHdc());
    const int right = x_ + width_;
    if (IsSeparator()) {
        if (separatorImage_) {
            graphics.DrawImage(separatorImage_.get(), x_ + titleWidth_, y_, width_ - titleWidth_, GetHeight());
        }
        return;
    }
    MakeFonts();
    // Must come before the effects and the icon, since DrawHighlight and Icon read the flag.
    hovered_ = hovered;
    if (hovered) {
        // With skipTitleDrawing_ the hover effect starts to the right of the title column and
        // leaves the column bare.
        const int x0 = skipTitleDrawing_ ? x_ + titleWidth_ : x_;
        if (effect_ == 1 && states_[1].background) {
            graphics.DrawImage(states_[1].background.get(), x0, y_, right - x0, height_);
        } else if (effect_ == 2) {
            const Gdiplus::Pen pen(Gdiplus::Color(states_[1].backColor), 1.0f);
            graphics.DrawRectangle(&pen, x0, y_, right - x0, height_);
        } else if (effect_ == 3) {
            DrawHighlight(dc);
        }
    }
    if ((flags_ & kChecked) != 0 && checkImage_) {
        const SIZE check = ImageSize(checkImage_.get());
        // Centred in the title column: a check 16 wide in a title of 30 starts 7 from the left.
        graphics.DrawImage(checkImage_.get(), x_ + (titleWidth_ - check.cx) / 2, y_ + (height_ - check.cy) / 2,
                           static_cast<INT>(check.cx), static_cast<INT>(check.cy));
    }
    if (subMenu_ != nullptr && subMenuImage_) {
        const SIZE arrow = ImageSize(subMenuImage_.get());
        graphics.DrawImage(subMenuImage_.get(), right - arrow.cx, y_ + (height_ - arrow.cy) / 2,
                           static_cast<INT>(arrow.cx), static_cast<INT>(arrow.cy));
    }
    if (Gdiplus::Bitmap* icon = Icon()) {
        const SIZE size = ImageSize(icon);
        const Gdiplus::Rect target(x_ + titleWidth_, y_, size.cx, size.cy);
        if (IsUnavailable()) {
            // Grey by luminance, at half opacity.
            Gdiplus::ColorMatrix grey = {{{0.299f, 0.299f, 0.299f, 0, 0},
                                          {0.587f, 0.587f, 0.587f, 0, 0},
                                          {0.114f, 0.114f, 0.114f, 0, 0},
                                          {0, 0, 0, 0.5f, 0},
                                          {0, 0, 0, 0, 1}}};
            Gdiplus::ImageAttributes attributes;
            attributes.SetColorMatrix(&grey);
            graphics.DrawImage(icon, target, 0, 0, size.cx, size.cy, Gdiplus::UnitPixel, &attributes);
        } else {
            graphics.DrawImage(icon, target);
        }
    }
    if (text_.empty() || !drawTextContent_) return;
    const StateStyle& style = states_[hovered ? 1 : 0];
    // An unavailable item has one text colour, whichever state is drawn.
    const Gdiplus::SolidBrush brush{Gdiplus::Color(IsUnavailable() ? kDisabledTextColor : style.textColor)};
    Gdiplus::StringFormat format;
    SetTextFormat(format);
    const RECT textRect{TextLeft(), y_, right, y_ + height_};
    DrawTextImage(graphics, text_.c_str(), textRect, style.font.get(), &brush, &format, nullptr);
    // Compares the full text width with the room left after title and icon. The menu reads the
    // result right after the drawing to decide on a tooltip.
    textTruncated_ = MeasureText(graphics, text_, style.font.get()) > static_cast<float>(right - TextLeft());
}

void CxSkinMenuItem::DrawHighlight(CDC* dc) {
    // Both Draw and the menu's fade loop call this, so it checks for itself that the item is
    // hovered and uses the glow effect.
    if (effect_ != 3 || !hovered_) return;
    Gdiplus::Graphics graphics(dc->GetSafeHdc());
    const int textLeft = TextLeft();
    // Scales the size by the display's DPI: 9 at 144 DPI becomes 13.5.
    const float size = static_cast<float>(states_[1].size > 0 ? states_[1].size : 9) * ScreenDpiY() / 96.0f;
    // Each pass draws over the one before and strengthens the glow; the maximum ensures one pass
    // at step 0.
    for (int step = 0; step < std::max(1, fadeStep_); ++step) {
        if (Gdiplus::Bitmap* icon = Icon()) {
            DrawGlowImage(graphics, Gdiplus::Rect(x_ + titleWidth_ - 2, y_, width_ - titleWidth_, height_ - 4), icon,
                          glowColor_, 4.0f);
        }
        if (!text_.empty() && drawTextContent_) {
            DrawGlowText(graphics, Gdiplus::Rect(textLeft, y_, x_ + width_ - textLeft, height_), text_.c_str(),
                         states_[1].face.c_str(), size, glowColor_, 6.0f);
        }
    }
}
