/*
 * Runs a popup list that scrolls, marks a hot item under the pointer or arrow keys, and reports a
 * choice when it hides. Style setters describe two looks, 0 for normal and 1 for hot, which Add
 * copies into the new item, so styles are set before items. Showing the window makes OnShown start
 * from the current item and call Layout, and Draw then paints from that geometry. Buttons, wheel,
 * keys and slider all change one scrollOffset_, which the slider holds mirrored. Hide stores the
 * choice, and the WM_SHOWWINDOW that follows lets OnShown commit it and tell the listener.
 */
#include "panel/skin/skin_drop_list.h"

#include <algorithm>

#include "panel/skin/skin_ctrl.h"
#include "panel/skin/popup_template.h"
#include "panel/skin/skin_exception.h"
#include "panel/skin/skin_image.h"
#include "panel/skin/skin_image_slot.h"
#include "panel/skin/skin_repeat_button.h"
#include "panel/skin/skin_slider.h"
#include "panel/skin/skin_drawing.h"
#include "platform/ui/afx_dialog.h"
#include "platform/ui/input_keys.h"

IMPLEMENT_DYNAMIC(CxSkinDropList, CxSkinDialog)

namespace {

// PlaceScrollButtons gives these names to the buttons and Click compares against them, so both
// places must use the same constants.
constexpr LPCWSTR kUpName = u"Button_Scroll_Up";
constexpr LPCWSTR kDownName = u"Button_Scroll_Down";

// Loads through a unique_ptr because LoadImageSlot fills that kind of slot, then hands ownership
// to a shared_ptr, so that one bitmap can serve the style and the items that copied it.
std::shared_ptr<Gdiplus::Bitmap> LoadShared(LPCWSTR path, const WCHAR* failureFormat) {
    std::unique_ptr<Gdiplus::Bitmap> slot;
    LoadImageSlot(slot, path, SlotRule::ClearFirst, failureFormat);
    return std::shared_ptr<Gdiplus::Bitmap>(slot.release());
}

// Loads the picture just to measure it and frees it on return. An empty path gives 0, which leaves
// the button's rectangle without height, so PlaceScrollButtons skips it.
int ImageHeight(const std::u16string& path) {
    if (path.empty()) return 0;
    std::unique_ptr<Gdiplus::Bitmap> image(LoadSkinBitmap(path.c_str()));
    return ImageSize(image.get()).cy;
}

// The width GDI+ gives the text in a box too large to wrap or cut it.
float MeasuredWidth(Gdiplus::Graphics& graphics, const std::u16string& text, const Gdiplus::Font* font) {
    // Without a font the text counts as having no width, so such an item is never marked
    // truncated.
    if (font == nullptr) return 0.0f;
    Gdiplus::SizeF size;
    graphics.MeasureString(text.c_str(), static_cast<INT>(text.size()), font, Gdiplus::SizeF(skin::kMeasureBox, skin::kMeasureBox),
                           nullptr, &size);
    return size.Width;
}

}  // namespace

void CxSkinDropList::RegisterTemplate() { skin::RegisterPopupTemplate(); }

CxSkinDropList::CxSkinDropList() : CxSkinDialog(kTemplate, nullptr) {
    styles_[0].faceName = styles_[1].faceName = CxSkinCtrl::DefaultFontFace();
    styles_[1].backColor = 0xFF87CEFA;
    // A left press on empty background would otherwise start a window drag in the base class, and
    // here that press belongs to the items.
    SetMovable(FALSE);
}

CxSkinDropList::~CxSkinDropList() {
    // The window goes first: hiding it must not report to a combo that is
    // being destroyed, and the tooltip tools name its items.
    listener_ = nullptr;
    // Both windows are destroyed while this object is still a complete CxSkinDropList. Messages
    // sent during the teardown therefore still reach this class's OnWndMsg, with its members alive
    // and listener_ already null.
    if (tips_.m_hWnd != nullptr) tips_.DestroyWindow();
    if (m_hWnd != nullptr) DestroyWindow();
}

