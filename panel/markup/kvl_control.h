#pragma once
// What a markup element holds of its control: the toolkit's interfaces it
// configures (null where the control has none), and the fields the markup
// writes directly, outside those interfaces. The toolkit's controls come
// with an adapter over their plain setters (kvl_toolkit_factory); tests give
// recording fakes of the same interfaces.
#include <memory>

#include "platform/base/windows_types.h"
#include "platform/ui/gdiplus_types.h"

class CLayerWnd;
class IHandler;
class IPanelVirtualSpeaker;
class IxSkinButton;
class IxSkinCheckbox;
class IxSkinColorSelect;
class IxSkinComboBox;
class IxSkinCtrl;
class IxSkinDialog;
class IxSkinObject;
class IxSkinPanel;
class IxSkinRadioButton;
class IxSkinShape;
class IxSkinSlider;
class IxSkinStatic;
class IxSkinTextBox;

// The markup's direct writes into a control. An operation the control does
// not have does nothing.
class IKvlSkinFields {
public:
    virtual ~IKvlSkinFields() = default;

    virtual void SetVisible(BOOL visible, BOOL redraw) = 0;
    // Switches the background fill off; the colour stays.
    virtual void ClearBackColor() = 0;
    virtual void SetToolTipKey(LPCWSTR key) = 0;
    // The relabel flag: whether a language change translates the text again.
    virtual void SetTranslateText(BOOL translate) = 0;
    virtual int GetFontStyle() = 0;
    // Fractions of the width and height.
    virtual void SetTransformOrigin(double x, double y) = 0;
    virtual void SetShearX(double factor) = 0;
    virtual void SetShearY(double factor) = 0;
    virtual void SetStretchMode(int mode) = 0;

    // The page handler recorded on the control (a dialog's or a panel's).
    virtual IHandler* GetAttachedHandler() = 0;
    // Takes over one reference.
    virtual void AttachHandler(IHandler* handler) = 0;
    // The layer a handler attached here serves: a dialog's root surface, a
    // panel's own layer.
    virtual CLayerWnd* GetHandlerWindow() = 0;

    // Whether the control has joined its owner's layer tree, which then
    // frees it; one that has not is the element's to free (Destroy).
    virtual BOOL IsJoined() = 0;
    virtual void Destroy() = 0;

    // Class fields.
    virtual void SetRepeatClick(BOOL repeat) = 0;          // radio button
    virtual void SetPickColorEnabled(BOOL enabled) = 0;    // static
    virtual void SetBorderLines(LPCWSTR text) = 0;         // static
    virtual void SetBorderColor(DWORD color) = 0;          // static, text box
    virtual void SetPrecision(unsigned factor) = 0;        // slider
    virtual void StorePos(float value) = 0;                // slider, before Create
    virtual void SetSpeakerToolTip(int index, LPCWSTR text) = 0;  // speaker panel's part
    virtual void SetSurfaceSize(int width, int height) = 0;  // dialog
    virtual void SetCornerRadius(int radius) = 0;            // dialog
    virtual void SetTopmost(BOOL topmost) = 0;               // dialog's window
};

// The popup menu's operations the markup drives, in the menu's own terms.
// The menu owns an item from AddItem on and frees it with itself.
class IKvlMenuView {
public:
    virtual void AddItem(IxSkinObject* item) = 0;
    virtual void SetBackColor(Gdiplus::ARGB color) = 0;
    virtual void SetBackgroundImage(LPCWSTR path) = 0;
    virtual void SetBackgroundMargin(int left, int top, int right, int bottom) = 0;
    virtual void SetItemMargin(int left, int top, int right, int bottom) = 0;
    virtual void SetMaxWidth(int width) = 0;
    virtual void SetDynamicWidth(BOOL dynamic) = 0;
    // 0 beside the point, 1 above it.
    virtual void SetTrackingAlign(int align) = 0;
    virtual void SetTrackingOffset(int x, int y) = 0;
    // The outline's pen width and colour.
    virtual void SetBorder(int width) = 0;
    virtual void SetBorderColor(Gdiplus::ARGB color) = 0;

protected:
    ~IKvlMenuView() = default;
};

