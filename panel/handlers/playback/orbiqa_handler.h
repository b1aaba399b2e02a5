#pragma once
// COrbiqaHandler: the Orbiqa page, which copies stereo content to every
// speaker ("Enable_Channel_COPY_LFX") in step with "GFSControl" and the
// brand's headphone surround. One switch state serves every Orbiqa page of
// the process. The diagram follows the channel count; on two channels the
// page is usable only while the speaker shifter or the surround renders.
// UI thread only.
#include "panel/shell/base_handler.h"

class IOrbiqaHandler {
public:
    virtual int Enable() = 0;

protected:
    ~IOrbiqaHandler() = default;
};

class COrbiqaHandler : public CBaseHandler, public IOrbiqaHandler {
public:
    // Flips the shared switch and applies it; reports nothing (the click
    // does). 1 on success, 0 on failure.
    int Enable() override;
    void UpdateDiagram();
    void RefreshPage() override;
    bool IsModified() override;
    // Every name answers 1.
    BOOL Click(LPCWSTR name) override;

    // The process's one switch state.
    static int& SharedSwitch();

protected:
    explicit COrbiqaHandler(const char16_t* handlerName) { name_ = handlerName; }
};

class CHeadPhoneOrbiqaHandler final : public COrbiqaHandler { public: CHeadPhoneOrbiqaHandler() : COrbiqaHandler(u"HeadPhoneOrbiqaHandler") {} };
class CHeadsetOrbiqaHandler final : public COrbiqaHandler { public: CHeadsetOrbiqaHandler() : COrbiqaHandler(u"HeadsetOrbiqaHandler") {} };
class CSpeakerOrbiqaHandler final : public COrbiqaHandler { public: CSpeakerOrbiqaHandler() : COrbiqaHandler(u"SpeakerOrbiqaHandler") {} };
