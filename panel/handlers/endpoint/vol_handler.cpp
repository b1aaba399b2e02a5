#include "panel/handlers/endpoint/vol_handler.h"

#include <cmath>
#include <cstdlib>

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/app_services.h"
#include "panel/framework/value_compare.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/imain_handler.h"
#include "panel/shell/main_page_services.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/user_settings.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/base/format.h"

namespace {

constexpr LONG kVolFloatType = 2;
constexpr LONG kVolIntType = 0;
constexpr LONG kVolValueSize = 4;
constexpr float kVolScalarTolerance = 0.0019f;
constexpr ChannelNameRow kNoChannelRow = {u"", u"", u"", u"", u""};
constexpr dBTextRow kNodBTextRow = {u"", u""};

// The link buttons and the panel-local flags behind them.
constexpr const char16_t* kVolBalanceButtons[] = {u"Balance",     u"AABalance",  u"FrontBalance",
                                                  u"RearBalance", u"CWBalance",  u"SideBalance"};

bool IsBalanceButton(std::u16string_view name) {
    for (const char16_t* button : kVolBalanceButtons)
        if (name == button) return true;
    return false;
}

// The names that address the second (AA) set of levels and limits.
bool IsAASet(std::u16string_view name) {
    return name == u"AALeft" || name == u"AARight" || name == u"AALdB" || name == u"AARdB";
}
const char16_t* ScalarProperty(std::u16string_view name) {
    return IsAASet(name) ? u"AAVolumeScalarControl" : u"VolumeScalarControl";
}
const char16_t* dBProperty(std::u16string_view name) { return IsAASet(name) ? u"AAVolumeControl" : u"VolumeControl"; }

// The listen-to-device setting an endpoint type keeps, by type code.
struct ListenRow {
    LONG type;
    ListenInput input;
};
constexpr ListenRow kVolListenRows[] = {
    {2, ListenInput::MicIn}, {10, ListenInput::MicIn}, {3, ListenInput::LineIn}, {5, ListenInput::AuxIn}};
const ListenRow* FindListenRow(LONG type) {
    for (const ListenRow& row : kVolListenRows)
        if (row.type == type) return &row;
    return nullptr;
}
int* SettingOf(CUserSettings& settings, ListenInput input) {
    switch (input) {
    case ListenInput::MicIn: return &settings.micInListenToDevice;
    case ListenInput::LineIn: return &settings.lineInListenToDevice;
    case ListenInput::AuxIn: return &settings.auxInListenToDevice;
    }
    return nullptr;
}

IxSkinSlider* AsSlider(CxSkinCtrl* control) { return dynamic_cast<IxSkinSlider*>(control); }

// Replaces the first "{n:F2}" by the limit's text.
bool ReplaceFirst(std::u16string& text, std::u16string_view placeholder, float limit) {
    const size_t at = text.find(placeholder);
    if (at == std::u16string::npos) return false;
    text.replace(at, placeholder.size(), FormatdBText(limit));
    return true;
}

}  // namespace

// ---- reads and writes -------------------------------------------------------

bool CVolHandler::ReadLevel(const char16_t* property, int channel, float& value) {
    IDriverInstance* driver = GetAppDriverInstance();
    LONG parameter = channel;
    float read = 0.0f;
    if (driver == nullptr ||
        driver->GetProperty(property, &read, kVolFloatType, kVolValueSize, &parameter, kVolIntType, kVolValueSize, TRUE,
                            FALSE) != 0 ||
        !std::isfinite(read))
        return false;
    value = read;
    return true;
}

bool CVolHandler::ReadLimit(const std::u16string& name, bool upper, float& value) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    const char16_t* property =
        IsAASet(name) ? (upper ? u"GetAAMaxVol" : u"GetAAMinVol") : (upper ? u"GetMaxVol" : u"GetMinVol");
    return effect_family::ReadStored(*driver, property, value);
}

bool CVolHandler::GetMute(const std::u16string& name) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || (name != u"Mute" && name != u"AAMute")) return false;
    const effect_family::Property property{name == u"Mute" ? u"MuteControl" : u"AAMuteControl",
                                           effect_family::ValueType::Integer};
    return effect_family::ReadStoredOr(*driver, property, 0) != 0;
}

bool CVolHandler::GetBalance(const std::u16string& name) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || !IsBalanceButton(name)) return false;
    const std::u16string flag = u"__" + name;
    return effect_family::ReadStoredOr(*driver, {flag.c_str(), effect_family::ValueType::Integer}, 0) != 0;
}

