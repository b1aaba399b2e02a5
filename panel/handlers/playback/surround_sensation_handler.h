#pragma once
// CDTSSSHandler: the surround-sensation page of a two-channel endpoint (any
// other count shows the warning content): the effect's switch, speaker or
// headphone rendering, movie or music content, the sound stage's expansion
// and the speakers' angle (speaker rendering only), dialogue clarity with
// its gain, and the LFE mixed into the output.
//
// Every setter answers the device's code for its write (0 on success). The
// setters report with flag 0 whether or not the write succeeded, except
// dialogue clarity, which reports (and moves its gain's canvas) only when
// taken. A refused switch answers its code and leaves the page as it was.
// The page takes every value it shows from the getters, which read the
// device afresh (kept in the cache) and answer 0 when the read fails. UI
// thread only.
#include "panel/shell/base_handler.h"

class IDTSSSHandler {
public:
    virtual LONG Enable() = 0;
    virtual LONG IsEnabled() = 0;
    virtual LONG SetUseHeadphone(LONG useHeadphone) = 0;
    virtual LONG GetUseHeadphone() = 0;
    virtual LONG SetContentType(LONG contentType) = 0;
    virtual LONG GetContentType() = 0;
    virtual LONG SetExpansionFactor(LONG factor) = 0;
    virtual LONG GetExpansionFactor() = 0;
    virtual LONG SetSpeakerAngle(LONG angle) = 0;
    virtual LONG GetSpeakerAngle() = 0;
    virtual LONG SetMixLfe(LONG mix) = 0;
    virtual LONG GetMixLfe() = 0;
    virtual LONG EnableDialogClarity(LONG enable) = 0;
    virtual LONG IsDialogClarityEnabled() = 0;
    virtual LONG SetDialogClarityGain(LONG gain) = 0;
    virtual LONG GetDialogClarityGain() = 0;

protected:
    ~IDTSSSHandler() = default;
};

class CDTSSSHandler : public CBaseHandler, public IDTSSSHandler {
public:
    LONG Enable() override;
    LONG IsEnabled() override;
    // Reports, then shows the diagram of the rendering the device has.
    LONG SetUseHeadphone(LONG useHeadphone) override;
    LONG GetUseHeadphone() override;
    LONG SetContentType(LONG contentType) override;
    LONG GetContentType() override;
    LONG SetExpansionFactor(LONG factor) override;
    LONG GetExpansionFactor() override;
    LONG SetSpeakerAngle(LONG angle) override;
    LONG GetSpeakerAngle() override;
    // Any non-zero argument writes 1.
    LONG SetMixLfe(LONG mix) override;
    LONG GetMixLfe() override;
    LONG EnableDialogClarity(LONG enable) override;
    LONG IsDialogClarityEnabled() override;
    LONG SetDialogClarityGain(LONG gain) override;
    LONG GetDialogClarityGain() override;

    void RefreshPage() override;
    // Device against cache: the switch first; while it is off on both sides
    // nothing else counts.
    bool IsModified() override;
    // The expansion and angle canvases only for speaker rendering.
    bool IsElementEnabled(LPCWSTR name) override;
    // 1 for its own names, 0 for any other.
    BOOL Click(LPCWSTR name) override;
    // Every step of the three sliders writes the value truncated toward
    // zero (a value that does not fit 32 bits writes nothing); 1 for
    // them, 0 for any other name.
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;

    // The rendering's diagram and the two speaker-only canvases.
    void UpdateModeDiagram(bool redraw);

    static void InitEndpointDefaults(LONG endpointType);

protected:
    explicit CDTSSSHandler(const char16_t* handlerName) { name_ = handlerName; }

private:
    LONG WriteAndReportAlways(const char16_t* property, LONG value);
};

class CSpeakerDTSSSHandler final : public CDTSSSHandler { public: CSpeakerDTSSSHandler() : CDTSSSHandler(u"SpeakerDTSSSHandler") {} };
class CHeadPhoneDTSSSHandler final : public CDTSSSHandler { public: CHeadPhoneDTSSSHandler() : CDTSSSHandler(u"HeadPhoneDTSSSHandler") {} };
class CHeadsetDTSSSHandler final : public CDTSSSHandler { public: CHeadsetDTSSSHandler() : CDTSSSHandler(u"HeadsetDTSSSHandler") {} };
