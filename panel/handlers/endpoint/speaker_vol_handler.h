#pragma once
// CSpeakerVolHandler: the volume page of a multichannel speaker endpoint:
// a master level ("MasterVol", "MasterdB"), up to eight channel levels in
// four groups that are centred on the place of all four for 2, 4 and 6
// channels, a link per channel pair, mute and the headphone/line output.
// The channel rows are rows 4 to 11 of VolumedBTextTable; the page works on
// the first n of them for n channels. The group layout is taken once, from
// the markup, so repeated refreshes never add shifts up. UI thread only.
#include "panel/handlers/endpoint/vol_handler.h"
#include "platform/ui/window_types.h"

class IDriverInstance;

class CSpeakerVolHandler final : public CVolHandler {
public:
    CSpeakerVolHandler() : CVolHandler(u"SpeakerVolHandler") {}

    void RefreshPage() override;
    // The current endpoint's channel count, mute, master and channel levels
    // and output jack against the cache.
    bool IsModified() override;
    bool OnButtonClicked(const std::u16string& name) override;
    bool OnSliderChanged(const std::u16string& slider, float position) override;
    bool OnTextBoxEnter(const std::u16string& box, const std::u16string& text) override;
    bool OnTextBoxKillFocus(const std::u16string& box, const std::u16string& text) override;
    // 0 headphone, 1 line; a write the device refuses shows its jack again.
    virtual void SetOutputJack(int jack);

    void SaveChannelGroupLayout();
    void ShowChannelGroups();
    // `redraw`: each control whose value changed is redrawn at once (a
    // drag step); otherwise nothing is, and the caller redraws the page.
    void UpdateVolumeControls(const std::u16string& element, BOOL redraw = FALSE);
    // A failed read gives 0.
    float ReadVolume(int channel, bool scalar);
    float GetVolumeRange(bool max);
    bool IsVolumeModified(const std::u16string& element, bool scalar);
    // The same test by channel (-1 the master dB, else a channel's fraction).
    bool IsLevelModified(IDriverInstance& driver, LONG channel, bool scalar);

    int GetChannelCount() const { return channelCount_; }
    int GetGroupShift() const { return groupShift_; }

private:
    // The master scalar and dB, false when the read fails.
    bool ReadMaster(bool scalar, float& value);
    void ShowMasterFromDevice();
    void CheckJack(LONG jack);
    void FinishEntry();
    // The channel rows' sliders and their channels, taken from the markup
    // once: the Tags never change while the page lives.
    void TakeChannelRows();
    void ShowText(const char16_t* name, const std::u16string& text, BOOL redraw);

    static constexpr int kRows = 8;
    bool rowsTaken_ = false;
    bool rowPresent_[kRows] = {};
    int rowChannel_[kRows] = {};
    int channelCount_ = 8;
    bool layoutSaved_ = false;
    int groupShift_ = 0;
    RECT savedGroups_[4] = {};
};