float CVolHandler::GetChannelVolume(const std::u16string& name, int channel, bool scalar) {
    float value = 0.0f;
    ReadLevel(scalar ? ScalarProperty(name) : dBProperty(name), channel, value);
    return value;
}

float CVolHandler::GetVolumeLimit(const std::u16string& name, bool upper) {
    float value = 0.0f;
    ReadLimit(name, upper, value);
    return value;
}

bool CVolHandler::SetMute(const std::u16string& name, bool mute) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || (name != u"Mute" && name != u"AAMute")) return false;
    const LONG value = mute ? 1 : 0;
    return driver->SetProperty(name == u"Mute" ? u"MuteControl" : u"AAMuteControl", &value, kVolIntType,
                               kVolValueSize, nullptr, 0, 0) == 0;
}

bool CVolHandler::SetBalance(const std::u16string& name, bool linked) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || !IsBalanceButton(name)) return false;
    const std::u16string flag = u"__" + name;
    const LONG value = linked ? 1 : 0;
    return driver->SetProperty(flag.c_str(), &value, kVolIntType, kVolValueSize, nullptr, 0, 0) == 0;
}

bool CVolHandler::SetVolumeScalar(const std::u16string& name, int channel, float fraction) {
    IDriverInstance* driver = GetAppDriverInstance();
    const LONG parameter = channel;
    return driver != nullptr && driver->SetProperty(ScalarProperty(name), &fraction, kVolFloatType, kVolValueSize,
                                                    &parameter, kVolIntType, kVolValueSize) == 0;
}

bool CVolHandler::SetVolumedB(const std::u16string& name, int channel, float dB) {
    IDriverInstance* driver = GetAppDriverInstance();
    const LONG parameter = channel;
    return driver != nullptr && driver->SetProperty(dBProperty(name), &dB, kVolFloatType, kVolValueSize, &parameter,
                                                    kVolIntType, kVolValueSize) == 0;
}

// ---- controls ---------------------------------------------------------------

bool CVolHandler::SetSliderValue(const std::u16string& name, float position) {
    IxSkinSlider* slider = AsSlider(FindControl(name.c_str()));
    if (slider == nullptr) return false;
    slider->SetPos(position, FALSE);
    return true;
}

bool CVolHandler::SetElementText(const std::u16string& name, const std::u16string& text) {
    auto* box = dynamic_cast<IxSkinTextBox*>(FindControl(name.c_str()));
    if (box == nullptr) return false;
    box->SetText(text.c_str(), FALSE);
    return true;
}

void CVolHandler::SetElementCheck(const std::u16string& name, bool checked) {
    effect_family::SetCheck(*this, name.c_str(), checked, TRUE);
}

int CVolHandler::ChannelOf(const std::u16string& slider) const {
    CxSkinCtrl* control = FindControl(slider.c_str());
    if (control == nullptr) return 0;
    // A decimal integer as Windows' 32-bit long reads it: blanks and a sign,
    // digits up to the first other character; past the range it saturates.
    const std::u16string tag = control->GetTag();
    size_t at = 0;
    while (at < tag.size() && (tag[at] == u' ' || (tag[at] >= u'\t' && tag[at] <= u'\r'))) ++at;
    bool negative = false;
    if (at < tag.size() && (tag[at] == u'-' || tag[at] == u'+')) negative = tag[at++] == u'-';
    long long value = 0;
    for (; at < tag.size() && tag[at] >= u'0' && tag[at] <= u'9'; ++at) {
        value = value * 10 + (tag[at] - u'0');
        if (value > 2147483648LL) value = 2147483648LL;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) value = 2147483647LL;
    return static_cast<int>(value);
}

const ChannelNameRow& CVolHandler::FindChannelRecord(std::u16string_view slider) {
    for (const ChannelNameRow& row : VolumeChannelTable)
        if (slider == row.slider) return row;
    return kNoChannelRow;
}

const dBTextRow& CVolHandler::FinddBTextRecord(std::u16string_view dBText) {
    for (const dBTextRow& row : VolumedBTextTable)
        if (dBText == row.dBText) return row;
    return kNodBTextRow;
}

float CVolHandler::ClampTodBLimits(const std::u16string& name, float dB) {
    const float upper = GetVolumeLimit(name, true);
    const float lower = GetVolumeLimit(name, false);
    if (dB >= upper) return upper;
    if (dB < lower) return lower;
    return dB;
}

std::u16string CVolHandler::FormatdB(const std::u16string& name, float dB) {
    const float upper = GetVolumeLimit(name, true);
    const float lower = GetVolumeLimit(name, false);
    if (dB >= upper) dB = upper;
    else if (dB <= lower) dB = lower;
    return FormatdBText(dB);
}