BOOL CxSkinDropList::CreateWindowFor(CWnd* owner) {
    // The template has to be registered before the dialog is created from it. CDialog::Create
    // makes the window only; the surface is built by the other Create, the one without arguments.
    RegisterTemplate();
    return CDialog::Create(kTemplate, owner);
}

BOOL CxSkinDropList::OnInitDialog() {
    CxSkinDialog::OnInitDialog();
    // The tooltip needs the list's window as its parent, so it can't be made earlier. If creation
    // fails, tips_ has no window, and the m_hWnd tests elsewhere then leave tooltips out.
    if (tips_.Create(this)) tips_.Activate(TRUE);
    return TRUE;
}

// The bounds check behind the per-item methods: -1, or an index at or past Count(), gives null,
// which the callers turn into their own failure value.
CxSkinDropList::Item* CxSkinDropList::At(int index) const {
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)].get() : nullptr;
}

CxSkinDropList::Style* CxSkinDropList::StyleOf(int state) {
    return state == 0 || state == 1 ? &styles_[state] : nullptr;
}

// Accepts -1 to clear the selection. The result is -1 both then and for a refused index, but a
// refused index leaves current_ as it was. The hot item takes over the new value when the list is
// next shown.
int CxSkinDropList::Select(int index) {
    if (index < -1 || index >= Count()) return -1;
    current_ = index;
    return index;
}

// Makes just the fonts that are missing. The font setters reset a state's font, so the next Add
// builds it again from the changed face, size and style.
void CxSkinDropList::MakeFonts() {
    for (Style& style : styles_) {
        if (style.font) continue;
        style.font.reset(CxSkinCtrl::CreateSkinFont(style.faceName.c_str(), style.fontSize, style.fontStyle,
                                                    Gdiplus::UnitPoint));
    }
}

int CxSkinDropList::Add(LPCWSTR text) {
    MakeFonts();
    auto item = std::make_unique<Item>();
    item->displayText = text != nullptr ? text : u"";
    for (int state = 0; state < 2; ++state) {
        const Style& style = styles_[state];
        // The item takes its own copy of the colours and a share of the image and font. Later
        // style changes don't alter it, and its font stays alive after the style has dropped its
        // own pointer.
        item->looks[state] = Look{style.image, style.backColor, style.textColor, style.font};
    }
    items_.push_back(std::move(item));
    return Count() - 1;
}

int CxSkinDropList::Delete(int index) {
    if (At(index) == nullptr) return -1;
    items_.erase(items_.begin() + index);
    // Keeps current_ on the same item after the later ones move down: with current_ 3, deleting
    // item 1 makes it 2, while deleting item 3 itself leaves no selection.
    if (current_ == index) current_ = -1;
    else if (current_ > index) --current_;
    // In a list that has just become empty this gives -1, the value for no hot item.
    if (hot_ >= Count()) hot_ = Count() - 1;
    return Count();
}

void CxSkinDropList::Clear() {
    items_.clear();
    scrollOffset_ = 0;
    current_ = -1;
    hot_ = -1;
}

int CxSkinDropList::SetItemText(int index, LPCWSTR text) {
    Item* item = At(index);
    if (item == nullptr) return -1;
    // This string is separate from the drawn one: GetItemText reads it back, while drawing,
    // measuring and CopyItemText use displayText, which Add set.
    item->secondText = text != nullptr ? text : u"";
    return index;
}

std::u16string CxSkinDropList::GetItemText(int index) const {
    const Item* item = At(index);
    return item != nullptr ? item->secondText : std::u16string();
}

int CxSkinDropList::CopyItemText(int index, std::u16string& out) const {
    const Item* item = At(index);
    if (item == nullptr) return -1;
    out = item->displayText;
    return index;
}

LONGLONG CxSkinDropList::GetItemData(int index) const {
    const Item* item = At(index);
    // An unknown index gives -1, so a caller that stores -1 as data can't tell the two apart.
    return item != nullptr ? item->data : -1;
}

int CxSkinDropList::SetItemData(int index, LONGLONG data) {
    Item* item = At(index);
    if (item == nullptr) return -1;
    item->data = data;
    return index;
}

