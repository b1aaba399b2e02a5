/*
 * Shows the state of the default playback and recording endpoints: their type, channel count,
 * sample rate and a set of effect icons. Static tables map driver property and feature names to
 * control names, and the methods walk those tables, reading the driver anew on each call. An icon
 * is visible when its effect is supported and enabled when the effect is on. RefreshPage redoes
 * everything and then packs the visible icons into their group panels, while UpdateStatus handles
 * a single changed property. IsModified compares the device with the cached values without
 * changing the display.
 */
#include "panel/panels/panel_status_handler.h"

#include <algorithm>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/base/format.h"

namespace {

// The display text of an endpoint type name; searched in order, exactly.
struct StatusEndpointName {
    const char16_t* typeName;
    const char16_t* text;
};
// Names are compared whole, so "SpeakerQuarter" needs its own row although it shares its text with
// "Speaker".
constexpr StatusEndpointName kStatusEndpointNames[] = {
    {u"Speaker", u"Speakers Out"}, {u"SpeakerQuarter", u"Speakers Out"}, {u"HeadPhone", u"HeadPhone"},
    {u"Headset", u"Headset"},      {u"SPDIFOut", u"SPDIF Out"},          {u"HDMI", u"HDMI"},
    {u"MicIn", u"Mic In"},         {u"SPDIFIn", u"SPDIF In"},            {u"SPDIFInRCA", u"SPDIF In"},
    {u"LineIn", u"Line in"},       {u"StereoMix", u"Stereo Mix"},        {u"DesktopMic", u"Desktop Mic"},
};

struct ChannelCountText {
    LONG channels;
    const char16_t* label;
    const char16_t* separator;  // before the label; none for the first
};
// The rows must stay in steps of two channels starting at 2, because ShowChannels works out from a
// row's index whether the device reaches it.
constexpr ChannelCountText kChannelCountTexts[] = {
    {2, u"2", nullptr},
    {4, u"4", u"2/"},
    {6, u"5.1", u"4/"},
    {8, u"7.1", u"5.1/"},
};

// The rate in hundreds of hertz, as "%ld" writes it, to the unit sign that
// belongs beside the number (rows share the three signs).
struct SampleRateUnit {
    const char16_t* hundreds;
    const char16_t* unit;
};
// One sign serves several rates: KHz2 stands in the rows for 441, 882 and 1920. ShowSampleRate has
// to allow for this when it hides the signs of the rows that do not match.
constexpr SampleRateUnit kSampleRateUnits[] = {
    {u"441", u"KHz2"}, {u"480", u"KHz3"}, {u"882", u"KHz2"},
    {u"960", u"KHz3"}, {u"1764", u"KHz"}, {u"1920", u"KHz2"},
};

// Each row gives the switch property to read, the icon's control name, the feature suffix that is
// added to the endpoint type name, and whether the recording endpoint is meant. Neither properties
// nor icons are unique: two rows share the icon DS, and Enable_TOVREN_HPSPK_LFX drives both USS
// and USH.
constexpr EffectStatusRow kEffectStatusRows[] = {
    {u"Enable_MICECHO", u"CQ", u"Karaoke", true},
    {u"Enable_MIMICRA", u"RQ", u"UlvoMimicra", true},
    {u"Enable_MICARRAY_LFX", u"BF", u"BeamForming", true},
    {u"Enable_ENC_LFX", u"ENC", u"ENC", true},
    {u"Enable_AEC_LFX", u"AEC", u"AEC", true},
    {u"Enable_NOISEREDUCTION_LFX", u"NR", u"NoiseReduction", true},
    {u"Enable_EQ_GFX", u"EQ", u"EQ", false},
    {u"Enable_RFX_GFX", u"EM", u"EM", false},
    {u"Enable_SS_LFX", u"VSS", u"Virtual", false},
    {u"Enable_KEYSHIFT_GFX", u"KS", u"Karaoke", false},
    {u"Enable_VOCALCANCEL_GFX", u"VF", u"Karaoke", false},
    {u"Enable_BM_GFX", u"LD", u"Lowdrift", false},
    {u"Enable_TOVREN_HPSPK_LFX", u"USS", u"UlvoSurroundSpeakers", false},
    {u"Enable_TOVREN_HPSPK_LFX", u"USH", u"UlvoSurroundHeadPhone", false},
    {u"EnableVirtualSurroundEffect", u"VirtualUlvoSurroundHP", u"VirtualUlvoSurroundHeadPhone", false},
    {u"Enable_Channel_COPY_LFX", u"OQZ", u"Orbiqa", false},
    {u"Enable_GLINTRA_LFX", u"GT", u"UlvoGlintra", false},
    {u"Enable_VIRTUALBASS_LFX", u"DB", u"UlvoDynamicBass", false},
    {u"Enable_ADAPTIVEVOLUME_GFX", u"SVN", u"UlvoSmartVolume", false},
    {u"Enable_VOICECLARITY_LFX", u"VC", u"UlvoVoiceClarity", false},
    {u"Enable_DHDVS_LFX", u"DS", u"DolbyHPVS", false},
    {u"Enable_DHV2_LFX", u"DS", u"DolbyHPV2", false},
    {u"EnableVirtualSurroundEffect", u"VirtualDolbyHP", u"VirtualDolbyHPVS", false},
    {u"EnableVirtualSurroundEffect", u"VirtualDolbyHPV2", u"VirtualDolbyHPV2", false},
    {u"Enable_PLIIX_LFX", u"PLIIX", u"DolbyPLIIx", false},
    {u"DolbyDigitalLiveControl", u"DL", u"IsSupportDolbyDigitalLive", false},
    {u"Enable_SURRSENS_LFX", u"SS", u"DTSSS", false},
    {u"Enable_NEOPC_LFX", u"Neo:PC", u"DTSNeoPC", false},
    {u"DTSInteractiveControl", u"Interactive", u"IsSupportDTSInteractive", false},
};

struct WrapPanelGroup {
    const char16_t* title;
    const char16_t* codes;
    const char16_t* panel;
};
// The codes are icon control names in the order in which they fill the panel. RQ is in no list
// because it borrows the slot of CQ.
constexpr WrapPanelGroup kWrapPanelGroups[] = {
    {u"Out", u"EQ|EM|VSS|LD|KS|VF|USS|USH|VirtualUlvoSurroundHP|GT|DB|SVN|VC|OQZ", u"OutWrapPanel"},
    {u"In", u"CQ|ENC|AEC|BF|NR", u"InWrapPanel"},
    {u"Dolby", u"DS|VirtualDolbyHP|VirtualDolbyHPV2|PLIIX|DL", u"DolbyWrapPanel"},
    {u"dts", u"SS|Neo:PC|Interactive", u"DTSWrapPanel"},
};
constexpr int kStatusSlotRows = 3;
constexpr int kStatusColumnStep = 25;

constexpr const char16_t* kStatusChannelProperty = u"DevChannelNumControl";
constexpr const char16_t* kStatusRateProperty = u"DevSampleRateControl";
constexpr const char16_t* kStatusMicEcho = u"Enable_MICECHO";
constexpr const char16_t* kStatusVoiceMorph = u"Enable_MIMICRA";
constexpr const char16_t* kStatusBrandSurround = u"Enable_TOVREN_HPSPK_LFX";
constexpr const char16_t* kStatusBrandSurroundOnHeadphone = u"TOVREN_HPSPK_USEHP";

// Integer reads on a default endpoint, kept in the cache; false when the
// read fails (the value is then left as it was).
bool ReadStatusValue(IDriverInstance& driver, bool capture, const char16_t* name, LONG& value) {
    // The driver writes into a local, so a failed read cannot disturb the default that the caller
    // put into value.
    LONG read = 0;
    const LONG result =
        capture ? driver.GetDefaultCaptureProperty(name, &read, kIntegerOrBoolean, sizeof(read), nullptr, 0, 0, TRUE, FALSE)
                : driver.GetDefaultRenderProperty(name, &read, kIntegerOrBoolean, sizeof(read), nullptr, 0, 0, TRUE, FALSE);
    if (result != 0) return false;
    value = read;
    return true;
}

LONG StatusChannelCount(IDriverInstance& driver) {
    // Stereo is assumed when the driver does not answer; the channel limits in IsEffectOn then
    // work with 2.
    LONG channels = 2;
    ReadStatusValue(driver, false, kStatusChannelProperty, channels);
    return channels;
}

std::u16string StatusDefaultTypeName(IDriverInstance& driver, bool capture) {
    std::u16string name;
    if (capture) driver.GetDefaultCaptureTypeName(name);
    else driver.GetDefaultRenderTypeName(name);
    return name;
}

bool StatusRowSharesIcon(const EffectStatusRow& row) {
    // The row counts itself as well, so only a count above one means that the icon is shared.
    return std::count_if(std::begin(kEffectStatusRows), std::end(kEffectStatusRows), [&](const EffectStatusRow& other) {
               return std::u16string_view(other.icon) == row.icon;
           }) > 1;
}

void ShowStatusControl(CxSkinCtrl* control, bool shown, BOOL redraw) { effect_family::SetVisible(control, shown, redraw); }

}  // namespace

