#pragma once
// CSpeakerHWEQHandler: the tone page ("SpeakerHWEQ", also served on the
// quarter-speaker and headphone pages under that one name): the device's
// hardware bass and treble as floats, written unrounded on every slider
// step and reported with flag 0 after a write that succeeded. No switch,
// no defaults. UI thread only.
#include "panel/shell/base_handler.h"

class IxSkinSlider;

class ISpeakerHWEQHandler {
public:
    // Slots kept for the interface's layout; each does nothing and answers 1.
    virtual int Reserved1() = 0;
    virtual int Reserved2() = 0;
    virtual int Reserved3() = 0;

protected:
    ~ISpeakerHWEQHandler() = default;
};

class CSpeakerHWEQHandler final : public CBaseHandler, public ISpeakerHWEQHandler {
public:
    CSpeakerHWEQHandler() { name_ = u"SpeakerHWEQ"; }

    int Reserved1() override { return 1; }
    int Reserved2() override { return 1; }
    int Reserved3() override { return 1; }

    void SetBass(float value);
    void SetTreble(float value);
    IxSkinSlider* FindTrebleSlider() const;
    void ReadState();
    void RefreshPage() override;
    // Bass, then treble: changed when device and cache are 0.03 or more apart.
    bool IsModified() override;
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;

    float GetBass() const { return bass_; }
    float GetTreble() const { return treble_; }

private:
    float bass_ = 0.0f;
    float treble_ = 0.0f;
};