// Answers from the item's last drawing, made with the font and item width of that moment. It is
// not measured again here.
bool CxSkinDropList::IsItemTruncated(int index) const {
    const Item* item = At(index);
    return item != nullptr && item->truncated;
}

void CxSkinDropList::SetBackColor(int state, Gdiplus::ARGB color) {
    if (Style* style = StyleOf(state)) style->backColor = color;
}

void CxSkinDropList::SetTextColor(int state, Gdiplus::ARGB color) {
    if (Style* style = StyleOf(state)) style->textColor = color;
}

// A font change makes the state's font again for the items added later.
void CxSkinDropList::SetFontName(int state, LPCWSTR face) {
    if (Style* style = StyleOf(state)) {
        style->faceName = face != nullptr ? face : u"";
        style->font.reset();
    }
}

void CxSkinDropList::SetFontStyle(int state, int fontStyle) {
    if (Style* style = StyleOf(state)) {
        style->fontStyle = fontStyle;
        style->font.reset();
    }
}

void CxSkinDropList::SetFontSize(int state, int size) {
    if (Style* style = StyleOf(state)) {
        style->fontSize = size;
        style->font.reset();
    }
}

void CxSkinDropList::SetItemImage(int state, LPCWSTR path) {
    Style* style = StyleOf(state);
    // A null or empty path keeps the state's present image; it does not remove it.
    if (style == nullptr || path == nullptr || path[0] == u'\0') return;
    style->image = LoadShared(path, u"DropList ItemNormal: failed to load %s");
}

void CxSkinDropList::SetBackgroundImage(LPCWSTR path) {
    LoadImageSlot(background_, path, SlotRule::ClearFirst, u"DropList background: failed to load %s");
}

// The bitmap loaded here supplies the scroll bar's width, while the path is kept for the slider,
// which loads its own picture. An existing slider is told at once; otherwise PlaceScrollBar passes
// the path on later.
void CxSkinDropList::SetScrollBackgroundImage(LPCWSTR path) {
    LoadImageSlot(scrollBackground_, path, SlotRule::ClearFirst, u"Scroll background: failed to load %s");
    scrollBackgroundPath_ = path != nullptr ? path : u"";
    if (slider_ != nullptr) slider_->SetBarNormalImage(scrollBackgroundPath_.c_str());
}

void CxSkinDropList::SetScrollThumbImage(LPCWSTR path) {
    LoadImageSlot(scrollThumb_, path, SlotRule::ClearFirst, u"Scroll Block: failed to load %s");
    scrollThumbPath_ = path != nullptr ? path : u"";
    if (slider_ != nullptr) slider_->SetThumbNormalImage(scrollThumbPath_.c_str());
}

// Button 1 is the upper one and 0 the lower. States 0 to 3 are normal, over, down and disabled.
// PlaceScrollButtons reads the paths when it first makes a button, so they must be set before the
// first layout that needs scrolling.
void CxSkinDropList::SetScrollButtonImage(LPCWSTR path, int button, int state) {
    if ((button != 0 && button != 1) || state < 0 || state > 3) return;
    buttonImages_[button][state] = path != nullptr ? path : u"";
}

int CxSkinDropList::ScrollBarWidth() const { return ImageSize(scrollBackground_.get()).cx; }

// Gives the size that shows the items without scrolling: the height from the item count and the
// widest text plus the side margins. The scroll bar's width is not included. Before any font
// exists, which means before the first Add, the width is 0.
SIZE CxSkinDropList::ContentSize() {
    SIZE size{0, drop_list::ContentHeight(margins_, itemHeight_, Count())};
    if (!styles_[0].font && !styles_[1].font) return size;
    Gdiplus::Bitmap scratch(1, 1, PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&scratch);
    long long widest = 0;
    for (const auto& item : items_) {
        // Both looks are measured so that the text still fits when the item turns hot in a wider
        // font.
        const float width = std::max(MeasuredWidth(graphics, item->displayText, item->looks[0].font.get()),
                                     MeasuredWidth(graphics, item->displayText, item->looks[1].font.get()));
        // Adding 1 after the cast keeps the width above the measured one: 41.3 becomes 42, and so
        // does 41.0. DrawItems would otherwise find a fitted text slightly too wide and mark it
        // truncated.
        widest = std::max<long long>(widest, static_cast<long long>(width) + 1);
    }
    // The sum is made in 64 bits and capped, so very long texts can't overflow the 32-bit LONG.
    size.cx = static_cast<LONG>(std::min<long long>(widest + margins_.left + margins_.right, 0x7FFFFFFF));
    return size;
}

