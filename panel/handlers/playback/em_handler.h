#pragma once
// CEMHandler: the environment effects page, a reverb that places the sound
// in one of 26 acoustic environments ("EffectList", item i is environment
// i + 1, four of them also on shortcut buttons) with a small, medium or
// large room. The page shows the device's values: a refused switch shows
// the switch as read, a refused room or environment shows the device's
// room or environment again. UI thread only.
#include "panel/shell/base_handler.h"

class IEMHandler {
public:
    virtual int Enable() = 0;
    virtual void SetEnvironment(int environment) = 0;
    virtual void SetRoomSize(int room) = 0;

protected:
    ~IEMHandler() = default;
};

class CEMHandler : public CBaseHandler, public IEMHandler {
public:
    // Always 1.
    int Enable() override;
    void SetEnvironment(int environment) override;
    void SetRoomSize(int room) override;

    void RefreshPage() override;
    // syncChecks also sets the switch and the room from the device; the
    // list and the shortcuts always follow it.
    void UpdateControls(bool syncChecks, BOOL redraw);
    bool IsModified() override;
    bool IsElementVisible(LPCWSTR) override { return true; }
    bool IsElementEnabled(LPCWSTR name) override;
    // Every name answers 1.
    BOOL Click(LPCWSTR name) override;
    // The page's one list; its name is not looked at.
    void SelectionChanged(LPCWSTR name, int index) override;

    static void InitEndpointDefaults(LONG endpointType);

protected:
    explicit CEMHandler(const char16_t* handlerName) { name_ = handlerName; }

private:
    // The list on item environment - 1 and the shortcut of the environment
    // selected, the others cleared.
    void ShowEnvironment(LONG environment, BOOL redraw);
    // The write, reported on success; a refused one shows the device's
    // environment again. True when the device took it.
    bool WriteEnvironment(LONG environment);
};

class CSpeakerEMHandler final : public CEMHandler { public: CSpeakerEMHandler() : CEMHandler(u"SpeakerEMHandler") {} };
class CHeadPhoneEMHandler final : public CEMHandler { public: CHeadPhoneEMHandler() : CEMHandler(u"HeadPhoneEMHandler") {} };
class CSPDIFOutEMHandler final : public CEMHandler { public: CSPDIFOutEMHandler() : CEMHandler(u"SPDIFOutEMHandler") {} };
class CHeadsetEMHandler final : public CEMHandler { public: CHeadsetEMHandler() : CEMHandler(u"HeadsetEMHandler") {} };
