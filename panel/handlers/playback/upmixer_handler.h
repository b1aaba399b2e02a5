#pragma once
// The two up-mixer pages of the speakers (stereo spread over every speaker
// by a matrix decoder): a switch, music or movie mode, and in music mode a
// centre slider drawn as a fan and a dimension slider drawn as a shape's
// gradient. Both pages run on one plan, CUpmixerPage, read from a row of
// names and values; the Dolby page adds a panorama switch, and its fan
// opens as the centre grows where the DTS page's closes. The page needs more
// than two channels on the current endpoint. UI thread only.
//
// A slider whose maximum is 0 or less (a skin's choice) leaves the fan and
// the shape as they are rather than dividing by it.
#include <optional>
#include <span>

#include "panel/shell/base_handler.h"

struct UpmixerPageRow {
    const char16_t* handlerName;
    const char16_t* enable;     // the switch property and
    const char16_t* enableButton;  // its check button
    const char16_t* mode;       // 1 music, anything else movie
    const char16_t* center;     // "CenterGain"'s property
    const char16_t* dimension;  // "Dimension"'s property
    const char16_t* panorama;   // none on the DTS page
    LONG centerReset;
    LONG dimensionReset;
    // The page's controls; the first is the switch, then the logo and the
    // two mode buttons, which stay enabled in movie mode.
    std::span<const char16_t* const> controls;
    bool fanCloses;
    // The DTS page redraws its switch whatever the caller asked.
    bool switchAlwaysRedrawn;
    void (CBaseHandler::*turnOffConflicts)();
};

class CUpmixerPage : public CBaseHandler {
public:
    void RefreshPage() override;
    bool IsModified() override;
    bool IsElementVisible(LPCWSTR) override { return true; }
    bool IsElementEnabled(LPCWSTR name) override;
    // Every name answers 1.
    BOOL Click(LPCWSTR name) override;
    // Each step writes; the main handler hears at the release. 1 always.
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;

    void UpdateControls(bool updateEnable, BOOL redraw);
    void UpdateSliders(BOOL redraw);

    const UpmixerPageRow& Row() const { return row_; }

protected:
    explicit CUpmixerPage(const UpmixerPageRow& row);

    // The interface's slots the page shares.
    int ToggleEnable();
    int WriteMode(LONG mode);
    // 1 when the device took the value; reported (flag 0) only then and
    // when `final` is set.
    int WriteSlider(const char16_t* property, int value, int final);
    // Sliders and panorama to their reset values, the writes through the
    // interface's slots; mode and switch stay.
    int ResetPage();
    int TogglePanoramaSwitch();
    void SetPanorama(LONG value, BOOL redraw);

    // The interface's slider slots, which Reset and the sliders go through.
    virtual int CenterSlot(int value, int final) = 0;
    virtual int DimensionSlot(int value, int final) = 0;

    static void WriteDefaults(const UpmixerPageRow& row, LONG endpointType);

private:
    const UpmixerPageRow& row_;
};

class ISpeakerDolbyPLIIxHandler {
public:
    virtual int Enable() = 0;
    virtual int TogglePanorama() = 0;
    virtual int SetMusicMode() = 0;
    virtual int SetMovieMode() = 0;
    virtual int SetCenterWidth(int value, int final) = 0;
    virtual int SetDimension(int value, int final) = 0;
    virtual int Reset() = 0;

protected:
    ~ISpeakerDolbyPLIIxHandler() = default;
};

class CSpeakerDolbyPLIIxHandler : public CUpmixerPage, public ISpeakerDolbyPLIIxHandler {
public:
    CSpeakerDolbyPLIIxHandler();
    int Enable() override { return ToggleEnable(); }
    int TogglePanorama() override { return TogglePanoramaSwitch(); }
    int SetMusicMode() override { return WriteMode(1); }
    int SetMovieMode() override { return WriteMode(0); }
    int SetCenterWidth(int value, int final) override;
    int SetDimension(int value, int final) override;
    int Reset() override { return ResetPage(); }

    static void InitEndpointDefaults(LONG endpointType);

protected:
    int CenterSlot(int value, int final) override { return SetCenterWidth(value, final); }
    int DimensionSlot(int value, int final) override { return SetDimension(value, final); }
};

class ISpeakerDTSNeoPCHandler {
public:
    virtual int Enable() = 0;
    virtual int SetCenterGain(int value, int final) = 0;
    virtual int SetDimension(int value, int final) = 0;
    virtual int Reset() = 0;

protected:
    ~ISpeakerDTSNeoPCHandler() = default;
};

class CSpeakerDTSNeoPCHandler : public CUpmixerPage, public ISpeakerDTSNeoPCHandler {
public:
    CSpeakerDTSNeoPCHandler();
    int Enable() override { return ToggleEnable(); }
    int SetCenterGain(int value, int final) override;
    int SetDimension(int value, int final) override;
    int Reset() override { return ResetPage(); }
    int SetMusicMode() { return WriteMode(1); }
    int SetMovieMode() { return WriteMode(0); }

    static void InitEndpointDefaults(LONG endpointType);

protected:
    int CenterSlot(int value, int final) override { return SetCenterGain(value, final); }
    int DimensionSlot(int value, int final) override { return SetDimension(value, final); }
};

// The fan's opening in degrees for the centre slider at `position` of
// `maximum` (single precision, truncated), and the shape's gradient centre
// for the dimension slider (double); none when the maximum is 0 or less.
std::optional<int> UpmixerFanDegrees(int maximum, float position, bool closes);
std::optional<double> UpmixerGradientCenter(int maximum, float position);