int CxSkinDropList::ScrollMaximum() const { return drop_list::ScrollMaximum(itemHeight_, Count(), itemsRect_); }

// Works out the geometry that drawing, hit tests and scrolling share, and starts again from offset
// 0. It must run after the items, margins or surface size change; OnShown calls it each time the
// list appears.
void CxSkinDropList::Layout() {
    CRect client(0, 0, GetSurfaceSize().cx, GetSurfaceSize().cy);
    itemsRect_ = RECT{client.left + margins_.left, client.top + margins_.top, client.right - margins_.right,
                      client.bottom - margins_.bottom};
    scrollOffset_ = 0;
    const int overflow = drop_list::Overflow(margins_, itemHeight_, Count(), client.Height());
    scrollBarShown_ = false;
    if (overflow >= 1) {
        const int upHeight = ImageHeight(buttonImages_[1][0]);
        const int downHeight = ImageHeight(buttonImages_[0][0]);
        // The bar takes the right edge between the two buttons. With an items area from x 2 to 198
        // and y from 2, a 17-pixel bar and a 17-pixel upper button, the bar starts at x 181 and y
        // 19. Items then end at 181 and are 179 wide.
        const RECT bar{itemsRect_.right - ScrollBarWidth(), itemsRect_.top + upHeight, itemsRect_.right,
                       itemsRect_.bottom - downHeight};
        itemsRect_.right = bar.left;
        PlaceScrollBar(bar);
        if (slider_ != nullptr) {
            slider_->SetRange(0, overflow);
            // Scrolls just after the range is set, since SyncScrollBar computes from the slider's
            // maximum. Bringing the hot item into view makes the list open at its current
            // selection.
            if (hot_ >= 0) scrollOffset_ = std::min(overflow, drop_list::RevealBottom(itemsRect_, 0, hot_, itemHeight_));
            SyncScrollBar(FALSE);
            slider_->SetVisible(TRUE, FALSE);
            scrollBarShown_ = true;
        }
        PlaceScrollButtons(bar);
    } else {
        if (slider_ != nullptr) slider_->SetVisible(FALSE, FALSE);
        for (CxSkinRepeatButton* button : {upButton_, downButton_}) {
            if (button != nullptr) button->SetVisible(FALSE, FALSE);
        }
    }
    itemWidth_ = itemsRect_.right - itemsRect_.left;
}

void CxSkinDropList::PlaceScrollBar(const RECT& bar) {
    if (slider_ == nullptr) {
        auto* slider = new CxSkinSlider;
        slider->SetOrientation(0);
        slider->SetBarNormalImage(scrollBackgroundPath_.c_str());
        slider->SetThumbNormalImage(scrollThumbPath_.c_str());
        // The slider joins the layer tree here. If Create then throws, it has to be taken out
        // before it is deleted, or the tree would keep a dangling child.
        slider->SetOwner(this);
        slider->SetName(u"DropList_Scroll");
        slider->SetLeft(bar.left);
        slider->SetTop(bar.top);
        slider->SetWidth(bar.right - bar.left);
        slider->SetHeight(bar.bottom - bar.top);
        try {
            static_cast<IxSkinObject*>(slider)->Create();
        } catch (CxSkinControlsException* error) {
            // Without usable scroll images the list scrolls by keys and buttons only.
            error->Delete();
            RemoveChild(slider);
            delete slider;
            // slider_ is still null, so the next Layout that overflows tries again with whatever
            // images are set by then.
            return;
        }
        // The listener is attached once the slider is fully built, so nothing it does while being
        // created reaches ValueChanged.
        slider->SetListener(this);
        slider_ = slider;
        return;
    }
    slider_->SetRect(bar, FALSE);
}