std::span<const EffectStatusRow> EffectStatusTable() { return kEffectStatusRows; }

std::vector<std::u16string> SplitCodes(std::u16string_view text) {
    std::vector<std::u16string> codes;
    if (text.empty()) return codes;
    size_t start = 0;
    for (;;) {
        // "EQ|EM" gives "EQ" from 0 to the bar at 2, then "EM" from 3 to the end. Empty pieces are
        // kept, so a trailing bar adds an empty code, while an empty text gives no codes at all.
        const size_t bar = text.find(u'|', start);
        codes.emplace_back(text.substr(start, bar == std::u16string_view::npos ? std::u16string_view::npos : bar - start));
        if (bar == std::u16string_view::npos) return codes;
        start = bar + 1;
    }
}

CPanelStatusHandler::CPanelStatusHandler() { name_ = u"PanelStatusHandler"; }

void CPanelStatusHandler::RefreshPage() {
    ShowMethod();
    ShowChannels();
    ShowSampleRate();
    // The icons must be updated before the layout, which places only those that are visible by
    // then.
    UpdateEffectIcons();
    LayoutWrapPanels();
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

void CPanelStatusHandler::ShowMethod() {
    IDriverInstance* driver = GetAppDriverInstance();
    for (const bool capture : {false, true}) {
        CxSkinCtrl* control = FindControl(capture ? u"Capture_Method" : u"Render_Method");
        if (control == nullptr) continue;
        const std::u16string typeName = driver != nullptr ? StatusDefaultTypeName(*driver, capture) : std::u16string();
        // With no driver or no default endpoint the name is empty, and the label is cleared rather
        // than left with the previous endpoint's text.
        if (typeName.empty()) {
            control->SetText(u"");
            continue;
        }
        for (const StatusEndpointName& row : kStatusEndpointNames)
            if (typeName == row.typeName) {
                control->SetText(row.text);
                break;
            }
    }
}

CxSkinCtrl* CPanelStatusHandler::ShowChannels() {
    IDriverInstance* driver = GetAppDriverInstance();
    const LONG channels = driver != nullptr ? StatusChannelCount(*driver) : 2;
    // Without a driver the maximum is 0, which hides all the labels and separators.
    const LONG maximum = driver != nullptr ? driver->GetMaxChannels(FALSE) : 0;
    CxSkinCtrl* label = nullptr;
    for (size_t i = 0; i < std::size(kChannelCountTexts); ++i) {
        const ChannelCountText& row = kChannelCountTexts[i];
        // A maximum of 6 gives 3, so the rows at 0, 1 and 2 show "2", "4" and "5.1", and 7.1 stays
        // hidden together with its separator.
        const bool shown = static_cast<LONG>(i) < maximum / 2;
        label = FindControl(row.label);
        ShowStatusControl(label, shown, TRUE);
        // Being enabled is what marks the present count among the visible labels: with 6 channels
        // only "5.1" is enabled.
        if (label != nullptr) label->EnableWindow(row.channels == channels ? TRUE : FALSE, FALSE);
        if (row.separator != nullptr) ShowStatusControl(FindControl(row.separator), shown, TRUE);
    }
    return label;
}

CxSkinCtrl* CPanelStatusHandler::ShowSampleRate() {
    CxSkinCtrl* value = FindControl(u"KHzVaule");
    IDriverInstance* driver = GetAppDriverInstance();
    LONG rate = 0;
    if (driver == nullptr || !ReadStatusValue(*driver, false, kStatusRateProperty, rate)) {
        // An unknown rate must not leave an old number or unit behind, so all the signs are hidden
        // and the number is cleared.
        for (const SampleRateUnit& row : kSampleRateUnits) ShowStatusControl(FindControl(row.unit), false, FALSE);
        if (value != nullptr) value->SetText(u"");
        return nullptr;
    }
    if (value == nullptr) return nullptr;
    // The rate is unsigned hertz; "%ld" of its hundreds names the row.
    const auto hundreds = static_cast<ULONG>(rate) / 100;
    // 44100 Hz gives "441" and 192000 Hz gives "1920", the form in which the table holds them.
    const std::u16string key = base::FormatString(u"%ld", static_cast<LONG>(hundreds));
    CxSkinCtrl* shownUnit = nullptr;
    // A sign already shown by a matching row must not be hidden by a later row that shares it. At
    // 44100 Hz the first row shows KHz2, and the rows for 882 and 1920 then leave it alone. A rate
    // outside the table hides all the signs, but its number is still written.
    for (const SampleRateUnit& row : kSampleRateUnits) {
        CxSkinCtrl* unit = FindControl(row.unit);
        if (key == row.hundreds) {
            ShowStatusControl(unit, true, FALSE);
            shownUnit = unit;
        } else if (unit != shownUnit) {
            ShowStatusControl(unit, false, FALSE);
        }
    }
    // The hundreds are split into whole kilohertz and one decimal: 441 becomes 44 and 1, written
    // "44.1", while 480 becomes 48 and 0, written without a decimal as "48".
    const ULONG whole = hundreds / 10;
    const ULONG tenth = hundreds % 10;
    value->SetText((tenth == 0 ? base::FormatString(u"%ld", static_cast<LONG>(whole))
                               : base::FormatString(u"%ld.%d", static_cast<LONG>(whole), static_cast<int>(tenth)))
                       .c_str());
    return value;
}

bool CPanelStatusHandler::IsEffectSupported(const EffectStatusRow& row) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    const std::u16string typeName = StatusDefaultTypeName(*driver, row.capture);
    // The feature is asked for by endpoint type: type "Speaker" with feature "EQ" asks for
    // "SpeakerEQ". Without a default endpoint there is no type name, and nothing counts as
    // supported.
    return !typeName.empty() && driver->IsFeatureSupported(typeName + row.feature) != 0;
}