void CVolHandler::SyncMainVolumeSlider() {
    if (IMainPageServices* main = GetMainPageServices()) main->SyncSpeakerVolumeSlider();
}

void CVolHandler::SyncMainMuteButton() {
    if (auto* main = dynamic_cast<CBaseHandler*>(GetMainHandler())) main->SyncSpeakerMuteButton();
}

// ---- refresh ------------------------------------------------------------------

bool CVolHandler::UpdateChannel(const std::u16string& slider) {
    const ChannelNameRow& row = FindChannelRecord(slider);
    const int channel = ChannelOf(slider);
    IAppServices* app = GetAppServices();
    const bool vista = app == nullptr || app->IsVistaOrLater() != FALSE;
    bool fixed = name_ == u"SPDIFInVolHandler" && !vista;
    if (!fixed && name_ == u"SPDIFOutVolHandler") {
        IDriverInstance* driver = GetAppDriverInstance();
        float master = 0.0f;
        LONG parameter = -1;
        fixed = driver == nullptr || driver->GetPropertyByType(4, u"VolumeScalarControl", &master, kVolFloatType,
                                                               kVolValueSize, &parameter, kVolIntType, kVolValueSize,
                                                               TRUE, FALSE) != 0;
    }
    if (fixed) {
        SetElementText(row.dBText, u"0.00");
        SetSliderValue(slider, 100.0f);
        return true;
    }
    SetElementText(row.dBText, FormatdB(slider, GetChannelVolume(slider, channel, false)));
    float scalar = 0.0f;
    const bool read = ReadLevel(ScalarProperty(slider), channel, scalar);
    float position = scalar * 100.0f;
    if (!vista) position = std::floor(position + 0.1f);
    SetSliderValue(slider, position);
    return read;
}

void CVolHandler::ShowChannelFromDevice(const ChannelNameRow& row) {
    if (*row.slider == u'\0') return;
    UpdateChannel(row.slider);
    if (CxSkinCtrl* slider = FindControl(row.slider)) slider->Invalidate(FALSE);
    if (CxSkinCtrl* box = FindControl(row.dBText)) box->Invalidate(FALSE);
}

void CVolHandler::ShowPairFromDevice(const ChannelNameRow& row) {
    ShowChannelFromDevice(row);
    if (FindControl(row.peerSlider) != nullptr) ShowChannelFromDevice(FindChannelRecord(row.peerSlider));
}

void CVolHandler::RefreshListenToDevice() {
    auto* box = dynamic_cast<IxSkinButton*>(FindControl(u"ListenToDevice"));
    IDriverInstance* driver = GetAppDriverInstance();
    IShellHost* host = GetShellHost();
    CUserSettings* settings = host != nullptr ? host->Settings() : nullptr;
    if (box == nullptr || driver == nullptr) return;
    const ListenRow* row = FindListenRow(driver->EndpointTypeFromName(dynamic_cast<CxSkinCtrl*>(box)->GetTag()));
    int state = 0;
    if (row != nullptr) {
        int& flag = FlagOf(row->input);
        if (settings != nullptr) flag = *SettingOf(*settings, row->input);
        state = flag;
    }
    box->SetCheck(state != 0 ? TRUE : FALSE, FALSE);
}

void CVolHandler::RefreshPage() {
    effect_family::SetCheck(*this, u"Mute", GetMute(u"Mute"), FALSE);
    effect_family::SetCheck(*this, u"Balance", GetBalance(u"Balance"), FALSE);
    RefreshListenToDevice();
    SyncMainVolumeSlider();
    UpdateChannel(u"LeftChannel");
    UpdateChannel(u"RightChannel");
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

int& CVolHandler::FlagOf(ListenInput input) {
    return input == ListenInput::MicIn ? micInListen_ : input == ListenInput::LineIn ? lineInListen_ : auxInListen_;
}

int CVolHandler::ListenFlag(LONG endpointType) const {
    const ListenRow* row = FindListenRow(endpointType);
    return row != nullptr ? const_cast<CVolHandler*>(this)->FlagOf(row->input) : 0;
}

// ---- change test ----------------------------------------------------------------

bool CVolHandler::IsChannelModified(const std::u16string& slider) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    LONG parameter = ChannelOf(slider);
    float device = 0.0f, cached = 0.0f;
    driver->GetProperty(ScalarProperty(slider), &device, kVolFloatType, kVolValueSize, &parameter, kVolIntType,
                        kVolValueSize, FALSE, FALSE);
    driver->GetProperty(ScalarProperty(slider), &cached, kVolFloatType, kVolValueSize, &parameter, kVolIntType,
                        kVolValueSize, FALSE, TRUE);
    return !NearlyEqual(device, cached, kVolScalarTolerance);
}