void CxSkinDropList::PlaceScrollButtons(const RECT& bar) {
    struct Placement {
        CxSkinRepeatButton** button;
        int index;  // into buttonImages_
        RECT rect;
        LPCWSTR name;
        UINT command;
    };
    // Each button fills the gap between the items area and the bar at its end. The table pairs it
    // with its images, its name for Click and its command id for WM_COMMAND.
    const Placement placements[] = {
        {&upButton_, 1, RECT{bar.left, itemsRect_.top, bar.right, bar.top}, kUpName, kScrollUpCommand},
        {&downButton_, 0, RECT{bar.left, bar.bottom, bar.right, itemsRect_.bottom}, kDownName, kScrollDownCommand},
    };
    for (const Placement& place : placements) {
        if (place.rect.bottom <= place.rect.top) continue;  // its image has no height
        // A reference to the member pointer, so that storing the new button below sets upButton_
        // or downButton_ itself.
        CxSkinRepeatButton*& button = *place.button;
        if (button == nullptr) {
            auto* made = new CxSkinRepeatButton;
            const std::u16string* images = buttonImages_[place.index];
            made->SetNormalSkin(images[0].c_str());
            if (!images[1].empty()) made->SetOverSkin(images[1].c_str());
            if (!images[2].empty()) made->SetDownSkin(images[2].c_str());
            if (!images[3].empty()) made->SetDisableSkin(images[3].c_str());
            made->SetOwner(this);
            made->SetName(place.name);
            made->SetId(static_cast<int>(place.command));
            made->SetLeft(place.rect.left);
            made->SetTop(place.rect.top);
            made->SetWidth(place.rect.right - place.rect.left);
            made->SetHeight(place.rect.bottom - place.rect.top);
            static_cast<IxSkinObject*>(made)->Create();
            made->SetListener(this);
            button = made;
        } else {
            button->SetRect(place.rect, FALSE);
        }
        button->SetVisible(TRUE, FALSE);
    }
}

// The slider's scale runs against the offset: with a maximum of 100, an offset of 30 is position
// 70, and offset 0 is the maximum. ValueChanged applies the same subtraction to get back.
void CxSkinDropList::SyncScrollBar(BOOL redraw) {
    if (slider_ != nullptr) slider_->SetPos(static_cast<float>(slider_->GetMax() - scrollOffset_), redraw);
}

// The background goes first, then the child layers, then the items, whose clip keeps them off the
// scroll bar. The inner scope ends the first Graphics before the layers draw on the same device
// context. Old tooltip tools are removed first because DrawItems registers new ones at the present
// positions.
void CxSkinDropList::Draw(CDC* dc, const RECT* clip) {
    {
        Gdiplus::Graphics graphics(dc->GetSafeHdc());
        DrawBackground(graphics);
    }
    CLayerWnd::Draw(dc, clip);  // scroll bar and buttons
    RemoveTips();
    Gdiplus::Graphics graphics(dc->GetSafeHdc());
    DrawItems(graphics);
}