LONG CPanelStatusHandler::IsEffectOn(const EffectStatusRow& row) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return 0;
    const std::u16string_view name(row.switchProperty);
    LONG value = 0;
    if (row.capture) {
        // A failed read and a value of 0 are treated alike here, so for the echo's row both lead
        // on to the voice morph.
        if (ReadStatusValue(*driver, true, row.switchProperty, value) && value != 0) return value;
        // The echo's icon also stands for the voice morph.
        if (name != kStatusMicEcho) return 0;
        LONG morph = 0;
        return ReadStatusValue(*driver, true, kStatusVoiceMorph, morph) ? morph : 0;
    }
    // The switch is read first; the channel count and the headphone flag matter only for an effect
    // that is switched on.
    if (!ReadStatusValue(*driver, false, row.switchProperty, value) || value == 0) return 0;
    const LONG channels = StatusChannelCount(*driver);
    if (name == kStatusBrandSurround) {
        if (channels != 2) return 0;
        LONG onHeadphone = 0;
        if (!ReadStatusValue(*driver, false, kStatusBrandSurroundOnHeadphone, onHeadphone)) return 0;
        const bool headphoneRow = std::u16string_view(row.feature) == u"UlvoSurroundHeadPhone";
        // The speaker and headphone rows share one switch, and the flag decides between them: at 1
        // the headphone row is on and the speaker row off, at any other value the reverse. The two
        // icons are therefore never both on.
        return (onHeadphone == 1) == headphoneRow ? 1 : 0;
    }
    // These two effects count as on only up to two channels and the two below only from three,
    // whatever their switches say. After a channel change their icons must therefore be worked out
    // again.
    if (name == u"Enable_DHDVS_LFX" || name == u"Enable_SURRSENS_LFX") return channels <= 2 ? value : 0;
    if (name == u"Enable_PLIIX_LFX" || name == u"Enable_NEOPC_LFX") return channels >= 3 ? value : 0;
    return value;
}

