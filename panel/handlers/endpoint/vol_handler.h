#pragma once
// CVolHandler: the volume page of an endpoint. One slider (scalar x 100)
// and one dB box per channel, mute boxes, balance links and the
// listen-to-device box, bound to the current endpoint's properties. A page
// may carry a second set of controls whose names begin with "AA" (some
// capture endpoints have a second level); the listeners and the change test
// serve both, the refresh only the main set.
//
// Scalar and dB are two views of one level kept by the device: a slider
// writes the scalar and shows the dB the device then reports, a dB box
// writes the dB and moves the slider to the scalar read back. A linked
// slider keeps the scalar offset to its peer, a linked dB box the dB offset
// within the peer's limits. Every handler name of the family ends in
// "VolHandler": the main window asks only such pages after a mixer change.
// UI thread only.
#include <array>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "panel/framework/app_services.h"
#include "panel/handlers/endpoint/volume_db_text.h"
#include "panel/shell/base_handler.h"

class IDriverInstance;

class IVolHandler {
public:
    // Each true when the device took the write.
    virtual bool SetMute(const std::u16string& name, bool mute) = 0;
    virtual bool SetBalance(const std::u16string& name, bool linked) = 0;
    virtual bool SetVolumeScalar(const std::u16string& name, int channel, float fraction) = 0;
    virtual bool SetVolumedB(const std::u16string& name, int channel, float dB) = 0;

protected:
    ~IVolHandler() = default;
};

// One channel of a pair, with its peer and the pair's link button.
struct ChannelNameRow {
    const char16_t* slider;
    const char16_t* dBText;
    const char16_t* peerSlider;
    const char16_t* peerdBText;
    const char16_t* balance;
};
struct dBTextRow {
    const char16_t* dBText;
    const char16_t* slider;
};
// Each pair has one row from each side.
inline constexpr ChannelNameRow VolumeChannelTable[12] = {
    {u"LeftChannel", u"LdB", u"RightChannel", u"RdB", u"Balance"},
    {u"RightChannel", u"RdB", u"LeftChannel", u"LdB", u"Balance"},
    {u"AALeft", u"AALdB", u"AARight", u"AARdB", u"AABalance"},
    {u"AARight", u"AARdB", u"AALeft", u"AALdB", u"AABalance"},
    {u"FrontLeft", u"LFdB", u"FrontRight", u"RFdB", u"FrontBalance"},
    {u"FrontRight", u"RFdB", u"FrontLeft", u"LFdB", u"FrontBalance"},
    {u"RearLeft", u"LBdB", u"RearRight", u"RBdB", u"RearBalance"},
    {u"RearRight", u"RBdB", u"RearLeft", u"LBdB", u"RearBalance"},
    {u"CWLeft", u"CdB", u"CWRight", u"WdB", u"CWBalance"},
    {u"CWRight", u"WdB", u"CWLeft", u"CdB", u"CWBalance"},
    {u"SideLeft", u"LSdB", u"SideRight", u"RSdB", u"SideBalance"},
    {u"SideRight", u"RSdB", u"SideLeft", u"LSdB", u"SideBalance"},
};
// Each channel row's dB box and slider, in the channel table's order: the
// speaker page walks rows 4 to 11 by index.
inline constexpr std::array<dBTextRow, std::size(VolumeChannelTable)> VolumedBTextTable = [] {
    std::array<dBTextRow, std::size(VolumeChannelTable)> rows{};
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = {VolumeChannelTable[i].dBText, VolumeChannelTable[i].slider};
    return rows;
}();

class CVolHandler : public CBaseHandler, public IVolHandler {
public:
    // IHandler
    void RefreshPage() override;
    bool IsModified() override;