void CxSkinDropList::DrawBackground(Gdiplus::Graphics& graphics) {
    const CSize client = GetSurfaceSize();
    // Source copy replaces the old pixels, alpha included. Blending would let the previous frame
    // show through a translucent back colour. The picture is then blended over this fill.
    graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    const Gdiplus::SolidBrush fill(Gdiplus::Color(styles_[0].backColor));
    graphics.FillRectangle(&fill, 0, 0, client.cx, client.cy);
    graphics.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
    if (!background_) return;
    const SIZE image = ImageSize(background_.get());
    // The right slice covers everything beyond the items plus 15 pixels. In a client 200 wide with
    // items ending at 181 it is 34, so a picture 120 wide has its middle 71 columns stretched over
    // 151.
    const int rightWidth = static_cast<int>(client.cx - itemsRect_.right) + skin::kSliceWidth;
    const int bottom = std::max(0, bottomHeight_);
    // A picture taller than the list is cropped, not squeezed. For a client 200 high and a bottom
    // band of 10, a 300-pixel picture gives its top 190 rows unscaled, while a 100-pixel one has
    // its top 90 stretched to 190. The bottom band keeps its own height.
    const int upperSource = std::min<int>(image.cy, client.cy) - bottom;
    const int upperTarget = client.cy - bottom;
    const auto drawBand = [&](int sourceTop, int sourceHeight, int targetTop, int targetHeight) {
        if (sourceHeight <= 0 || targetHeight <= 0) return;
        const struct {
            int sourceX, sourceWidth, targetX, targetWidth;
        } columns[] = {
            {0, skin::kSliceWidth, 0, skin::kSliceWidth},
            {skin::kSliceWidth, static_cast<int>(image.cx) - skin::kSliceWidth - rightWidth, skin::kSliceWidth,
             static_cast<int>(client.cx) - skin::kSliceWidth - rightWidth},
            {static_cast<int>(image.cx) - rightWidth, rightWidth, static_cast<int>(client.cx) - rightWidth, rightWidth},
        };
        for (const auto& column : columns) {
            if (column.sourceWidth <= 0 || column.targetWidth <= 0) continue;
            graphics.DrawImage(background_.get(), Gdiplus::Rect(column.targetX, targetTop, column.targetWidth, targetHeight),
                               column.sourceX, sourceTop, column.sourceWidth, sourceHeight, Gdiplus::UnitPixel);
        }
    };
    drawBand(0, upperSource, 0, upperTarget);
    if (bottom > 0) drawBand(static_cast<int>(image.cy) - bottom, bottom, upperTarget, bottom);
}

// Draws the items in view and records for each its rectangle, hot state and truncation. The clip
// cuts partly scrolled items at the edges of the items area.
void CxSkinDropList::DrawItems(Gdiplus::Graphics& graphics) {
    graphics.SetClip(Gdiplus::Rect(itemsRect_.left, itemsRect_.top, itemsRect_.right - itemsRect_.left,
                                   itemsRect_.bottom - itemsRect_.top));
    Gdiplus::StringFormat format;
    format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
    format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    format.SetAlignment(Gdiplus::StringAlignmentNear);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    for (int index = 0; index < Count(); ++index) {
        Item& item = *items_[static_cast<size_t>(index)];
        if (!drop_list::ItemShows(itemsRect_, scrollOffset_, index, itemHeight_)) {
            item.rect = RECT{};  // out of view: nothing can hit it
            continue;
        }
        const int top = static_cast<int>(drop_list::ItemTop(itemsRect_, scrollOffset_, index, itemHeight_));
        item.rect = RECT{itemsRect_.left, top, itemsRect_.left + itemWidth_, top + itemHeight_};
        item.selected = index == hot_;
        const Look& look = item.looks[item.selected ? 1 : 0];
        if (look.image) {
            graphics.DrawImage(look.image.get(), Gdiplus::Rect(item.rect.left, top, itemWidth_, itemHeight_));
        }
        const Gdiplus::SolidBrush brush(Gdiplus::Color(look.textColor));
        DrawTextImage(graphics, item.displayText.c_str(), item.rect, look.font.get(), &brush, &format, nullptr);
        item.truncated = MeasuredWidth(graphics, item.displayText, look.font.get()) > static_cast<float>(itemWidth_);
        if (item.truncated && tips_.m_hWnd != nullptr) {
            // Tool ids run from 1 to tipCount_ in drawing order. RemoveTips counts down over the
            // same ids, so no other code may change tipCount_ in between.
            tips_.AddTool(this, item.displayText.c_str(), &item.rect, static_cast<UINT_PTR>(++tipCount_));
        }
    }
    graphics.ResetClip();
}

void CxSkinDropList::RemoveTips() {
    for (; tipCount_ > 0; --tipCount_) {
        if (tips_.m_hWnd != nullptr) tips_.DelTool(this, static_cast<UINT_PTR>(tipCount_));
    }
}

