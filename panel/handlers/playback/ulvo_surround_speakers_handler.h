#pragma once
// CUlvoSurroundSpeakersHandler: the brand's surround rendering for two
// speakers: the headphone page's engine and properties with
// "TOVREN_HPSPK_USEHP" = 0, a sound field expansion and a speaker angle in
// place of the room size. Works on two channels (any other count greys the
// page, which is still filled). The speaker test, mode and write-and-report
// rule are the headphone page's. UI thread only.
#include "panel/shell/base_handler.h"

class IUlvoSurroundSpeakersHandler {
public:
    virtual int Enable() = 0;
    virtual int SetChannelCopy() = 0;
    virtual int SetExpansion(float position) = 0;
    virtual int SetSpeakerAngle(float position) = 0;

protected:
    ~IUlvoSurroundSpeakersHandler() = default;
};

class CUlvoSurroundSpeakersHandler : public CBaseHandler, public IUlvoSurroundSpeakersHandler {
public:
    CUlvoSurroundSpeakersHandler() { name_ = u"UlvoSurroundSpeakersHandler"; }

    // 1 on success, 0 when refused (the page's state stays as it was).
    int Enable() override;
    int SetChannelCopy() override;
    int SetExpansion(float position) override;
    int SetSpeakerAngle(float position) override;
    int SetMode(int mode);

    // The angle slider's degrees as the device's step 0-4, and back.
    static LONG AngleToStep(float position);
    static float StepToAngle(LONG step);

    void ReadState();
    void RefreshPage() override;
    bool IsModified() override;
    void StopSpeakerTest() override { StopTestSound(false); }
    BOOL Click(LPCWSTR name) override;
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;
    void OnSoundPlayStarted(int channel) override;
    void OnSoundPlayEnded(int channel) override;

    static void InitEndpointDefaults(LONG endpointType);

    int GetEnabled() const { return enabled_; }
    float GetExpansion() const { return expansion_; }
    float GetAngle() const { return angle_; }

protected:
    explicit CUlvoSurroundSpeakersHandler(const char16_t* handlerName) { name_ = handlerName; }

private:
    int enabled_ = 0;
    int channelCopy_ = 0;
    float expansion_ = 0.0f;
    float angle_ = 0.0f;
};

class CHeadPhoneUlvoSurroundSpeakersHandler final : public CUlvoSurroundSpeakersHandler { public: CHeadPhoneUlvoSurroundSpeakersHandler() : CUlvoSurroundSpeakersHandler(u"HeadPhoneUlvoSurroundSpeakers") {} };
class CHeadsetUlvoSurroundSpeakersHandler final : public CUlvoSurroundSpeakersHandler { public: CHeadsetUlvoSurroundSpeakersHandler() : CUlvoSurroundSpeakersHandler(u"HeadsetUlvoSurroundSpeakers") {} };
class CSpeakerUlvoSurroundSpeakersHandler final : public CUlvoSurroundSpeakersHandler { public: CSpeakerUlvoSurroundSpeakersHandler() : CUlvoSurroundSpeakersHandler(u"SpeakerUlvoSurroundSpeakersHandler") {} };
