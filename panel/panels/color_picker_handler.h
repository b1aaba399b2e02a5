#pragma once
// CColorPickerHandler: the lighting page's controls ("PanelColorPicker" in
// the page "PanelLEDLight"): the lighting on or off, one of four effects,
// the step speed of the animated ones, and the colour from the wheel, the
// eyedropper, seven swatches or typed red, green and blue values. It
// reaches the lighting only through the application's driver instance,
// which keeps the state of record and section "LED_Configuration" of
// setting.ini; the members mirror that state. UI thread only.
#include <array>

#include "panel/shell/base_handler.h"

class CDriverInstance;

class CColorPickerHandler : public CBaseHandler {
public:
    static constexpr int kSwatchCount = 7;
    // "Color01" to "Color07", red in bits 0-7, green 8-15, blue 16-23.
    static constexpr std::array<DWORD, kSwatchCount> kSwatchColours = {0x0303FE, 0x03A0FF, 0x05F6FE, 0x04FF03,
                                                                        0xD96604, 0xFFC104, 0xE83BFD};
    // The effect that ignores the chosen colour: the colour cycle.
    static constexpr int kCycleEffect = 2;

    // Applies the saved lighting of setting.ini to the device (each time the
    // page is made) and fills the members from what the instance then holds.
    CColorPickerHandler();

    // Reads the recorded state, sends it again (saved while lit) and shows it.
    void RefreshPage() override;
    // "BtnEnableLED" switches; a swatch chooses its colour.
    BOOL Click(LPCWSTR name) override;
    // "ComboBoxLightMode": the effect.
    void SelectionChanged(LPCWSTR name, int index) override;
    // "SldSpeed": sent at the release only.
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;
    // "ColorPicker": shown while dragged, sent at the release.
    void ColorChanged(LPCWSTR name, DWORD colour, BOOL isFinal) override;
    // "BtnPickColor": the eyedropper previews while dragged, sends at the release.
    void ColorPicked(LPCWSTR name, DWORD colour) override;
    void PickEnded(LPCWSTR name, int flag) override;
    // Enter in "EditRGB_R", "EditRGB_G" or "EditRGB_B": the three boxes make
    // the colour, each its low 8 bits, and show the bytes that were sent.
    BOOL Enter(LPCWSTR name, LPCWSTR text) override;

    // The colour chosen, shown and sent.
    void SetColor(DWORD colour);
    // Sends the lighting state: off first, then the effect when lit and the
    // library reports lighting, or the dark configuration when off.
    void ApplyLed();
    void ApplyAndUpdate();
    bool IsSwatchSelected(int swatch) const;

    int EffectIndex() const { return effectIndex_; }
    LONG SpeedMs() const { return speedMs_; }
    DWORD Colour() const { return colour_; }
    bool LightingOn() const { return lightingOn_; }

private:
    void ReadState();
    void UpdateModeControls();
    void UpdateWheel();
    void UpdateRgbEdits();
    void ShowRgbTexts();
    // The wheel's marker moves to the colour and the wheel is redrawn.
    void ShowColourOnWheel();
    void UpdateSwatches(bool allowed);
    bool ColourControlsEnabled() const { return lightingOn_ && effectIndex_ != kCycleEffect; }
    void SendLitEffect();
    void SendDark();

    CDriverInstance* driver_;
    int effectIndex_ = 0;
    LONG speedMs_ = 0;
    DWORD colour_ = 0;
    bool lightingOn_ = false;
};

// The lighting library's mode number of an effect index (0 to 3), and the
// index of a mode; an unknown mode reads as index 0.
LONG LedModeOfEffect(int effectIndex);
int LedEffectOfMode(LONG mode);
// A typed colour value as the page reads it: white space, an optional sign
// and the leading digits (0 without digits), saturated to 32 bits.
LONG ParseLedColourText(const std::u16string& text);