bool CPanelStatusHandler::IconOn(const EffectStatusRow& row) {
    if (!StatusRowSharesIcon(row)) return IsEffectOn(row) != 0;
    // For a shared icon each row's support is checked along with its switch, so that a switch left
    // on for an unsupported feature does not light the icon.
    for (const EffectStatusRow& other : kEffectStatusRows)
        if (std::u16string_view(other.icon) == row.icon && IsEffectSupported(other) && IsEffectOn(other) != 0)
            return true;
    return false;
}

void CPanelStatusHandler::UpdateEffectIcons() {
    std::vector<std::u16string_view> done;
    for (const EffectStatusRow& row : kEffectStatusRows) {
        // Rows that share an icon are handled together at the first of them; a second pass would
        // only repeat the same driver reads.
        if (std::find(done.begin(), done.end(), row.icon) != done.end()) continue;
        done.push_back(row.icon);
        CxSkinCtrl* icon = FindControl(row.icon);
        if (icon == nullptr) continue;
        // An icon two rows share shows when either feature is supported.
        bool supported = false;
        for (const EffectStatusRow& other : kEffectStatusRows)
            if (std::u16string_view(other.icon) == row.icon && IsEffectSupported(other)) supported = true;
        ShowStatusControl(icon, supported, TRUE);
        // The on state is read only for a supported effect; a hidden icon keeps whatever enabled
        // state it had.
        if (supported) icon->EnableWindow(IconOn(row) ? TRUE : FALSE, FALSE);
    }
}

