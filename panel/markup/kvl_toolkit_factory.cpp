/*
 * Gives the markup one uniform view of the skin toolkit's objects. Make finds the kind in a table
 * and creates the object, Wrap takes an existing one, and both pass it to ViewOf, which casts it
 * to the toolkit interfaces and adds a fields adapter. The plain adapter quietly ignores a setter
 * that does not fit the object. The adapters also carry ownership: while IsJoined answers false
 * the object is still the element's, and Destroy is the way to free it.
 */
#include "panel/markup/kvl_toolkit_factory.h"

#include <new>

#include "panel/skin/panel_virtual_speaker.h"
#include "panel/skin/skin_button.h"
#include "panel/skin/skin_checkbox.h"
#include "panel/skin/skin_color_select.h"
#include "panel/skin/skin_combo_box.h"
#include "panel/skin/skin_dialog.h"
#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_menu_item.h"
#include "panel/skin/skin_panel.h"
#include "panel/skin/skin_radio_button.h"
#include "panel/skin/skin_repeat_button.h"
#include "panel/skin/skin_shape.h"
#include "panel/skin/skin_slider.h"
#include "panel/skin/skin_static.h"
#include "panel/skin/skin_text_box.h"
#include "platform/ui/window_api.h"

namespace {

// The plain fields of a toolkit control or dialog.
class ToolkitFields : public IKvlSkinFields {
public:
    // The control and the dialog are the same object under another type, or null when it is not
    // one. The object itself must not be null, because the handler calls use it untested.
    ToolkitFields(CxSkinObject* object, CxSkinCtrl* ctrl, CxSkinDialog* dialog)
        : object_(object), ctrl_(ctrl), dialog_(dialog) {}

