#pragma once
// CMicInKaraokeHandler: the karaoke page of a microphone: a singing echo
// with a level, and voice morphing with four voices. The two exclude each
// other: switching one on switches the other off first. Switching voice
// morphing off plays the normal-voice preview. A part the device lacks is
// hidden; without the echo the voice canvas moves up to its place. Both
// switches are reported after every switch operation. UI thread only.
#include "panel/shell/base_handler.h"

class IMicInKaraokeHandler {
public:
    virtual int EnableMicEffects() = 0;
    virtual int SetEchoLevel(float level) = 0;
    virtual int EnableMimicra() = 0;
    virtual int SetMimicraSelection(int voice) = 0;

protected:
    ~IMicInKaraokeHandler() = default;
};

class CMicInKaraokeHandler final : public CBaseHandler, public IMicInKaraokeHandler {
public:
    CMicInKaraokeHandler() { name_ = u"MicInKaraokeHandler"; }

    // IMicInKaraokeHandler: 1 on success, 0 on failure. A failed switch-on
    // switches the other effect back on when it was switched off for it; a
    // failed switch-off leaves the effect as it was.
    int EnableMicEffects() override;
    int SetEchoLevel(float level) override;
    int EnableMimicra() override;
    int SetMimicraSelection(int voice) override;
    int ResetEchoLevel();

    void ReadState();
    void UpdateControls(bool echoPart, bool voicePart);
    void RefreshPage() override;
    bool IsModified() override;
    // The page goes: the preview stops and no longer reaches it.
    void StopSpeakerTest() override { StopTestSound(false); }
    BOOL Click(LPCWSTR name) override;
    // Every step writes; the level is reported once, at release.
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;

    static void InitEndpointDefaults(LONG endpointType, LONG echoFeature, LONG voiceFeature);

    int GetEchoEnabled() const { return echoEnabled_; }
    int GetVoiceEnabled() const { return voiceEnabled_; }
    int GetVoiceSelection() const { return voiceSelection_; }

private:
    enum class Effect { Echo, Voice };
    int Toggle(Effect effect);
    void ReportSwitches();
    void PlayNormalVoice();

    int echoSupported_ = 0;
    int voiceSupported_ = 0;
    int echoEnabled_ = 0;
    int voiceEnabled_ = 0;
    float echoLevel_ = 0.0f;
    int voiceSelection_ = 0;
};
