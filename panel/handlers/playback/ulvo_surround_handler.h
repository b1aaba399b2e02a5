#pragma once
// The brand's headphone surround pages: the effect on or off, room size,
// music or movie mode, channel copy (headphone page only) and the
// eight-channel speaker test. CUlvoSurroundHeadPhoneHandler drives the
// "TOVREN_HPSPK" properties and works on two channels;
// CVirtualUlvoSurroundHeadPhoneHandler, its sibling, drives the virtual
// surround properties and works on eight. Both fill the page whatever the
// channel count and grey it when the count does not fit. A refused switch
// leaves the page's state as it was; a refused room or mode shows the
// device's again. UI thread only.
#include "panel/shell/base_handler.h"

class IUlvoSurroundHeadPhoneHandler {
public:
    virtual int Enable() = 0;
    virtual int SetRoomSize(int room) = 0;

protected:
    ~IUlvoSurroundHeadPhoneHandler() = default;
};

// What sets the two pages apart.
struct SurroundPageRow {
    const char16_t* enable;
    const char16_t* room;
    const char16_t* mode;
    LONG channels;       // the one count the page works on
    bool headphoneTarget;  // the effect may run for speakers instead ("TOVREN_HPSPK_USEHP")
    bool channelCopy;
    bool exclusions;     // switching it runs the effect-exclusion rules
    int choiceReportFlag;  // the flag the room and mode reports carry
    const char16_t* enableReports[3];
    bool modifiedCheck;
};

// The pages' shared behaviour; the two page classes below are siblings over it.
class CSurroundPageBase : public CBaseHandler, public IUlvoSurroundHeadPhoneHandler {
public:
    int Enable() override;
    // Always 1.
    int SetRoomSize(int room) override;
    // Always 0.
    int SetMode(int mode);
    // 1 on success, 0 when refused (the state stays as it was).
    int SetChannelCopy();

    void RefreshPage() override;
    void UpdateControls(bool readDevice, bool redrawEach);
    bool IsModified() override;
    bool IsElementVisible(LPCWSTR name) override;
    bool IsElementEnabled(LPCWSTR name) override;
    void StopSpeakerTest() override { StopTestSound(false); }
    BOOL Click(LPCWSTR name) override;
    void OnSoundPlayStarted(int channel) override;
    void OnSoundPlayEnded(int channel) override;

    int GetEnabled() const { return enabled_; }
    int GetChannelCopy() const { return channelCopy_; }

protected:
    explicit CSurroundPageBase(const SurroundPageRow& row) : row_(row) {}

private:
    const SurroundPageRow& row_;
    int enabled_ = 1;
    int channelCopy_ = 1;
};

class CUlvoSurroundHeadPhoneHandler : public CSurroundPageBase {
public:
    static void InitEndpointDefaults(LONG endpointType);

protected:
    explicit CUlvoSurroundHeadPhoneHandler(const char16_t* handlerName);
};

class CVirtualUlvoSurroundHeadPhoneHandler : public CSurroundPageBase {
protected:
    explicit CVirtualUlvoSurroundHeadPhoneHandler(const char16_t* handlerName);
};

class CHeadPhoneUlvoSurroundHeadPhoneHandler final : public CUlvoSurroundHeadPhoneHandler { public: CHeadPhoneUlvoSurroundHeadPhoneHandler() : CUlvoSurroundHeadPhoneHandler(u"HeadPhoneUlvoSurroundHeadPhoneHandler") {} };
class CSpeakerUlvoSurroundHeadPhoneHandler final : public CUlvoSurroundHeadPhoneHandler { public: CSpeakerUlvoSurroundHeadPhoneHandler() : CUlvoSurroundHeadPhoneHandler(u"SpeakerUlvoSurroundHeadPhoneHandler") {} };
class CSpeakerVirtualUlvoSurroundHeadPhoneHandler final : public CVirtualUlvoSurroundHeadPhoneHandler { public: CSpeakerVirtualUlvoSurroundHeadPhoneHandler() : CVirtualUlvoSurroundHeadPhoneHandler(u"SpeakerVirtualUlvoSurroundHeadPhoneHandler") {} };

// A page name served with no behaviour at all.
class CUlvoSurroundHandler : public CBaseHandler {
public:
    CUlvoSurroundHandler() { name_ = u"UlvoSurroundHandler"; }
};
class CHeadsetUlvoSurroundHandler final : public CUlvoSurroundHandler { public: CHeadsetUlvoSurroundHandler() { name_ = u"HeadsetUlvoSurroundHandler"; } };