bool CVolHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    const effect_family::Property mutes[] = {{u"MuteControl", effect_family::ValueType::Integer},
                                             {u"AAMuteControl", effect_family::ValueType::Integer}};
    if (effect_family::DiffersFromCache(*driver, mutes, {})) return true;
    for (const char16_t* slider : {u"LeftChannel", u"RightChannel", u"AALeft", u"AARight"})
        if (IsChannelModified(slider)) return true;
    return false;
}

// ---- listeners ------------------------------------------------------------------

void CVolHandler::ToggleListenToDevice() {
    IDriverInstance* driver = GetAppDriverInstance();
    CxSkinCtrl* box = FindControl(u"ListenToDevice");
    if (driver == nullptr || box == nullptr) return;
    const LONG type = driver->EndpointTypeFromName(box->GetTag());
    const ListenRow* row = FindListenRow(type);
    IShellHost* host = GetShellHost();
    CUserSettings* settings = host != nullptr ? host->Settings() : nullptr;
    int state = 0;
    if (row != nullptr) {
        int& flag = FlagOf(row->input);
        flag = flag != 0 ? 0 : 1;
        state = flag;
        if (settings != nullptr) *SettingOf(*settings, row->input) = state;
    }
    driver->SetListenToDevice(type, state != 0 ? TRUE : FALSE);
    if (settings != nullptr) settings->Save();
}

bool CVolHandler::OnButtonClicked(const std::u16string& name) {
    if (IsBalanceButton(name)) {
        const bool linked = GetBalance(name);
        SetBalance(name, !linked);
        SetElementCheck(name, !linked);
    } else if (name == u"Mute" || name == u"AAMute") {
        // The device's state is inverted, not the box's: the box keeps what
        // its own click gave it until the next refresh.
        SetMute(name, !GetMute(name));
    } else if (name == u"ListenToDevice") {
        ToggleListenToDevice();
    }
    return true;
}

void CVolHandler::MovePeerBySlider(const ChannelNameRow& row, float position, float old, float peerOld) {
    const int peerChannel = FindControl(row.peerSlider) != nullptr ? ChannelOf(row.peerSlider) : ChannelOf(row.slider);
    const auto moved = static_cast<float>(static_cast<double>(position) / 100.0 - static_cast<double>(old) +
                                          static_cast<double>(peerOld));
    const float next = ClampUnit(moved);
    if (!SetVolumeScalar(row.peerSlider, peerChannel, next)) {
        ShowChannelFromDevice(FindChannelRecord(row.peerSlider));
        return;
    }
    SetSliderValue(row.peerSlider, next * 100.0f);
    SetElementText(row.peerdBText, FormatdB(row.peerSlider, GetChannelVolume(row.peerSlider, peerChannel, false)));
}

bool CVolHandler::OnSliderChanged(const std::u16string& slider, float position) {
    const ChannelNameRow& row = FindChannelRecord(slider);
    const int channel = ChannelOf(slider);
    const int peerChannel = FindControl(row.peerSlider) != nullptr ? ChannelOf(row.peerSlider) : channel;
    float old = 0.0f, peerOld = 0.0f;
    // A level that cannot be read gives no offset to keep: the peer stays.
    const bool offsetKnown =
        ReadLevel(ScalarProperty(slider), channel, old) && ReadLevel(ScalarProperty(row.peerSlider), peerChannel, peerOld);
    const bool linked = GetBalance(row.balance);
    if (!SetVolumeScalar(slider, channel, position / 100.0f)) {
        // The slider would show a level the device never took.
        ShowPairFromDevice(row);
        SyncMainVolumeSlider();
        return true;
    }
    SetElementText(row.dBText, FormatdB(slider, GetChannelVolume(slider, channel, false)));
    SyncMainVolumeSlider();
    if (linked && offsetKnown) MovePeerBySlider(row, position, old, peerOld);
    if (CxSkinCtrl* control = FindControl(slider.c_str())) control->Invalidate(FALSE);
    // The channel's dB text changed with it: drawn now, not at the next refresh.
    if (CxSkinCtrl* box = FindControl(row.dBText)) box->Invalidate(FALSE);
    if (linked) {
        if (CxSkinCtrl* peer = FindControl(row.peerSlider)) peer->Invalidate(FALSE);
        if (CxSkinCtrl* peerBox = FindControl(row.peerdBText)) peerBox->Invalidate(FALSE);
    }
    return true;
}