// Changes the offset and repaints the items area but leaves the slider alone; callers that didn't
// come from the slider call SyncScrollBar themselves. The early return also ends the round trip if
// moving the slider reports back the same offset.
void CxSkinDropList::ScrollTo(int offset) {
    if (offset == scrollOffset_) return;
    scrollOffset_ = offset;
    CLayerDialog::InvalidateRect(&itemsRect_, FALSE);
}

void CxSkinDropList::ScrollStep(int direction) {
    const int offset = drop_list::Step(scrollOffset_, direction, itemHeight_, ScrollMaximum());
    // Keeps the keyboard on the list's own window, because losing the focus closes the list.
    if (m_hWnd != nullptr) ::SetFocus(m_hWnd);
    ScrollTo(offset);
    SyncScrollBar(TRUE);
}

BOOL CxSkinDropList::ValueChanged(LPCWSTR, float value, BOOL) {
    // Layout moves the slider during WM_SHOWWINDOW, before the window counts as visible, so
    // reports from that time are ignored.
    if (slider_ != nullptr && IsWindowVisible()) {
        // Turns the slider position back into an offset. The fraction is dropped first: with a
        // maximum of 100, position 70.6 gives 30.
        ScrollTo(std::clamp(slider_->GetMax() - static_cast<int>(value), 0, ScrollMaximum()));
    }
    return TRUE;
}

BOOL CxSkinDropList::Click(LPCWSTR name) {
    const std::u16string clicked = name != nullptr ? name : u"";
    if (clicked == kUpName) ScrollStep(-1);
    else if (clicked == kDownName) ScrollStep(1);
    return TRUE;
}

// The choice must be stored before ShowWindow, which sends WM_SHOWWINDOW and so runs OnShown
// before it returns. A value of -1 means closed without a choice.
void CxSkinDropList::Hide(int chosen) {
    chosen_ = chosen;
    if (IsWindowVisible()) ShowWindow(SW_HIDE);
}

void CxSkinDropList::OnShown(bool shown) {
    if (shown) {
        chosen_ = -1;
        // Has to come before Layout, which scrolls to the hot item.
        hot_ = current_;
        Layout();
        CLayerDialog::Invalidate(TRUE);
        return;
    }
    RemoveTips();
    // A dismissed list keeps its earlier selection. With item 2 current, Hide(4) makes 4 current
    // and reports 4, while Hide(-1) leaves 2 and reports -1.
    if (chosen_ != -1) current_ = chosen_;
    // The pending choice is cleared before the listener runs, so a call from it back into the list
    // finds none left over.
    const int chosen = std::exchange(chosen_, -1);
    if (listener_ != nullptr) listener_->SelectionChanged(u"", chosen);
}

void CxSkinDropList::OnPointerMove(CPoint point) {
    const int index = drop_list::ItemAt(itemsRect_, scrollOffset_, itemHeight_, Count(), point);
    if (index < 0 || index == hot_) return;  // leaving every item keeps the hot one
    hot_ = index;
    CLayerDialog::InvalidateRect(&itemsRect_, FALSE);
}

void CxSkinDropList::OnWheel(short delta) {
    // Without a visible slider all items fit and the wheel has nothing to move. Each message
    // scrolls one step whatever its size, so a delta of 240 moves as far as 120.
    if (slider_ == nullptr || !slider_->IsVisible() || delta == 0) return;
    // Towards the user (a negative delta) shows later items.
    const int offset = drop_list::Step(scrollOffset_, delta < 0 ? 1 : -1, itemHeight_, slider_->GetMax());
    if (offset == scrollOffset_) return;
    scrollOffset_ = offset;
    SyncScrollBar(FALSE);
    // The slider was moved without a redraw, so the whole surface is repainted, not just the items
    // area.
    CLayerDialog::Invalidate(TRUE);
}

