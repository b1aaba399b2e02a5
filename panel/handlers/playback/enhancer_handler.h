#pragma once
// The four enhancer pages (treble and detail, dynamic bass, smart volume,
// voice clarity): a switch, one or two levels each shown on a slider and in
// a text box, optional resets and a logo; the content greyed while the
// effect is off. They share one plan, CUlvoEnhancerPage, read from a row of
// the member's names, ranges, scalings and defaults; one class serves the
// page of every endpoint.
//
// A typed value is read as a 32-bit decimal that saturates; outside its
// range it is refused with a fixed English message. The box never shows a
// value the device does not hold: a refused write puts the page's value
// back. UI thread only.
#include <optional>
#include <string_view>

#include "panel/shell/base_handler.h"

// One level (or the smart volume's mode) of an enhancer page.
struct EnhancerValueRow {
    const char16_t* property;
    const char16_t* slider;   // the mode's combo box for the mode
    const char16_t* textBox;  // none for the mode
    LONG minimum;             // the accepted typed range
    LONG maximum;
    const char16_t* refusal;  // fixed text, not a language key
    bool levelScaled;         // page 1..6 is device 5..10, page 0 device 0
    bool isMode;              // read back as 0 or 1, written as chosen
    const char16_t* resetButton;  // none when the page has no reset
    LONG resetValue;          // page units
    LONG deviceDefault;       // device units
    LONG initial;             // page units, before the first refresh
};

struct EnhancerPageRow {
    const char16_t* handlerName;
    const char16_t* switchProperty;
    const char16_t* switchButton;
    const char16_t* logo;
    // Dynamic bass: "VIRTUALBASS_Mode" = 1 on every switch-on and in the
    // defaults.
    bool writesBassMode;
    int valueCount;
    EnhancerValueRow values[2];
};

class CUlvoEnhancerPage : public CBaseHandler {
public:
    void RefreshPage() override;
    bool IsModified() override;
    BOOL Click(LPCWSTR name) override;
    // 1 for the page's sliders (every step writes), else 0.
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;
    // 1 for the page's text boxes, else 0.
    BOOL Enter(LPCWSTR name, LPCWSTR text) override;
    // A typed value not confirmed with Enter is dropped. 1.
    BOOL FocusLost(LPCWSTR name, LPCWSTR text) override;
    void SelectionChanged(LPCWSTR name, int index) override;

    const EnhancerPageRow& Row() const { return row_; }
    int GetEnabled() const { return enabled_; }
    int GetValue(int index) const { return value_[index]; }

    // Page and device units of a level.
    static LONG ToDevice(const EnhancerValueRow& value, LONG page);
    static LONG FromDevice(const EnhancerValueRow& value, LONG device);
    // The text as the decimal conversion of wide text reads it: blanks, a
    // sign, digits up to the first other character; none gives 0; beyond
    // 32 bits it saturates.
    static LONG ParseTyped(LPCWSTR text);
    static void WriteDefaults(const EnhancerPageRow& row, LONG endpointType);

protected:
    explicit CUlvoEnhancerPage(const EnhancerPageRow& row);

    // Writes the switch; 1 on success, 0 on failure.
    int EnableSwitch(int on);
    // The slider's path: written at each step, shown in the box on success.
    void SetFromSlider(int index, int value);
    // The text box's path: nothing when unchanged; 1 always.
    int ApplyTyped(int index, int value) {
        ApplyValue(index, value);
        return 1;
    }
    int WriteMode(int item);

private:
    std::optional<int> ValueOfControl(std::u16string_view name, const char16_t* EnhancerValueRow::*control) const;
    // True when the member holds `value` afterwards.
    bool ApplyValue(int index, int value);
    void ShowText(int index, LONG value, BOOL redraw);
    void MoveSlider(int index, LONG value, BOOL redraw);
    void Refuse(int index);

    const EnhancerPageRow& row_;
    int enabled_ = 0;
    int value_[2] = {0, 0};
};

class IUlvoGlintraHandler {
public:
    virtual int Enable(int on) = 0;
    virtual void SetLevel(int value) = 0;

protected:
    ~IUlvoGlintraHandler() = default;
};

class IUlvoDynamicBassHandler {
public:
    virtual int Enable(int on) = 0;
    virtual int Reserved() = 0;
    virtual void SetLevel(int value) = 0;
    virtual void SetCutOffFrequency(int value) = 0;

protected:
    ~IUlvoDynamicBassHandler() = default;
};

class IUlvoSmartVolHandler {
public:
    virtual int Enable(int on) = 0;
    virtual int SetMode(int item) = 0;
    virtual void SetLevel(int value) = 0;

protected:
    ~IUlvoSmartVolHandler() = default;
};

class IUlvoVoiceClarityHandler {
public:
    virtual int Enable(int on) = 0;
    virtual void SetLevel(int value) = 0;
    virtual void SetSuppLevel(int value) = 0;

protected:
    ~IUlvoVoiceClarityHandler() = default;
};

class CUlvoGlintraHandler final : public CUlvoEnhancerPage, public IUlvoGlintraHandler {
public:
    CUlvoGlintraHandler();
    int Enable(int on) override { return EnableSwitch(on); }
    void SetLevel(int value) override { SetFromSlider(0, value); }
    int ApplyLevel(int value) { return ApplyTyped(0, value); }
    static void InitEndpointDefaults(LONG endpointType);
};

class CUlvoDynamicBassHandler final : public CUlvoEnhancerPage, public IUlvoDynamicBassHandler {
public:
    CUlvoDynamicBassHandler();
    int Enable(int on) override { return EnableSwitch(on); }
    int Reserved() override { return 0; }
    void SetLevel(int value) override { SetFromSlider(0, value); }
    void SetCutOffFrequency(int value) override { SetFromSlider(1, value); }
    int ApplyLevel(int value) { return ApplyTyped(0, value); }
    int ApplyCutOff(int value) { return ApplyTyped(1, value); }
    static void InitEndpointDefaults(LONG endpointType);
};

class CUlvoSmartVolHandler final : public CUlvoEnhancerPage, public IUlvoSmartVolHandler {
public:
    CUlvoSmartVolHandler();
    int Enable(int on) override { return EnableSwitch(on); }
    int SetMode(int item) override { return WriteMode(item); }
    void SetLevel(int value) override { SetFromSlider(0, value); }
    int ApplyLevel(int value) { return ApplyTyped(0, value); }
    static void InitEndpointDefaults(LONG endpointType);
};

class CUlvoVoiceClarityHandler final : public CUlvoEnhancerPage, public IUlvoVoiceClarityHandler {
public:
    CUlvoVoiceClarityHandler();
    int Enable(int on) override { return EnableSwitch(on); }
    void SetLevel(int value) override { SetFromSlider(0, value); }
    void SetSuppLevel(int value) override { SetFromSlider(1, value); }
    int ApplyLevel(int value) { return ApplyTyped(0, value); }
    int ApplySuppLevel(int value) { return ApplyTyped(1, value); }
    static void InitEndpointDefaults(LONG endpointType);
};