void CPanelStatusHandler::LayoutWrapPanels() {
    for (const WrapPanelGroup& group : kWrapPanelGroups) {
        int height = 0;
        if (CxSkinCtrl* panel = FindControl(group.panel)) {
            RECT rect{};
            panel->GetRect(&rect);
            // The height sets the row spacing. If the panel is missing it stays 0, and all three
            // rows fall on the same line.
            height = rect.bottom - rect.top;
        }
        int slotRow = 0;
        int column = 0;
        bool placed = false;
        for (const std::u16string& code : SplitCodes(group.codes)) {
            CxSkinCtrl* icon = FindControl(code.c_str());
            bool visible = icon != nullptr && icon->IsVisible();
            // The voice morph's icon takes the echo's slot when it shows in
            // its place (the two features never come together).
            if (code == u"CQ") {
                CxSkinCtrl* morph = FindControl(u"RQ");
                if (!visible && morph != nullptr && morph->IsVisible()) {
                    visible = true;
                    // The division comes first: a height of 50 gives steps of 16 and rows at 0, 16
                    // and 32.
                    morph->MoveTo(column, height / kStatusSlotRows * slotRow);
                }
            }
            // A hidden icon uses up no slot, so the visible ones close up without gaps.
            if (!visible) continue;
            if (icon != nullptr) icon->MoveTo(column, height / kStatusSlotRows * slotRow);
            placed = true;
            // Icons fill downwards, three to a column. The fourth visible one starts again at the
            // top, 25 further to the right.
            if (++slotRow == kStatusSlotRows) {
                slotRow = 0;
                column += kStatusColumnStep;
            }
        }
        // The group's heading shows only when at least one icon was placed under it.
        ShowStatusControl(FindControl(group.title), placed, TRUE);
    }
}