    void SetVisible(BOOL visible, BOOL redraw) override {
        // A menu item has neither control nor dialog, so Layer is null and the call does nothing.
        if (CLayerWnd* layer = Layer()) layer->SetVisible(visible, redraw);
    }
    void ClearBackColor() override {
        if (ctrl_ != nullptr) ctrl_->ClearBackColor();
    }
    void SetToolTipKey(LPCWSTR key) override {
        if (ctrl_ != nullptr) ctrl_->SetToolTipKey(key);
    }
    void SetTranslateText(BOOL translate) override {
        if (ctrl_ != nullptr) ctrl_->SetTranslateText(translate);
    }
    int GetFontStyle() override { return ctrl_ != nullptr ? ctrl_->GetFontStyle() : 0; }
    void SetTransformOrigin(double x, double y) override {
        if (ctrl_ != nullptr) ctrl_->SetTransformOrigin(x, y);
    }
    void SetShearX(double factor) override {
        // The toolkit sets both factors together, so the other one is read back and passed along:
        // X 0.5 followed by Y 0.2 ends as 0.5 and 0.2.
        if (ctrl_ != nullptr) ctrl_->SetShear(factor, ctrl_->GetShearY());
    }
    void SetShearY(double factor) override {
        if (ctrl_ != nullptr) ctrl_->SetShear(ctrl_->GetShearX(), factor);
    }
    void SetStretchMode(int mode) override {
        if (CLayerWnd* layer = Layer()) layer->SetStretchMode(mode);
    }
    IHandler* GetAttachedHandler() override { return object_->GetAttachedHandler(); }
    void AttachHandler(IHandler* handler) override { object_->AttachHandler(handler); }
    CLayerWnd* GetHandlerWindow() override { return Layer(); }
    BOOL IsJoined() override {
        // A dialog is never the element's; a control joins at its Create.
        return ctrl_ == nullptr || (ctrl_->IsCreated() && ctrl_->GetParent() != nullptr);
    }
    void Destroy() override {
        // Only a control is deleted; for a dialog ctrl_ is null and the delete does nothing. A
        // second call is harmless for the same reason, but object_ keeps the old address, so the
        // handler methods must not be called after this.
        delete ctrl_;
        ctrl_ = nullptr;
    }
    void SetRepeatClick(BOOL repeat) override {
        // A cast from a null ctrl_ gives null, so this and the casts below cover both a missing
        // control and one of another class.
        if (auto* radio = dynamic_cast<CxSkinRadioButton*>(ctrl_)) radio->SetRepeatClick(repeat);
    }
    void SetPickColorEnabled(BOOL enabled) override {
        if (auto* skinStatic = dynamic_cast<CxSkinStatic*>(ctrl_)) skinStatic->SetPickColorEnabled(enabled);
    }
    void SetBorderLines(LPCWSTR text) override {
        if (auto* skinStatic = dynamic_cast<CxSkinStatic*>(ctrl_)) skinStatic->SetBorderLines(text);
    }
    void SetBorderColor(DWORD color) override {
        // Only statics and text boxes take a border colour here; the two classes are tried in
        // turn.
        if (auto* skinStatic = dynamic_cast<CxSkinStatic*>(ctrl_)) skinStatic->SetBorderColor(color);
        else if (auto* textBox = dynamic_cast<CxSkinTextBox*>(ctrl_)) textBox->SetBorderColor(color);
    }
    void SetPrecision(unsigned factor) override {
        if (auto* slider = dynamic_cast<CxSkinSlider*>(ctrl_)) slider->SetPrecision(factor);
    }
    void StorePos(float value) override {
        if (auto* slider = dynamic_cast<CxSkinSlider*>(ctrl_)) slider->StorePos(value);
    }
    void SetSpeakerToolTip(int index, LPCWSTR text) override {
        if (auto* speakers = dynamic_cast<CPanelVirtualSpeaker*>(ctrl_)) speakers->SetItemToolTip(index, text);
    }
    void SetSurfaceSize(int width, int height) override {
        if (dialog_ != nullptr) dialog_->SetSurfaceSize(width, height);
    }
    void SetCornerRadius(int radius) override {
        if (dialog_ != nullptr) dialog_->SetCornerRadius(radius);
    }
    void SetTopmost(BOOL topmost) override {
        // Without a window the wish is dropped and not kept for later, so the dialog must have its
        // window when this is called.
        if (dialog_ == nullptr || dialog_->GetSafeHwnd() == nullptr) return;
        ::SetWindowPos(dialog_->GetSafeHwnd(), topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }

private:
    // A dialog's root surface, or the control's own layer.
    CLayerWnd* Layer() const {
        // For a plain control dialog_ is null and the control itself is the layer; a menu item
        // gets null, which callers must expect.
        if (dialog_ != nullptr) return dialog_->GetRoot();
        return ctrl_;
    }

    CxSkinObject* object_;
    CxSkinCtrl* ctrl_;
    CxSkinDialog* dialog_;
};

// A menu item is no layer: it is the element's until a menu takes it.
class ToolkitMenuItem final : public ToolkitFields, public IKvlMenuItemView {
public:
    // With no control or dialog passed on, the inherited property setters do nothing for an item,
    // and only the handler calls reach it.
    explicit ToolkitMenuItem(CxSkinMenuItem* item) : ToolkitFields(item, nullptr, nullptr), item_(item) {}

    // The base would answer true here, since its ctrl_ is null, and the item would pass for joined
    // before any menu took it.
    BOOL IsJoined() override { return joined_; }
    void Destroy() override {
        if (joined_) return;
        delete item_;
        item_ = nullptr;
    }

