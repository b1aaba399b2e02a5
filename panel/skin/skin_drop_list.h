#pragma once
// CxSkinDropList: the combo box's popup list. A skinned top-level window
// (made from the toolkit's template 201, an empty frameless popup) that
// keeps the items, draws them over a sliced background image, tracks the
// item under the pointer, scrolls with a vertical slider between two repeat
// buttons, the wheel and the arrow keys, shows the full text of items that
// do not fit in a tooltip, and tells its listener (the combo) the chosen
// index when it hides: SelectionChanged ("", index), -1 without a choice.
//
// Items copy the list's state styles when they are added; images and fonts
// are shared with the list, so a later style change reaches new items only
// and never leaves an older item pointing at a freed image.
#include <memory>
#include <string>
#include <vector>

#include "panel/framework/skin_listeners.h"
#include "panel/skin/drop_list_math.h"
#include "panel/skin/popup_template.h"
#include "panel/skin/skin_dialog.h"
#include "platform/ui/afx_tooltip.h"

class CxSkinSlider;
class CxSkinRepeatButton;

class CxSkinDropList : public CxSkinDialog, public IxSkinSliderListener, public IxSkinButtonListener {
    DECLARE_DYNAMIC(CxSkinDropList)
public:
    // The toolkit's empty frameless popup: registered on the machine by
    // RegisterTemplate before the first list window is made.
    static constexpr UINT kTemplate = skin::kPopupTemplate;
    static void RegisterTemplate();
    static constexpr UINT kScrollUpCommand = 1000;
    static constexpr UINT kScrollDownCommand = 1001;

    CxSkinDropList();
    ~CxSkinDropList() override;

    // Makes the popup window, owned by `owner`; the list stays hidden.
    BOOL CreateWindowFor(CWnd* owner);

    // Item store. Bad indexes return -1 (or "") and change nothing.
    int Count() const { return static_cast<int>(items_.size()); }
    int GetCurSel() const { return current_; }
    int Select(int index);
    // -1 only when no item can be made.
    int Add(LPCWSTR text);
    int Delete(int index);
    void Clear();
    int SetItemText(int index, LPCWSTR text);
    std::u16string GetItemText(int index) const;
    int CopyItemText(int index, std::u16string& out) const;
    LONGLONG GetItemData(int index) const;
    int SetItemData(int index, LONGLONG data);

    // Styles (state 0 normal, 1 selected; other states change nothing).
    void SetItemHeight(int height) { itemHeight_ = height; }
    void SetBottomHeight(int height) { bottomHeight_ = height; }
    void SetMargin(int left, int top, int right, int bottom) { margins_ = {left, top, right, bottom}; }
    void SetBackColor(int state, Gdiplus::ARGB color);
    void SetTextColor(int state, Gdiplus::ARGB color);
    void SetFontName(int state, LPCWSTR face);
    void SetFontStyle(int state, int style);
    void SetFontSize(int state, int size);
    void SetItemImage(int state, LPCWSTR path);
    void SetBackgroundImage(LPCWSTR path) override;
    void SetScrollBackgroundImage(LPCWSTR path);
    void SetScrollThumbImage(LPCWSTR path);
    // button 1 up, 0 down; state 0 normal, 1 over, 2 selected, 3 disabled.
    void SetScrollButtonImage(LPCWSTR path, int button, int state);

    // (widest item in either state font + 1 + margins, items x height +
    // margins); the width is 0 before the first item made the fonts.
    SIZE ContentSize();
    int ScrollBarWidth() const;
    void SetListener(IxSkinComboBoxListener* listener) { listener_ = listener; }

    // IxSkinSliderListener: the scroll bar moved.
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;
    // IxSkinButtonListener: the scroll buttons.
    BOOL Click(LPCWSTR name) override;
    BOOL RightClick(LPCWSTR) override { return TRUE; }
    BOOL DoubleClick(LPCWSTR) override { return TRUE; }
    BOOL MouseEnter(LPCWSTR) override { return TRUE; }

    void Draw(CDC* dc, const RECT* clip) override;
    void PaintToDC(CDC* dc, const RECT* clip) override { Draw(dc, clip); }
    BOOL PreTranslateMessage(MSG* msg) override;

    // State for the combo and tests.
    int GetHotIndex() const { return hot_; }
    int GetItemHeight() const { return itemHeight_; }
    int GetScrollOffset() const { return scrollOffset_; }
    RECT GetItemsRect() const { return itemsRect_; }
    CxSkinSlider* GetScrollBar() const { return slider_; }
    CxSkinRepeatButton* GetScrollButton(int button) const { return button == 1 ? upButton_ : downButton_; }
    bool IsItemTruncated(int index) const;
    int GetTipCount() const { return tipCount_; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    struct Style {
        std::u16string faceName;
        int fontStyle = 0;
        int fontSize = 10;
        Gdiplus::ARGB backColor = 0xFF000000;
        Gdiplus::ARGB textColor = 0xFF000000;
        std::shared_ptr<Gdiplus::Font> font;
        std::shared_ptr<Gdiplus::Bitmap> image;
    };
    struct Look {
        std::shared_ptr<Gdiplus::Bitmap> image;
        Gdiplus::ARGB backColor;
        Gdiplus::ARGB textColor;
        std::shared_ptr<Gdiplus::Font> font;
    };
    struct Item {
        RECT rect{};
        std::u16string displayText;
        std::u16string secondText;
        LONGLONG data = 0;
        bool selected = false;
        bool truncated = false;
        Look looks[2];
    };

    Item* At(int index) const;
    Style* StyleOf(int state);
    void MakeFonts();
    void Layout();
    void PlaceScrollBar(const RECT& bar);
    void PlaceScrollButtons(const RECT& bar);
    void DrawBackground(Gdiplus::Graphics& graphics);
    void DrawItems(Gdiplus::Graphics& graphics);
    void RemoveTips();
    void ScrollTo(int offset);
    void ScrollStep(int direction);
    void SyncScrollBar(BOOL redraw);
    int ScrollMaximum() const;
    void Hide(int chosen);
    void OnShown(bool shown);
    void OnPointerMove(CPoint point);
    void OnWheel(short delta);
    void OnKey(UINT key);

    std::vector<std::unique_ptr<Item>> items_;
    Style styles_[2];
    IxSkinComboBoxListener* listener_ = nullptr;
    std::unique_ptr<Gdiplus::Bitmap> background_;
    std::unique_ptr<Gdiplus::Bitmap> scrollBackground_;
    std::unique_ptr<Gdiplus::Bitmap> scrollThumb_;
    std::u16string scrollBackgroundPath_;
    std::u16string scrollThumbPath_;
    std::u16string buttonImages_[2][4];  // [button][state]
    drop_list::Margins margins_;
    int bottomHeight_ = 0;
    int itemHeight_ = 0;
    int scrollOffset_ = 0;
    int current_ = -1;
    int chosen_ = -1;
    int hot_ = -1;
    int itemWidth_ = 0;
    RECT itemsRect_{};
    bool scrollBarShown_ = false;
    CToolTipCtrl tips_;
    int tipCount_ = 0;
    // Child layers once placed; the layer tree frees them.
    CxSkinSlider* slider_ = nullptr;
    CxSkinRepeatButton* upButton_ = nullptr;
    CxSkinRepeatButton* downButton_ = nullptr;
};
