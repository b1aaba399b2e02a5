#pragma once
// The headphone / virtual-speaker virtualiser's pages.
//
// CDolbyHPVSHandler: the full page of a two-channel endpoint: the effect's
// switch, the renderer (headphone with three rooms, or virtual speaker with
// a small and a large room) and the images of the chosen room; any other
// channel count shows the warning content. The gate and the page's stereo
// flag come from one read of the current endpoint's channel count, so the
// controls never hide what the gate showed. A refused switch shows the
// value the device kept.
//
// CVirtualDolbyHPVSHandler: the reduced page over the endpoint's virtual
// surround: a switch (on only at 1) and the three rooms; no gate, never
// modified.
//
// Every value is re-read from the device at each refresh and answer; UI
// thread only.
#include "panel/shell/base_handler.h"

class IDolbyHPVSHandler {
public:
    // Each answers 1.
    virtual int Enable() = 0;
    virtual int SetUseDH(int useHeadphone) = 0;
    virtual int SetDHMode(int room) = 0;
    virtual int SetVSMode(int room) = 0;

protected:
    ~IDolbyHPVSHandler() = default;
};

class CDolbyHPVSHandler : public CBaseHandler, public IDolbyHPVSHandler {
public:
    int Enable() override;
    int SetUseDH(int useHeadphone) override;
    int SetDHMode(int room) override;
    int SetVSMode(int room) override;

    void RefreshPage() override;
    // Device against cache: the switch first; while it is off on both sides
    // nothing else counts; then room, speaker room and renderer.
    bool IsModified() override;
    // The renderer, room and speaker room are read afresh at each call.
    bool IsElementVisible(LPCWSTR name) override;
    // The two renderer groups follow the switch; everything else is enabled.
    bool IsElementEnabled(LPCWSTR name) override;
    // 1 for its own names, 0 for any other.
    BOOL Click(LPCWSTR name) override;

    // The 23 controls in their order, then the checks; with the current
    // endpoint's channel count read once for the stereo flag.
    void UpdateControls();
    bool IsStereo() const { return stereo_; }

    static void InitEndpointDefaults(LONG endpointType);

protected:
    explicit CDolbyHPVSHandler(const char16_t* handlerName) { name_ = handlerName; }

private:
    void UpdateControlsWithStereo(bool stereo);
    int WriteSetting(const char16_t* property, int value);

    bool stereo_ = false;
};

class CVirtualDolbyHPVSHandler : public CBaseHandler, public IDolbyHPVSHandler {
public:
    int Enable() override;
    // Nothing: the reduced page has one renderer.
    int SetUseDH(int) override { return 1; }
    // The room ("VirtualSurroundRoomSize"), reported with flag 1.
    int SetDHMode(int room) override;
    int SetVSMode(int) override { return 1; }

    void RefreshPage() override;
    BOOL Click(LPCWSTR name) override;

protected:
    explicit CVirtualDolbyHPVSHandler(const char16_t* handlerName) { name_ = handlerName; }
};

class CSpeakerDolbyHPVSHandler final : public CDolbyHPVSHandler { public: CSpeakerDolbyHPVSHandler() : CDolbyHPVSHandler(u"SpeakerDolbyHPVSHandler") {} };
class CHeadPhoneDolbyHPVSHandler final : public CDolbyHPVSHandler { public: CHeadPhoneDolbyHPVSHandler() : CDolbyHPVSHandler(u"HeadPhoneDolbyHPVSHandler") {} };
class CHeadsetDolbyHPVSHandler final : public CDolbyHPVSHandler { public: CHeadsetDolbyHPVSHandler() : CDolbyHPVSHandler(u"HeadsetDolbyHPVSHandler") {} };
class CSpeakerVirtualDolbyHPVSHandler final : public CVirtualDolbyHPVSHandler { public: CSpeakerVirtualDolbyHPVSHandler() : CVirtualDolbyHPVSHandler(u"SpeakerVirtualDolbyHPVSHandler") {} };

namespace virtual_switch {

// A switch that is on only at 1: reads it (kept in the cache; unreadable
// counts as off) and writes the other state. True when the write succeeded.
bool ToggleOnlyAtOne(const char16_t* property);

}  // namespace virtual_switch