// A menu item's operations the markup drives. States: 0 normal, 1 pointer
// over. Image setters throw the toolkit's failure for an image that does
// not load; an empty path changes nothing.
class IKvlMenuItemView {
public:
    // Win32 menu flags: 2048 separator, 8 checked, 2 disabled.
    virtual void SetFlags(int flags) = 0;
    virtual void SetName(LPCWSTR name) = 0;
    virtual void SetText(LPCWSTR text) = 0;
    virtual void SetHeight(int height) = 0;
    virtual void SetTitleWidth(int width) = 0;
    virtual void SetSkipTitleDrawing(BOOL skip) = 0;
    virtual void SetDrawTextContent(BOOL draw) = 0;
    // 1 image, 2 outline, 3 glow.
    virtual void SetEffect(int effect) = 0;
    virtual void SetBackColor(int state, Gdiplus::ARGB color) = 0;
    virtual void SetTextColor(int state, Gdiplus::ARGB color) = 0;
    virtual void SetFontName(int state, LPCWSTR face) = 0;
    virtual void SetFontWeight(int state, int style) = 0;
    virtual void SetFontHeight(int state, int size) = 0;
    virtual void SetContentImage(int state, LPCWSTR path) = 0;
    virtual void SetBackgroundImage(int state, LPCWSTR path) = 0;
    virtual void SetIconImage(LPCWSTR path) = 0;
    virtual void SetCheckImage(LPCWSTR path) = 0;
    virtual void SetSubMenuImage(LPCWSTR path) = 0;
    virtual void SetSeparatorImage(LPCWSTR path) = 0;
    virtual void SetGlowColor(Gdiplus::ARGB color) = 0;
    // The item records the menu as its owner and the menu appends it; the
    // item is the menu's from then on (the fields' IsJoined).
    virtual void JoinMenu(IxSkinObject* menuObject, IKvlMenuView& menu) = 0;

protected:
    ~IKvlMenuItemView() = default;
};

struct KvlControl {
    IxSkinObject* object = nullptr;
    IxSkinCtrl* ctrl = nullptr;
    IxSkinButton* button = nullptr;
    IxSkinCheckbox* checkbox = nullptr;
    IxSkinRadioButton* radio = nullptr;
    IxSkinStatic* staticCtrl = nullptr;
    IxSkinSlider* slider = nullptr;
    IxSkinPanel* panel = nullptr;
    IxSkinDialog* dialog = nullptr;
    IxSkinComboBox* comboBox = nullptr;
    IxSkinTextBox* textBox = nullptr;
    IxSkinShape* shape = nullptr;
    IxSkinColorSelect* colorSelect = nullptr;
    IPanelVirtualSpeaker* speakerPanel = nullptr;
    // Views the toolkit's menu and item offer through adapters: they point
    // into the control, or into `fields` where the adapter lives.
    IKvlMenuView* menu = nullptr;
    IKvlMenuItemView* menuItem = nullptr;
    std::unique_ptr<IKvlSkinFields> fields;

    explicit operator bool() const { return object != nullptr && fields != nullptr; }
};

// The controls the tag table asks for.
enum class KvlControlKind {
    Button,
    CheckBox,
    RadioButton,
    RepeatButton,
    Static,
    Slider,
    Panel,
    ComboBox,
    TextBox,
    Menu,
    MenuItem,
    Shape,
    ColorSelect,
    PanelVS,
};

// Makes new controls, and views of existing ones, for the markup elements.
class IKvlControlFactory {
public:
    // A new control of that kind; empty when it cannot be made.
    virtual KvlControl Make(KvlControlKind kind) = 0;
    // The interfaces of an existing control (a window, panel or menu that a
    // document is loaded into); empty for null.
    virtual KvlControl Wrap(IxSkinObject* existing) = 0;

protected:
    ~IKvlControlFactory() = default;
};