void CPanelStatusHandler::UpdateStatus(LPCWSTR ignored, LPCWSTR property) {
    static_cast<void>(ignored);
    UpdateStatus(property);
}

// Updates just what depends on the named property; a null or empty name means that anything may
// have changed and refreshes the whole panel.
void CPanelStatusHandler::UpdateStatus(LPCWSTR name) {
    const std::u16string_view property = name != nullptr ? name : u"";
    if (property.empty()) {
        RefreshPage();
        return;
    }
    CxSkinCtrl* redraw = nullptr;
    if (property == kStatusChannelProperty) {
        redraw = ShowChannels();
        // Several effects are on only for certain channel counts, so a new count can switch icons
        // whose own properties did not change.
        UpdateEffectIcons();
    } else if (property == kStatusRateProperty) {
        redraw = ShowSampleRate();
    } else {
        // The loop runs on after a match because one property can belong to several rows, such as
        // USS and USH.
        for (const EffectStatusRow& row : kEffectStatusRows) {
            if (property != row.switchProperty) continue;
            redraw = FindControl(row.icon);
            if (redraw != nullptr) redraw->EnableWindow(IconOn(row) ? TRUE : FALSE, FALSE);
        }
    }
    if (redraw != nullptr) redraw->Redraw(FALSE);
}

void CPanelStatusHandler::Relabel() {
    if (window_ != nullptr) RelabelWindow(window_, true);
}

bool CPanelStatusHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    using effect_family::ReadAt;
    const auto differs = [&](const effect_family::ReadPlace& place, const char16_t* name) {
        return effect_family::AnsweredDiffersFromCache(*driver, place, effect_family::IntegerProperty(name));
    };
    const effect_family::ReadPlace render{ReadAt::DefaultRender};
    // The channel count and the rate are compared first, on the default playback endpoint; a
    // difference there settles the answer before any effect is examined.
    if (differs(render, kStatusChannelProperty) || differs(render, kStatusRateProperty)) return true;
    // Both endpoint types are worked out once before the loop, and each row then picks the one for
    // its direction.
    const effect_family::ReadPlace byRenderType{ReadAt::ByType,
                                                driver->EndpointTypeFromNamePrefix(StatusDefaultTypeName(*driver, false))};
    const effect_family::ReadPlace byCaptureType{ReadAt::ByType,
                                                 driver->EndpointTypeFromNamePrefix(StatusDefaultTypeName(*driver, true))};
    for (const EffectStatusRow& row : kEffectStatusRows) {
        // An effect that the panel has no icon for, or that the endpoint does not support, cannot
        // make the display outdated.
        if (FindControl(row.icon) == nullptr || !IsEffectSupported(row)) continue;
        const effect_family::ReadPlace& place = row.capture ? byCaptureType : byRenderType;
        if (differs(place, row.switchProperty)) return true;
        // The voice morph counts only while the echo is off, the surround's
        // headphone flag only while the surround is on: otherwise the icon
        // does not show them and their cached values may be stale.
        const std::u16string_view name(row.switchProperty);
        if (name != kStatusMicEcho && name != kStatusBrandSurround) continue;
        // If this read fails the switch counts as off: the voice morph is then still compared, and
        // the headphone flag is not.
        LONG on = 0;
        driver->GetPropertyByType(place.endpointType, row.switchProperty, &on, kIntegerOrBoolean, sizeof(on), nullptr, 0,
                                  0, FALSE, FALSE);
        if (name == kStatusMicEcho && on == 0 && differs(place, kStatusVoiceMorph)) return true;
        if (name == kStatusBrandSurround && on != 0 && differs(place, kStatusBrandSurroundOnHeadphone)) return true;
    }
    return false;
}