    // These setters use item_ untested, so none may follow a Destroy that freed the item.
    void SetFlags(int flags) override { item_->SetFlags(flags); }
    void SetName(LPCWSTR name) override { item_->SetName(name); }
    void SetText(LPCWSTR text) override { item_->SetText(text); }
    void SetHeight(int height) override { item_->SetHeight(height); }
    void SetTitleWidth(int width) override { item_->SetTitleWidth(width); }
    void SetSkipTitleDrawing(BOOL skip) override { item_->SetSkipTitleDrawing(skip); }
    void SetDrawTextContent(BOOL draw) override { item_->SetDrawTextContent(draw); }
    void SetEffect(int effect) override { item_->SetEffect(effect); }
    void SetBackColor(int state, Gdiplus::ARGB color) override { item_->SetBackColor(state, color); }
    void SetTextColor(int state, Gdiplus::ARGB color) override { item_->SetTextColor(state, color); }
    void SetFontName(int state, LPCWSTR face) override { item_->SetFontName(state, face); }
    void SetFontWeight(int state, int style) override { item_->SetFontWeight(state, style); }
    void SetFontHeight(int state, int size) override { item_->SetFontHeight(state, size); }
    void SetContentImage(int state, LPCWSTR path) override { item_->SetContentImage(state, path); }
    void SetBackgroundImage(int state, LPCWSTR path) override { item_->SetBackgroundImage(state, path); }
    void SetIconImage(LPCWSTR path) override { item_->SetIconImage(path); }
    void SetCheckImage(LPCWSTR path) override { item_->SetCheckImage(path); }
    void SetSubMenuImage(LPCWSTR path) override { item_->SetSubMenuImage(path); }
    void SetSeparatorImage(LPCWSTR path) override { item_->SetSeparatorImage(path); }
    void SetGlowColor(Gdiplus::ARGB color) override { item_->SetGlowColor(color); }
    void JoinMenu(IxSkinObject* menuObject, IKvlMenuView& menu) override {
        item_->SetParentMenu(dynamic_cast<CxSkinObject*>(menuObject));
        menu.AddItem(item_);
        // Set only after AddItem: from here on Destroy leaves the item to the menu.
        joined_ = true;
    }

private:
    CxSkinMenuItem* item_;
    bool joined_ = false;
};

// A popup menu is a dialog: the document loaded into it adds its items.
class ToolkitMenu final : public ToolkitFields, public IKvlMenuView {
public:
    // The menu goes in as the dialog and not as a control, so size, corner and topmost settings
    // work on it, IsJoined answers true and Destroy leaves it alone.
    explicit ToolkitMenu(CxSkinMenu* menu) : ToolkitFields(menu, nullptr, menu), menu_(menu) {}