bool CVolHandler::RefuseEntry(const std::u16string& box, const dBTextRow& pair) {
    ShowdBRangeError(box);
    const std::u16string slider = pair.slider;
    SetElementText(box, FormatdB(slider, GetChannelVolume(slider, ChannelOf(slider), false)));
    if (CxSkinCtrl* control = FindControl(box.c_str())) control->Invalidate(FALSE);
    return false;
}

void CVolHandler::MovePeerBydB(const ChannelNameRow& row, float value, float old) {
    const int peerChannel = ChannelOf(row.peerSlider);
    float peerOld = 0.0f;
    if (!ReadLevel(dBProperty(row.peerdBText), peerChannel, peerOld)) return;
    const std::u16string peerBox = row.peerdBText;
    const float next = ClampTodBLimits(peerBox, peerOld + (value - old));
    // Limits that leave no room (the upper below the lower) hold no level.
    if (next > GetVolumeLimit(peerBox, true) || next < GetVolumeLimit(peerBox, false)) return;
    if (!SetVolumedB(peerBox, peerChannel, next)) {
        ShowChannelFromDevice(FindChannelRecord(row.peerSlider));
        return;
    }
    SetElementText(peerBox, FormatdBText(next));
    SetSliderValue(row.peerSlider, GetChannelVolume(row.peerSlider, peerChannel, true) * 100.0f);
    if (CxSkinCtrl* peer = FindControl(row.peerSlider)) peer->Invalidate(FALSE);
    if (CxSkinCtrl* box = FindControl(row.peerdBText)) box->Invalidate(FALSE);
}

bool CVolHandler::OnTextBoxEnter(const std::u16string& box, const std::u16string& text) {
    const dBTextRow& pair = FinddBTextRecord(box);
    if (!PassesdBCharacterCheck(text)) return RefuseEntry(box, pair);
    const std::optional<float> read = ReaddBText(text);
    if (!read) return RefuseEntry(box, pair);
    const float value = *read;
    const std::u16string slider = pair.slider;
    const int channel = ChannelOf(slider);
    if (value > GetVolumeLimit(box, true) || value < GetVolumeLimit(box, false)) return RefuseEntry(box, pair);
    float old = 0.0f;
    const bool oldKnown = ReadLevel(dBProperty(box), channel, old);
    if (!SetVolumedB(box, channel, value)) {
        ShowPairFromDevice(FindChannelRecord(slider));
        return true;
    }
    SetElementText(box, FormatdBText(value));
    SetSliderValue(slider, GetChannelVolume(slider, channel, true) * 100.0f);
    const ChannelNameRow& row = FindChannelRecord(slider);
    if (oldKnown && GetBalance(row.balance)) MovePeerBydB(row, value, old);
    if (CxSkinCtrl* control = FindControl(box.c_str())) control->Invalidate(FALSE);
    if (CxSkinCtrl* control = FindControl(slider.c_str())) control->Invalidate(FALSE);
    return true;
}

bool CVolHandler::OnTextBoxKillFocus(const std::u16string& box, const std::u16string& text) {
    const dBTextRow& pair = FinddBTextRecord(box);
    const std::u16string slider = pair.slider;
    const std::u16string expected = FormatdB(slider, GetChannelVolume(slider, ChannelOf(slider), false));
    if (text != expected) SetElementText(box, expected);
    return true;
}

void CVolHandler::ShowdBRangeError(const std::u16string& name) {
    IDriverInstance* driver = GetAppDriverInstance();
    IShellHost* host = GetShellHost();
    if (driver == nullptr || host == nullptr) return;
    std::u16string type;
    driver->GetCurrentTypeName(type);
    if (type == u"DesktopMic") type = u"MicIn";
    else if (type == u"SpeakerQuarter") type = u"Speaker";
    const std::u16string caption = host->GetLanguageString(u"ml_Message_Caption");
    std::u16string text = host->GetLanguageString(u"ml_" + type + u"Vol_VoldB_Range_Error");
    if (type == u"HeadPhone" && text.empty()) text = host->GetLanguageString(u"ml_HeadphoneVol_VoldB_Range_Error");
    if (ReplaceFirst(text, u"{0:F2}", GetVolumeLimit(name, false)))
        ReplaceFirst(text, u"{1:F2}", GetVolumeLimit(name, true));
    if (text.empty()) return;
    CWnd* owner = window_ != nullptr ? window_->GetOwnerWnd() : nullptr;
    host->MessageBox(owner != nullptr ? owner->m_hWnd : nullptr, text, caption, 16);
}
