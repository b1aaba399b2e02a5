#pragma once
// CxSkinMenu: the panel's popup menu. A skinned, layered, topmost popup
// (made from the toolkit's template 201) that draws its own items - records,
// not layers - in a callout whose beak points at the place it was opened,
// fades the hover effect in over ten ticks of a window timer, opens
// sub-menus to the right of their items, and tells its listener, when it
// hides, which item was chosen (id 0 and an empty name for none). Escape
// closes it without a choice (a sub-menu alone), as a click elsewhere does.
//
// The listener is the attached handler, else the handler of the menu whose
// item opened this one (a sub-menu), else the listener the creator gave.
// UI thread only.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/framework/skin_listeners.h"
#include "panel/skin/ix_skin_menu.h"
#include "panel/skin/skin_dialog.h"

class CxSkinMenuItem;

class CxSkinMenu : public CxSkinDialog, public IxSkinMenu {
    DECLARE_DYNAMIC(CxSkinMenu)
public:
    static constexpr UINT_PTR kFadeTimer = 10;
    static constexpr UINT kFadePeriodMs = 50;
    static constexpr int kFadeSteps = 10;
    // The flags of SetWindowPos that make the menu topmost where it stands.
    static constexpr UINT kTopmostFlags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;

    CxSkinMenu();
    // The window goes first (without reports), then the items; every menu
    // linked to this one (its parent, its sub-menus, menus whose items open
    // it) forgets it.
    ~CxSkinMenu() override;

    // Makes the hidden popup window, owned by `owner`.
    BOOL CreateWindowFor(CWnd* owner);

    // IxSkinObject: the owner is the parent menu's skin object.
    std::u16string GetTypeName() const override;
    void SetOwner(IxSkinObject* owner) override;

    // IxSkinMenu
    void AddItem(CxSkinMenuItem* item) override;
    CxSkinMenuItem* GetItem(int index) override;
    void RemoveItem(int index) override;
    void EnableItem(LPCWSTR name, BOOL enable) override;
    void SetBackColor(Gdiplus::ARGB color) override { backColor_ = color; }
    void SetBackgroundImage(LPCWSTR path) override;
    void SetTrackingOffset(int x, int y) override { trackingOffset_ = CPoint(x, y); }
    void SetBackgroundMargin(int left, int top, int right, int bottom) override;
    void SetItemMargin(int left, int top, int right, int bottom) override;
    void SetMaxWidth(int width) override { maxWidth_ = width; }
    void SetDynamicWidth(BOOL dynamic) override { dynamicWidth_ = dynamic; }
    void SetName(LPCWSTR name) override;
    void SetTrackingAlign(int align) override;
    BOOL TrackPopup(int x, int y) override;

    // Markup "Border" and "Border.Color".
    void SetBorder(int width) { borderWidth_ = width; }
    void SetBorderColor(Gdiplus::ARGB color) { borderColor_ = color; }
    // Used when no handler serves the menu.
    void SetListener(IxSkinMenuListener* listener) { directListener_ = listener; }
    // `subMenu` opens from one of this menu's items: it hides with this
    // menu and reports to this menu's handler.
    void AdoptSubMenu(CxSkinMenu* subMenu);

    // The background image stretched plainly (else backColor), clipped to
    // the outline, the border stroked; the DIB section of PrepareSurface
    // stays the surface. A width or height of 0 comes from the image.
    void BuildSurface(int width, int height, Gdiplus::GraphicsPath* outlinePath, int borderWidth,
                      Gdiplus::ARGB borderColor) override;
    // The background, then the items from the content's top-left downwards;
    // the texts of truncated items are the dialog tooltip's entries.
    void Draw(CDC* dc, const RECT* clip) override;
    void PaintToDC(CDC* dc, const RECT* clip) override { Draw(dc, clip); }

    // State, for the markup, the handlers and tests.
    int GetItemCount() const { return static_cast<int>(items_.size()); }
    IxSkinMenuListener* GetListener();
    CxSkinMenu* GetParentMenu() const { return parentMenu_; }
    CxSkinMenu* GetOpenSubMenu() const { return openSubMenu_; }
    int GetHoverIndex() const { return hoverIndex_; }
    int GetFadeStep() const { return fadeStep_; }
    int GetTrackingAlign() const { return trackingAlign_; }
    std::optional<int> GetMaxWidth() const { return maxWidth_; }
    CRect GetItemMargin() const { return itemMargin_; }
    CRect GetContentRect() const { return contentRect_; }
    int GetContentWidth() const { return contentWidth_; }
    CSize GetSize() const { return size_; }
    // The shift TrackPopup applied to keep the menu in the work area.
    CPoint GetShift() const { return shift_; }
    // The outline's eight points (window coordinates) at the last TrackPopup.
    const std::array<POINT, 8>& GetOutline() const { return outline_; }
    int GetToolTipCount() const { return toolTipCount_; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    struct Tip {
        RECT rect;
        std::u16string text;
        bool operator==(const Tip& other) const {
            return rect.left == other.rect.left && rect.top == other.rect.top && rect.right == other.rect.right &&
                   rect.bottom == other.rect.bottom && text == other.text;
        }
    };

    CxSkinMenuItem* ItemAt(int index) const;
    void MeasureItems();
    void PlaceWindow(CRect& rect);
    void MakeOutline(int width, int height);
    void RegisterTips(std::vector<Tip> tips);
    void RemoveTips();
    void OnPointerMove(CPoint point);
    bool OnLeftUp(CPoint point);
    void OnFadeTick();
    void OnShown(bool shown);
    void OnDeactivated();
    // Escape closes the menu without a choice, as a click elsewhere does; the
    // menu a sub-menu opened from stays and takes the keyboard back.
    void OnEscape();
    void Hide();
    // Hides this menu and every menu it was opened from.
    void HideChain();
    // Menus that point at each other know it, so either may go first.
    void Link(CxSkinMenu* other);
    void Unlink(CxSkinMenu* gone);
    bool SubMenuShows() const;
    IxSkinMenuListener* HandlerListener(int depth);

    IxSkinMenuListener* directListener_ = nullptr;
    int trackingAlign_ = 0;
    Gdiplus::ARGB backColor_ = 0xFFFFFFFF;
    CPoint trackingOffset_{0, 0};
    CRect itemMargin_{0, 0, 0, 0};
    CRect itemMarginGiven_{0, 0, 0, 0};
    CRect backgroundMargin_{0, 0, 0, 0};
    // No cap until the markup or a caller gives one.
    std::optional<int> maxWidth_;
    BOOL dynamicWidth_ = TRUE;
    CSize size_{0, 0};
    CRect contentRect_{0, 0, 0, 0};
    int contentWidth_ = 0;
    int hoverIndex_ = -1;
    int fadeStep_ = 0;
    int borderWidth_ = 2;
    Gdiplus::ARGB borderColor_ = 0xFFD3D3D3;
    std::vector<std::unique_ptr<CxSkinMenuItem>> items_;
    CxSkinMenu* parentMenu_ = nullptr;
    // Without a handler of its own it reports to the parent menu's (a sub-menu).
    bool inheritsHandler_ = false;
    std::vector<CxSkinMenu*> linked_;
    CxSkinMenu* openSubMenu_ = nullptr;
    CxSkinMenuItem* chosenItem_ = nullptr;
    int toolTipCount_ = 0;
    std::vector<Tip> tips_;
    CPoint shift_{0, 0};
    std::array<POINT, 8> outline_{};
    bool tracking_ = false;   // inside TrackPopup's show
    bool hiding_ = false;     // inside the hide's own handling
    bool reporting_ = true;   // off while the menu is destroyed
};
