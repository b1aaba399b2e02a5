#pragma once
// The sample rate and bit depth pages: the rates and depths the device can
// run at the current channel count (asked with an 8-byte format block), the
// rate and depth in force, and the two encoded output modes (live and
// interactive) where offered. One class carries the page; nine endpoint
// classes only name it. UI thread only.
//
// The rate radios and the two mode radios form one group: choosing any of
// them first writes off a mode that reads on, so a mode once on never locks
// the page.
#include <array>
#include <cstdint>

#include "panel/shell/base_handler.h"

class ISamplingRateHandler {
public:
    // Results are the device's codes (0 success); reads answer 0 when they fail.
    virtual LONG SetSampleRate(int rate) = 0;
    virtual LONG GetSampleRate() = 0;
    virtual LONG SetBitDepth(SHORT bits) = 0;
    virtual LONG GetBitDepth() = 0;
    virtual bool IsSupportDolbyDigitalLive() = 0;
    virtual LONG SetDolbyDigitalLive(bool on) = 0;
    virtual bool GetDolbyDigitalLive() = 0;
    virtual bool IsSupportDTSInteractive() = 0;
    virtual LONG SetDTSInteractive(bool on) = 0;
    virtual bool GetDTSInteractive() = 0;

protected:
    ~ISamplingRateHandler() = default;
};

// One offered sample rate and the controls that stand for it.
struct SampleRateRow {
    LONG rate;
    const char16_t* canvas;
    const char16_t* button;
    const char16_t* diagram;
};
inline constexpr SampleRateRow SampleRateTable[] = {
    {44100, u"Canvas44100", u"Hz44100", u"Diagram44100"},
    {48000, u"Canvas48000", u"Hz48000", u"Diagram48000"},
    {88200, u"Canvas88200", u"Hz88200", u"Diagram88200"},
    {96000, u"Canvas96000", u"Hz96000", u"Diagram96000"},
    {176400, u"Canvas176400", u"Hz176400", u"Diagram176400"},
    {192000, u"Canvas192000", u"Hz192000", u"Diagram192000"},
    {384000, u"Canvas384000", u"Hz384000", u"Diagram384000"},
};

// The "IsSupportFormat" parameter: channel count and bits (16 bits each),
// then the rate in Hz (32 bits), little-endian.
std::array<uint8_t, 8> FormatQueryBlock(uint16_t channels, uint16_t bits, uint32_t rate);

class CSamplingRateHandler : public CBaseHandler, public ISamplingRateHandler {
public:
    CSamplingRateHandler() { name_ = u"SamplingRateHandler"; }

    void RefreshPage() override;
    bool IsModified() override;
    // 1 for a name the page handles, else 0.
    BOOL Click(LPCWSTR name) override;

    LONG SetSampleRate(int rate) override;
    LONG GetSampleRate() override;
    LONG SetBitDepth(SHORT bits) override;
    LONG GetBitDepth() override;
    bool IsSupportDolbyDigitalLive() override;
    LONG SetDolbyDigitalLive(bool on) override;
    bool GetDolbyDigitalLive() override;
    bool IsSupportDTSInteractive() override;
    LONG SetDTSInteractive(bool on) override;
    bool GetDTSInteractive() override;

    // The rate canvases' places as the markup has them, once per page.
    void SaveRatePositions();
    // Supported rates packed into the recorded places in ascending order.
    void UpdateRateButtons();
    void CheckBitDepthButton();
    // The depth block enabled while `offer`; its choices shown when at
    // least two depths run at the current rate.
    void UpdateBitDepthButtons(bool offer);
    void UpdateDiagram(bool rate);

protected:
    explicit CSamplingRateHandler(const char16_t* handlerName) { name_ = handlerName; }

private:
    // Whether the device runs the format at its current channel count.
    bool SupportsFormat(LONG channels, LONG bits, LONG rate);
    void LeaveOtherModes(std::u16string_view chosen);
    void ReportAll();

    POINT ratePos_[7] = {};
    bool ratePosRecorded_[7] = {};
    BOOL ratePosSaved_ = FALSE;
};

class CHDMISamplingRateHandler final : public CSamplingRateHandler { public: CHDMISamplingRateHandler() : CSamplingRateHandler(u"HDMISamplingRateHandler") {} };
class CHeadPhoneSamplingRateHandler final : public CSamplingRateHandler { public: CHeadPhoneSamplingRateHandler() : CSamplingRateHandler(u"HeadPhoneSamplingRateHandler") {} };
class CHeadsetSamplingRateHandler final : public CSamplingRateHandler { public: CHeadsetSamplingRateHandler() : CSamplingRateHandler(u"HeadsetSamplingRateHandler") {} };
class CLineInSamplingRateHandler final : public CSamplingRateHandler { public: CLineInSamplingRateHandler() : CSamplingRateHandler(u"LineInSamplingRateHandler") {} };
class CMicInSamplingRateHandler final : public CSamplingRateHandler { public: CMicInSamplingRateHandler() : CSamplingRateHandler(u"MicInSamplingRateHandler") {} };
class CSPDIFInSamplingRateHandler final : public CSamplingRateHandler { public: CSPDIFInSamplingRateHandler() : CSamplingRateHandler(u"SPDIFInSamplingRateHandler") {} };
class CSPDIFOutSamplingRateHandler final : public CSamplingRateHandler { public: CSPDIFOutSamplingRateHandler() : CSamplingRateHandler(u"SPDIFOutSamplingRateHandler") {} };
class CSpeakerSamplingRateHandler final : public CSamplingRateHandler { public: CSpeakerSamplingRateHandler() : CSamplingRateHandler(u"SpeakerSamplingRateHandler") {} };
class CStereoMixSamplingRateHandler final : public CSamplingRateHandler { public: CStereoMixSamplingRateHandler() : CSamplingRateHandler(u"StereoMixSamplingRateHandler") {} };