void CxSkinDropList::OnKey(UINT key) {
    if (key != VK_UP && key != VK_DOWN) {
        Hide(-1);  // every other key closes without a choice
        return;
    }
    const int direction = key == VK_UP ? -1 : 1;
    hot_ = drop_list::MoveHot(hot_, direction, Count());
    if (hot_ < 0) return;
    // Moving up brings the item in at the top edge and moving down at the bottom edge, so the list
    // scrolls no further than the new hot item needs.
    const int revealed = direction < 0 ? drop_list::RevealTop(itemsRect_, scrollOffset_, hot_, itemHeight_)
                                       : drop_list::RevealBottom(itemsRect_, scrollOffset_, hot_, itemHeight_);
    scrollOffset_ = std::clamp(revealed, 0, ScrollMaximum());
    SyncScrollBar(TRUE);
    CLayerDialog::InvalidateRect(&itemsRect_, FALSE);
}

BOOL CxSkinDropList::PreTranslateMessage(MSG* msg) {
    // The tooltip control sees the message first, since it needs the mouse messages to time its
    // tips and the code below may end the processing.
    if (tips_.m_hWnd != nullptr) tips_.RelayEvent(msg);
    // Enter chooses the hot item as a click does; the skinned dialog would
    // swallow it.
    if (msg->message == WM_KEYDOWN && msg->wParam == VK_RETURN && msg->hwnd == m_hWnd) {
        // With no hot item hot_ is -1, so Enter then closes the list without a choice.
        Hide(hot_);
        return TRUE;
    }
    return CxSkinDialog::PreTranslateMessage(msg);
}

BOOL CxSkinDropList::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
        case WM_SHOWWINDOW:
            // The base class handles the change first; OnShown then lays out the list or reports
            // the choice.
            CxSkinDialog::OnWndMsg(message, wParam, lParam, result);
            OnShown(wParam != 0);
            *result = 0;
            return TRUE;
        case WM_KILLFOCUS:
            // Clicking elsewhere or switching windows takes the focus away, which dismisses the
            // popup. The message still goes on to the base class.
            Hide(-1);
            break;
        // A close request ends here, so it can't reach the dialog's default handling; the window
        // stays and can be shown again.
        case WM_CLOSE:
            *result = 0;
            return TRUE;
        case WM_MOUSEMOVE:
            OnPointerMove(skin::PointOf(lParam));
            break;
        case WM_LBUTTONDOWN: {
            // The window takes the mouse after the base class has passed the press to its layers,
            // so the matching release arrives here even if the pointer has left the list.
            const BOOL handled = CxSkinDialog::OnWndMsg(message, wParam, lParam, result);
            ::SetCapture(m_hWnd);
            return handled;
        }
        case WM_LBUTTONUP: {
            const CPoint point = skin::PointOf(lParam);
            // A release that does not end a press on the scroll bar or its
            // buttons closes the list: on an item with it, elsewhere (the
            // margins, below the last item) without a choice.
            const CSize client = GetSurfaceSize();
            // Decided before the base class handles the release, while the capture child still
            // tells whether the press began on a control. A release outside the client area
            // doesn't close the list either.
            const bool closes = GetCaptureChild() == nullptr && CRect(0, 0, client.cx, client.cy).PtInRect(point) &&
                                !HitTestDeep(point, TRUE);
            const BOOL handled = CxSkinDialog::OnWndMsg(message, wParam, lParam, result);
            if (closes) Hide(drop_list::ItemAt(itemsRect_, scrollOffset_, itemHeight_, Count(), point));
            return handled;
        }
        case WM_MOUSEWHEEL:
            // Wheel and key messages end in this class and are not handed to the focused layer,
            // because they steer the list itself.
            OnWheel(GET_WHEEL_DELTA_WPARAM(wParam));
            *result = 0;
            return TRUE;
        case WM_KEYDOWN:
            OnKey(static_cast<UINT>(wParam));
            *result = 0;
            return TRUE;
        case WM_COMMAND:
            // The buttons' ids arrive here as commands and lead to the same ScrollStep as Click.
            // Other commands go on to the base class.
            if (LOWORD(wParam) == kScrollUpCommand || LOWORD(wParam) == kScrollDownCommand) {
                ScrollStep(LOWORD(wParam) == kScrollUpCommand ? -1 : 1);
                *result = 0;
                return TRUE;
            }
            break;
        default:
            break;
    }
    return CxSkinDialog::OnWndMsg(message, wParam, lParam, result);
}
