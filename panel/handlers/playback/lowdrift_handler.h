#pragma once
// CLowdriftHandler: bass management on the speaker endpoint ("SpeakerLowdrift"):
// a switch, the crossover frequency, the bass level (the device holds the
// slider value + 12) and, per speaker group, large (full range) or small
// (its bass to the subwoofer). The groups and combo boxes shown follow the
// channel count. Successful writes are reported, the switch with flag 1.
// UI thread only.
#include "panel/shell/base_handler.h"

class IxSkinSlider;

class ILowdriftHandler {
public:
    virtual int Enable(int value) = 0;
    virtual int SetCrossoverFrequency(int value) = 0;
    virtual int SetBassLevel(int level) = 0;
    virtual int SetFrontLarge(int large) = 0;
    virtual int SetSideLarge(int large) = 0;
    virtual int SetBackLarge(int large) = 0;
    virtual int SetCenterLarge(int large) = 0;

protected:
    ~ILowdriftHandler() = default;
};

class CLowdriftHandler final : public CBaseHandler, public ILowdriftHandler {
public:
    static constexpr int kGroupCount = 7;

    CLowdriftHandler() { name_ = u"LowdriftHandler"; }

    // ILowdriftHandler: 1 on success, 0 on failure. The pair setters write
    // the left group, then the right, and answer the second.
    int Enable(int value) override;
    int SetCrossoverFrequency(int value) override;
    int SetBassLevel(int level) override;
    int SetFrontLarge(int large) override { return SetPair(0, 2, large); }
    int SetSideLarge(int large) override { return SetPair(3, 4, large); }
    int SetBackLarge(int large) override { return SetPair(5, 6, large); }
    int SetCenterLarge(int large) override { return SetLargeSpeaker(1, large != 0 ? 1 : 0); }
    // 0 for a group above 6; a refused mask leaves the group as it was, so
    // later masks do not carry it.
    int SetLargeSpeaker(int group, int large);

    void ReadState();
    void RefreshPage() override;
    // The current endpoint's channel count, then the switch; with the
    // device's switch off nothing else counts.
    bool IsModified() override;
    BOOL Click(LPCWSTR name) override;
    void SelectionChanged(LPCWSTR name, int index) override;
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;

    static void InitEndpointDefaults(LONG endpointType);
    // The page's "BassLevel" slider (the tone page has one of that name too).
    static IxSkinSlider* FindBassLevelSlider(const CBaseHandler& page);

    int GetEnabled() const { return enabled_; }
    int GetBassLevel() const { return bassLevel_; }
    bool IsLarge(int group) const { return large_[group] != 0; }
    LONG GetChannelCount() const { return channels_; }

private:
    int SetPair(int left, int right, int large);
    void ShowGroupImages(int group, bool shown);

    int crossover_ = 100;
    int bassLevel_ = 0;
    int enabled_ = 0;
    int large_[kGroupCount] = {};
    LONG channels_ = 2;
};
