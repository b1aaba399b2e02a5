#pragma once
// The microphone effect pages: echo cancellation, noise cancellation and
// noise reduction are one page over a row of names each; beam forming keeps
// its own state and click. Every switch is an integer 0/1 read and written
// without parameter on the current endpoint. UI thread only.
//
// Echo cancellation, noise cancellation and noise reduction keep the shown
// state in one flag per class, so a microphone's page and the desktop
// microphone's page of one effect share it; each refresh rewrites it.
#include "panel/handlers/endpoint/mic_in_boost_handler.h"
#include "panel/shell/base_handler.h"

class IMicInAECHandler {
public:
    virtual bool Enable(LPCWSTR element, bool on) = 0;

protected:
    ~IMicInAECHandler() = default;
};
class IMicInENCHandler {
public:
    virtual bool Enable(LPCWSTR element, bool on) = 0;

protected:
    ~IMicInENCHandler() = default;
};
class IMicInNoiseReductionHandler {
public:
    virtual bool Enable(LPCWSTR element, bool on) = 0;

protected:
    ~IMicInNoiseReductionHandler() = default;
};
class IMicInBeamFormingHandler {
public:
    virtual bool Enable(LPCWSTR element, bool on) = 0;

protected:
    ~IMicInBeamFormingHandler() = default;
};

// What one switch page names.
struct MicSwitchRow {
    const char16_t* handlerName;
    const char16_t* property;
    const char16_t* button;
    const char16_t* diagramOn;
    const char16_t* diagramOff;
    const char16_t* logoBeforeDiagrams;  // enabled only while on; may be null
    const char16_t* logoAfterDiagrams;   // the same, set after the diagrams
    bool turnsOffENC;                    // a successful switch-on writes noise cancellation off
};

namespace mic_switch {

// The page drawn from a shown state; no redraw of the controls, the page
// window redrawn at the end.
void ShowSwitchPage(CBaseHandler& page, const MicSwitchRow& row, int shown);
// The switch read into the cache: 1 when it reads non-zero, 0 when it reads
// 0 or cannot be read.
int ReadSwitchShown(const MicSwitchRow& row);
// The switch written; true on success.
bool WriteSwitch(const MicSwitchRow& row, int value);
bool SwitchDiffersFromCache(const MicSwitchRow& row);
// The switch reported to the main handler (flag 1), when there is one.
void ReportSwitch(CBaseHandler& page, const MicSwitchRow& row);
void DefaultSwitchOff(LONG endpointType, const char16_t* property);

}  // namespace mic_switch

template <typename Traits>
class CMicInSwitchHandler : public CBaseHandler, public Traits::Interface {
public:
    CMicInSwitchHandler() { name_ = Traits::kRow.handlerName; }

    void RefreshPage() override {
        shown_ = mic_switch::ReadSwitchShown(Traits::kRow);
        mic_switch::ShowSwitchPage(*this, Traits::kRow, shown_);
    }
    bool IsModified() override { return mic_switch::SwitchDiffersFromCache(Traits::kRow); }
    // Every click on the page is a click on the switch. A refused write is
    // still reported; the refresh then shows what the device kept.
    BOOL Click(LPCWSTR) override {
        shown_ = shown_ == 0 ? 1 : 0;
        Enable(Traits::kRow.button, shown_ != 0);
        mic_switch::ReportSwitch(*this, Traits::kRow);
        RefreshPage();
        return TRUE;
    }
    bool Enable(LPCWSTR, bool on) override {
        const bool written = mic_switch::WriteSwitch(Traits::kRow, on ? 1 : 0);
        if (written && on && Traits::kRow.turnsOffENC) TurnOffENC();
        return written;
    }
    static void InitEndpointDefaults(LONG endpointType) {
        mic_switch::DefaultSwitchOff(endpointType, Traits::kRow.property);
    }
    static int GetShownState() { return shown_; }

private:
    inline static int shown_ = 0;
};

struct MicAECTraits {
    using Interface = IMicInAECHandler;
    static const MicSwitchRow kRow;
};
struct MicENCTraits {
    using Interface = IMicInENCHandler;
    static const MicSwitchRow kRow;
};
struct MicNoiseReductionTraits {
    using Interface = IMicInNoiseReductionHandler;
    static const MicSwitchRow kRow;
};

class CMicInAECHandler final : public CMicInSwitchHandler<MicAECTraits> {};
class CMicInENCHandler final : public CMicInSwitchHandler<MicENCTraits> {};
class CMicInNoiseReductionHandler final : public CMicInSwitchHandler<MicNoiseReductionTraits> {};

// Beam forming: the state is the instance's own and holds the value as read
// (2 counts as on); its feature interface writes nothing. A refused click
// reports nothing and shows what the device kept.
class CMicInBeamFormingHandler final : public CBaseHandler, public IMicInBeamFormingHandler {
public:
    CMicInBeamFormingHandler() { name_ = u"MicInBeamForming"; }
    void RefreshPage() override;
    bool IsModified() override;
    BOOL Click(LPCWSTR name) override;
    bool Enable(LPCWSTR, bool) override { return false; }
    static void InitEndpointDefaults(LONG endpointType);
    LONG GetState() const { return state_; }

private:
    LONG state_ = 0;
};