    // JoinMenu hands the item over as an interface; it is cast back here, and an object of another
    // class arrives at the menu as null.
    void AddItem(IxSkinObject* item) override { menu_->AddItem(dynamic_cast<CxSkinMenuItem*>(item)); }
    void SetBackColor(Gdiplus::ARGB color) override { menu_->SetBackColor(color); }
    void SetBackgroundImage(LPCWSTR path) override { menu_->SetBackgroundImage(path); }
    void SetBackgroundMargin(int left, int top, int right, int bottom) override {
        menu_->SetBackgroundMargin(left, top, right, bottom);
    }
    void SetItemMargin(int left, int top, int right, int bottom) override {
        menu_->SetItemMargin(left, top, right, bottom);
    }
    void SetMaxWidth(int width) override { menu_->SetMaxWidth(width); }
    void SetDynamicWidth(BOOL dynamic) override { menu_->SetDynamicWidth(dynamic); }
    void SetTrackingAlign(int align) override { menu_->SetTrackingAlign(align); }
    void SetTrackingOffset(int x, int y) override { menu_->SetTrackingOffset(x, y); }
    void SetBorder(int width) override { menu_->SetBorder(width); }
    void SetBorderColor(Gdiplus::ARGB color) override { menu_->SetBorderColor(color); }

private:
    CxSkinMenu* menu_;
};

KvlControl ViewOf(CxSkinObject* object) {
    KvlControl control;
    // Covers a failed allocation in Make and a null or foreign object in Wrap. The result has no
    // fields adapter, so callers test a pointer first, as CKvlTextbox does with textBox.
    if (object == nullptr) return control;
    auto* ctrl = dynamic_cast<CxSkinCtrl*>(object);
    auto* dialog = dynamic_cast<CxSkinDialog*>(object);
    control.object = object;
    control.ctrl = ctrl;
    // A pointer stays null when the object lacks that interface, and several can be set at once.
    control.button = dynamic_cast<IxSkinButton*>(object);
    control.checkbox = dynamic_cast<IxSkinCheckbox*>(object);
    control.radio = dynamic_cast<IxSkinRadioButton*>(object);
    control.staticCtrl = dynamic_cast<IxSkinStatic*>(object);
    control.slider = dynamic_cast<IxSkinSlider*>(object);
    control.panel = dynamic_cast<IxSkinPanel*>(object);
    control.dialog = dialog;
    control.comboBox = dynamic_cast<IxSkinComboBox*>(object);
    control.textBox = dynamic_cast<IxSkinTextBox*>(object);
    control.shape = dynamic_cast<IxSkinShape*>(object);
    control.colorSelect = dynamic_cast<IxSkinColorSelect*>(object);
    control.speakerPanel = dynamic_cast<IPanelVirtualSpeaker*>(object);
    // A menu is a dialog too, so it must be tested before the last branch, which would give it
    // plain fields and leave control.menu unset.
    if (auto* menu = dynamic_cast<CxSkinMenu*>(object)) {
        auto fields = std::make_unique<ToolkitMenu>(menu);
        // The raw pointer is taken before the move and points into the adapter that control.fields
        // owns, so it is valid just as long.
        control.menu = fields.get();
        control.fields = std::move(fields);
    } else if (auto* item = dynamic_cast<CxSkinMenuItem*>(object)) {
        auto fields = std::make_unique<ToolkitMenuItem>(item);
        control.menuItem = fields.get();
        control.fields = std::move(fields);
    } else {
        control.fields = std::make_unique<ToolkitFields>(object, ctrl, dialog);
    }
    return control;
}

template <typename Control>
CxSkinObject* MakeControl() {
    // Running out of memory gives null rather than an exception, and ViewOf turns that into an
    // empty control.
    return new (std::nothrow) Control();
}

struct KindRow {
    KvlControlKind kind;
    CxSkinObject* (*make)();
};
constexpr KindRow kKinds[] = {
    {KvlControlKind::Button, &MakeControl<CxSkinButton>},
    {KvlControlKind::CheckBox, &MakeControl<CxSkinCheckbox>},
    {KvlControlKind::RadioButton, &MakeControl<CxSkinRadioButton>},
    {KvlControlKind::RepeatButton, &MakeControl<CxSkinRepeatButton>},
    {KvlControlKind::Static, &MakeControl<CxSkinStatic>},
    {KvlControlKind::Slider, &MakeControl<CxSkinSlider>},
    {KvlControlKind::Panel, &MakeControl<CxSkinPanel>},
    {KvlControlKind::ComboBox, &MakeControl<CxSkinComboBox>},
    {KvlControlKind::TextBox, &MakeControl<CxSkinTextBox>},
    {KvlControlKind::MenuItem, &MakeControl<CxSkinMenuItem>},
    {KvlControlKind::Shape, &MakeControl<CxSkinShape>},
    {KvlControlKind::ColorSelect, &MakeControl<CxSkinColorSelect>},
    {KvlControlKind::PanelVS, &MakeControl<CPanelVirtualSpeaker>},
    // No KvlControlKind::Menu: a popup menu is made by its owner (the shell,
    // a page) and documents are loaded into it; a "SkinMenu" tag inside a
    // document would leave nobody to free the menu, so it builds nothing.
};

}  // namespace

KvlControl CKvlToolkitFactory::Make(KvlControlKind kind) {
    // A kind without a row, such as Menu, falls through to an empty control.
    for (const KindRow& row : kKinds)
        if (row.kind == kind) return ViewOf(row.make());
    return {};
}

KvlControl CKvlToolkitFactory::Wrap(IxSkinObject* existing) { return ViewOf(dynamic_cast<CxSkinObject*>(existing)); }
