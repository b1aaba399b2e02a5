#pragma once
// The channel settings pages of an output endpoint: the channel count (2, 4,
// 6 or 8), channel copy and the two channel swaps, the output terminal type,
// the headphone amplifier and the speaker test. CSettingHandler carries what
// the four pages share; each page class adds its refresh, change test,
// channel-count setter and test sequence. UI thread only.
//
// Faults kept out: a refused channel count, toggle, terminal type or
// amplifier level shows what the device kept; a toggle whose read failed
// writes nothing; an amplifier range with a step of 0 or less, or its
// maximum below its minimum, hides the amplifier; a device that cannot tell
// its channel limit hides no channel choice; the terminal type changed flag
// is raised only by a write the device took.
#include <string_view>
#include <vector>

#include "panel/shell/base_handler.h"

class ISettingHandler {
public:
    virtual void SetChannelNumber(int count) = 0;
    // Each inverts what the device reports.
    virtual void ToggleChannelCopy() = 0;
    virtual void ToggleSwapLfeCenter() = 0;
    virtual void ToggleSwapSideBack() = 0;

protected:
    ~ISettingHandler() = default;
};

// The output terminal types the combo box offers: the item text, its bit of
// the available-types mask and its "OutputTerminalTypeControl" code.
struct TerminalTypeName {
    const char16_t* name;
    LONG mask;
    LONG code;
};
inline constexpr TerminalTypeName SettingEndpointNames[] = {
    {u"Speaker", 1, 1},
    {u"HeadPhone", 2, 2},
    {u"SPDIF Out", 4, 3},
};

class CSettingHandler : public CBaseHandler, public ISettingHandler {
public:
    // The terminal type combo; then the page listens to the sequencer.
    void RefreshPage() override;
    void StopSpeakerTest() override { StopTestSound(false); }
    // Always 1.
    BOOL Click(LPCWSTR name) override;
    void SelectionChanged(LPCWSTR name, int index) override;
    void OnSoundPlayStarted(int channel) override;
    void OnSoundPlayEnded(int channel) override;

    // The plain setter: a count already in force writes nothing.
    void SetChannelNumber(int count) override;
    void ToggleChannelCopy() override;
    void ToggleSwapLfeCenter() override;
    void ToggleSwapSideBack() override;

    virtual void PlaySpeakerTest() = 0;
    // More than 500 ms since the last accepted test click, as an unsigned
    // difference of tick counts (so the counter's wrap is harmless).
    bool AcceptTestClick();
    // A disarmed image reports no click for its next release.
    void EnableSpeakerImages(bool armed);

    static void InitEndpointDefaults(LONG endpointType);

    LONG GetChannelNumber() const { return channelNum_; }
    LONG GetTerminalTypeMask() const { return terminalTypeMask_; }
    DWORD GetLastTestClick() const { return lastTestClick_; }

protected:
    explicit CSettingHandler(const char16_t* handlerName) { name_ = handlerName; }

    // Checks the radio of `count` in its group ("HeadPhone" first for 2
    // when the page has one); nothing for another count.
    void CheckChannelRadio(LONG count);
    // Reads the switch (kept in the cache) and shows it on the check box:
    // checked only when it reads 1.
    void ShowSwitch(const char16_t* property, const char16_t* box);
    // Hands the list to the sequencer with this page listening.
    void PlaySequence(std::vector<int> channels);
    // Writes the count (16 bits); true on success.
    bool WriteChannelCount(LONG count);
    void ReportStatus(const char16_t* property);

    LONG channelNum_ = 2;

private:
    void Toggle(const char16_t* property, const char16_t* box);
    void SelectTerminalType(LONG code);
    void TestButtonClicked();
    void SpeakerImageClicked(std::u16string_view image);

    LONG terminalTypeMask_ = 0;
    DWORD lastTestClick_ = 0;
};

class CSpeakerSettingHandler final : public CSettingHandler {
public:
    CSpeakerSettingHandler() : CSettingHandler(u"SpeakerSettingHandler") {}
    void RefreshPage() override;
    bool IsModified() override;
    // The speakers shown for the current count.
    bool IsElementVisible(LPCWSTR name) override;
    // Stops a playing test (with its pause) before it writes; more than two
    // channels turn the brand virtual surround off.
    void SetChannelNumber(int count) override;
    // Clockwise over the speakers the layout shows, the subwoofer last.
    void PlaySpeakerTest() override;
    void UpdateSpeakerLayout(bool redraw);
};

// The headphone and headset pages keep the device at two channels and
// offer the amplifier.
class CHeadPhoneSettingHandler : public CSettingHandler {
public:
    CHeadPhoneSettingHandler() : CHeadPhoneSettingHandler(u"HeadPhoneSettingHandler") {}
    void RefreshPage() override;
    bool IsModified() override;
    // The terminal type, then "Amplifier".
    void SelectionChanged(LPCWSTR name, int index) override;
    void PlaySpeakerTest() override { PlaySequence({0, 1}); }

    LONG GetAmpMin() const { return ampMin_; }
    LONG GetAmpMax() const { return ampMax_; }
    LONG GetAmpStep() const { return ampStep_; }

protected:
    explicit CHeadPhoneSettingHandler(const char16_t* handlerName) : CSettingHandler(handlerName) {}

private:
    bool AmplifierRangeUsable() const;
    void SelectAmplifierLevel(LONG level);
    void ShowAmplifier();

    LONG ampMin_ = 0;
    LONG ampMax_ = 0;
    LONG ampStep_ = 0;
};

class CHeadsetSettingHandler final : public CHeadPhoneSettingHandler {
public:
    CHeadsetSettingHandler() : CHeadPhoneSettingHandler(u"HeadsetSettingHandler") {}
};

class CSPDIFOutSettingHandler final : public CSettingHandler {
public:
    CSPDIFOutSettingHandler() : CSettingHandler(u"SPDIFOutSettingHandler") {}
    void RefreshPage() override;
    void PlaySpeakerTest() override { PlaySequence({0, 1}); }
};
