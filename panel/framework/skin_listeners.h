#pragma once
// The listener contract between skin controls and the page handler that
// serves their window or panel. One object (the handler base of the shell)
// implements every interface below; a control takes, when it is created, the
// interface of its kind from the nearest skin object that has a handler and
// calls it with its own name first (the panel's scroll report and the
// speaker panel's reports carry no name). Controls never use the results.
//
// Every call arrives on the UI thread: the controls that tick (a repeat
// button's Click, a text box's CaretTick, the speaker panel's SpeakersRotated
// and RotationStep while it turns) have their timers post to the owner
// window and report from there.
#include "platform/base/windows_types.h"

// A marker that every page handler derives from first; it has no operations.
class IEventListener {
protected:
    ~IEventListener() = default;
};

class IxSkinPanelListener {
public:
    // One page scrolled by the mouse wheel; position is the new scroll position.
    virtual void PanelScrolled(BOOL vertical, int position) = 0;

protected:
    ~IxSkinPanelListener() = default;
};

class IxSkinButtonListener {
public:
    virtual BOOL Click(LPCWSTR name) = 0;        // left button released inside
    virtual BOOL RightClick(LPCWSTR name) = 0;   // right button released inside
    virtual BOOL DoubleClick(LPCWSTR name) = 0;  // double click inside
    virtual BOOL MouseEnter(LPCWSTR name) = 0;   // the pointer entered

protected:
    ~IxSkinButtonListener() = default;
};

class IxSkinComboBoxListener {
public:
    virtual void SelectionChanged(LPCWSTR name, int index) = 0;

protected:
    ~IxSkinComboBoxListener() = default;
};

class IxSkinTextBoxListener {
public:
    virtual BOOL Enter(LPCWSTR name, LPCWSTR text) = 0;
    virtual void ContextMenu(LPCWSTR name) = 0;
    virtual BOOL CaretTick(LPCWSTR name) = 0;
    virtual BOOL FocusLost(LPCWSTR name, LPCWSTR text) = 0;

protected:
    ~IxSkinTextBoxListener() = default;
};

class IxSkinMenuListener {
public:
    virtual void ShowChanged(LPCWSTR menuName, BOOL shown) = 0;
    // When the menu hides: the chosen item, or id 0 and an empty name.
    virtual void ItemChosen(LPCWSTR menuName, int itemId, LPCWSTR itemName) = 0;

protected:
    ~IxSkinMenuListener() = default;
};

class IPanelVirtualSpeakerListener {
public:
    virtual BOOL SpeakerMoved(int index, float angle, float ratio, int flag) = 0;
    // positions: eight angles (radians) followed by eight radius ratios.
    virtual BOOL SpeakersRotated(const float* positions, int flag) = 0;
    virtual void RotationStep() = 0;

protected:
    ~IPanelVirtualSpeakerListener() = default;
};

class IxSkinSliderListener {
public:
    // value in the slider's user units; isFinal 0 while dragging, 1 at the end.
    virtual BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) = 0;

protected:
    ~IxSkinSliderListener() = default;
};

class IxSkinColorSelectListener {
public:
    virtual void ColorChanged(LPCWSTR name, DWORD color, BOOL isFinal) = 0;

protected:
    ~IxSkinColorSelectListener() = default;
};

class IxSkinStaticListener {
public:
    virtual void ColorPicked(LPCWSTR name, DWORD color) = 0;
    virtual void PickEnded(LPCWSTR name, int flag) = 0;

protected:
    ~IxSkinStaticListener() = default;
};
