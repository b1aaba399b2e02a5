#pragma once
// What a markup element holds of its control: the toolkit's interfaces it
// configures (null where the control has none), and the fields the markup
// writes directly, outside those interfaces. The toolkit's controls come
// with an adapter over their plain setters (kvl_toolkit_factory); tests give
// recording fakes of the same interfaces.
#include <memory>

#include "platform/base/windows_types.h"

class CLayerWnd;
class IHandler;
class IxSkinButton;
class IxSkinCheckbox;
class IxSkinCtrl;
class IxSkinDialog;
class IxSkinObject;
class IxSkinPanel;
class IxSkinRadioButton;
class IxSkinSlider;
class IxSkinStatic;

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
    virtual void SetBorderColor(DWORD color) = 0;          // static
    virtual void SetPrecision(unsigned factor) = 0;        // slider
    virtual void StorePos(float value) = 0;                // slider, before Create
    virtual void SetSurfaceSize(int width, int height) = 0;  // dialog
    virtual void SetCornerRadius(int radius) = 0;            // dialog
    virtual void SetTopmost(BOOL topmost) = 0;               // dialog's window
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
    std::unique_ptr<IKvlSkinFields> fields;

    explicit operator bool() const { return object != nullptr && fields != nullptr; }
};

// The controls the tag table asks for.
enum class KvlControlKind { Button, CheckBox, RadioButton, Static, Slider, Panel };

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