    // The listeners: each answers 1, except a refused dB entry (0).
    BOOL Click(LPCWSTR name) override { return OnButtonClicked(Text(name)) ? TRUE : FALSE; }
    BOOL ValueChanged(LPCWSTR name, float value, BOOL) override { return OnSliderChanged(Text(name), value) ? TRUE : FALSE; }
    BOOL Enter(LPCWSTR name, LPCWSTR text) override { return OnTextBoxEnter(Text(name), Text(text)) ? TRUE : FALSE; }
    BOOL FocusLost(LPCWSTR name, LPCWSTR text) override {
        return OnTextBoxKillFocus(Text(name), Text(text)) ? TRUE : FALSE;
    }

    // The family's operations.
    virtual bool SetSliderValue(const std::u16string& name, float position);
    virtual bool SetElementText(const std::u16string& name, const std::u16string& text);
    virtual bool IsChannelModified(const std::u16string& slider);
    virtual void SetElementCheck(const std::u16string& name, bool checked);
    virtual bool UpdateChannel(const std::u16string& slider);
    virtual bool GetMute(const std::u16string& name);
    virtual bool GetListenToDevice(const std::u16string&) { return false; }
    virtual bool GetBalance(const std::u16string& name);

    // IVolHandler
    bool SetMute(const std::u16string& name, bool mute) override;
    bool SetBalance(const std::u16string& name, bool linked) override;
    bool SetVolumeScalar(const std::u16string& name, int channel, float fraction) override;
    bool SetVolumedB(const std::u16string& name, int channel, float dB) override;

    virtual bool OnButtonClicked(const std::u16string& name);
    virtual bool OnSliderChanged(const std::u16string& slider, float position);
    virtual bool OnTextBoxEnter(const std::u16string& box, const std::u16string& text);
    virtual bool OnTextBoxKillFocus(const std::u16string& box, const std::u16string& text);

    // A failed read gives 0.
    float GetChannelVolume(const std::u16string& name, int channel, bool scalar);
    float GetVolumeLimit(const std::u16string& name, bool upper);
    // The value held within the name's limits (read now).
    float ClampTodBLimits(const std::u16string& name, float dB);
    // The dB text of the value held within the name's limits (read now).
    std::u16string FormatdB(const std::u16string& name, float dB);
    // The range message of the current endpoint's type, when the language
    // has one.
    void ShowdBRangeError(const std::u16string& name);
    // The row of that slider / dB box; a row of empty names for any other.
    static const ChannelNameRow& FindChannelRecord(std::u16string_view slider);
    static const dBTextRow& FinddBTextRecord(std::u16string_view dBText);
    // The channel a control's Tag holds (decimal); 0 when missing or not a
    // number.
    int ChannelOf(const std::u16string& slider) const;

    // The listen-to-device flags, for tests.
    int ListenFlag(LONG endpointType) const;

protected:
    explicit CVolHandler(const char16_t* handlerName) { name_ = handlerName; }

    static std::u16string Text(LPCWSTR text) { return text != nullptr ? std::u16string(text) : std::u16string(); }
    void SyncMainVolumeSlider();
    void SyncMainMuteButton();
    // The slider's position and dB box from the device, as a refresh shows
    // them (after a write the device did not take).
    void ShowChannelFromDevice(const ChannelNameRow& row);
    // The row and its peer so.
    void ShowPairFromDevice(const ChannelNameRow& row);

private:
    // Reads on the current endpoint, kept in the cache; false when the read
    // fails or the float is not finite.
    bool ReadLevel(const char16_t* property, int channel, float& value);
    bool ReadLimit(const std::u16string& name, bool upper, float& value);
    int& FlagOf(ListenInput input);
    void RefreshListenToDevice();
    void ToggleListenToDevice();
    // The linked peer of a slider move / dB entry.
    void MovePeerBySlider(const ChannelNameRow& row, float position, float old, float peerOld);
    void MovePeerBydB(const ChannelNameRow& row, float value, float old);
    // The range message, and the box shown again from the device: answers
    // false, as a refused entry does.
    bool RefuseEntry(const std::u16string& box, const dBTextRow& pair);

    int micInListen_ = 0;
    int lineInListen_ = 0;
    int auxInListen_ = 0;
};
