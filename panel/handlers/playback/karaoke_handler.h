#pragma once
// CKaraokeHandler: the karaoke page of an output endpoint: key shift (the
// music's pitch moved by a level) and vocal cancellation (the singer faded
// by a level), each with a switch, a level slider and its text, a reset
// and tick labels; a column the device lacks shows off and disabled.
// Level writes report with flag 0, switches with 1, only after a write
// that succeeded. UI thread only.
#include "panel/shell/base_handler.h"

class IKaraokeHandler {
public:
    virtual int EnableKeyShift() = 0;
    virtual int SetKeyShiftLevel(float level) = 0;
    virtual int EnableVocalCancel() = 0;
    virtual int SetVocalCancelLevel(float level) = 0;

protected:
    ~IKaraokeHandler() = default;
};

class CKaraokeHandler : public CBaseHandler, public IKaraokeHandler {
public:
    // The two columns of the page: key shift, vocal cancellation.
    enum Column { kKeyShift = 0, kVocalCancel = 1 };

    // IKaraokeHandler: 1 on success, 0 on failure; a failed switch write
    // leaves the remembered state as it was.
    int EnableKeyShift() override { return Toggle(kKeyShift); }
    int SetKeyShiftLevel(float level) override { return SetLevel(kKeyShift, level); }
    int EnableVocalCancel() override { return Toggle(kVocalCancel); }
    int SetVocalCancelLevel(float level) override { return SetLevel(kVocalCancel, level); }
    int ResetKeyShift() { return Reset(kKeyShift); }
    int ResetVocalCancel() { return Reset(kVocalCancel); }

    void ReadState();
    void UpdateControls(bool keyShift, bool vocalCancel);
    void RefreshPage() override;
    bool IsModified() override;
    // Every name answers 1.
    BOOL Click(LPCWSTR name) override;
    // Every step writes; 1 for the two level sliders, else 0.
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;

    static void InitEndpointDefaults(LONG endpointType);

    int GetEnabled(Column column) const { return enabled_[column]; }
    int GetLevel(Column column) const { return level_[column]; }

protected:
    explicit CKaraokeHandler(const char16_t* handlerName) { name_ = handlerName; }

private:
    int Toggle(Column column);
    int SetLevel(Column column, float level);
    int Reset(Column column);
    void UpdateColumn(Column column);
    void ShowLevel(Column column);

    int enabled_[2] = {0, 0};
    int level_[2] = {0, 50};
};

class CSpeakerKaraokeHandler final : public CKaraokeHandler { public: CSpeakerKaraokeHandler() : CKaraokeHandler(u"SpeakerKaraokeHandler") {} };
class CHeadPhoneKaraokeHandler final : public CKaraokeHandler { public: CHeadPhoneKaraokeHandler() : CKaraokeHandler(u"HeadPhoneKaraokeHandler") {} };
class CSPDIFOutKaraokeHandler final : public CKaraokeHandler { public: CSPDIFOutKaraokeHandler() : CKaraokeHandler(u"SPDIFOutKaraokeHandler") {} };
class CHeadsetKaraokeHandler final : public CKaraokeHandler { public: CHeadsetKaraokeHandler() : CKaraokeHandler(u"HeadsetKaraokeHandler") {} };
