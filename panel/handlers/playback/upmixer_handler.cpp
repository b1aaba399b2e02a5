#include "panel/handlers/playback/upmixer_handler.h"

#include <cmath>
#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/imain_handler.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_radio_button.h"
#include "panel/skin/skin_shape.h"

namespace {

using effect_family::IntegerProperty;
using effect_family::Property;
using effect_family::ValueType;

constexpr const char16_t* kDolbyUpmixerControls[] = {
    u"BtnEnableDolby_PLIIx", u"ProLogic_Logo", u"BtnMusicMode", u"BtnMovieMode", u"CenterGain",
    u"Dimension",            u"BtnReset",      u"Fan",          u"Shape",        u"BtnPanorama",
    u"Panorama",             u"FanNarrow",     u"FanWide",      u"CircleFront",  u"CircleBack",
    u"Circle",               u"Speaker_L",     u"Speaker_C",    u"Speaker_W",    u"Speaker_R",
    u"Speaker_Ls",           u"Speaker_Rs",    u"Speaker_Lb",   u"Speaker_Rb",   u"Speaker_Head",
};
constexpr const char16_t* kDtsUpmixerControls[] = {
    u"BtnEnableDTSNeoPC", u"NeoPC_Logo",  u"BtnMusicMode", u"BtnMovieMode", u"CenterGain", u"Dimension",
    u"BtnReset",          u"Fan",         u"Shape",        u"FanNarrow",    u"FanWide",    u"CircleFront",
    u"CircleBack",        u"Circle",      u"Speaker_L",    u"Speaker_C",    u"Speaker_W",  u"Speaker_R",
    u"Speaker_Ls",        u"Speaker_Rs",  u"Speaker_Lb",   u"Speaker_Rb",   u"Speaker_Head",
};
// The switch, the logo and the two mode buttons: enabled in either mode.
constexpr size_t kUpmixerModeFreeControls = 4;

constexpr UpmixerPageRow kDolbyUpmixerPage = {
    .handlerName = u"SpeakerDolbyPLIIx",
    .enable = u"Enable_PLIIX_LFX",
    .enableButton = u"BtnEnableDolby_PLIIx",
    .mode = u"PLIIX_MODE",
    .center = u"PLIIX_SLIDER_CENTERWIDTH",
    .dimension = u"PLIIX_SLIDER_DIMENSION",
    .panorama = u"PLIIX_PANORAMA",
    .centerReset = 4,
    .dimensionReset = 7,
    .controls = kDolbyUpmixerControls,
    .fanCloses = false,
    .switchAlwaysRedrawn = false,
    .turnOffConflicts = &CBaseHandler::TurnOffConflictsOfPLIIx,
};
constexpr UpmixerPageRow kDtsUpmixerPage = {
    .handlerName = u"SpeakerDTSNeoPC",
    .enable = u"Enable_NEOPC_LFX",
    .enableButton = u"BtnEnableDTSNeoPC",
    .mode = u"NEOPC_MODE",
    .center = u"NEOPC_SLIDER_CENTERGAIN",
    .dimension = u"NEOPC_SLIDER_DIMENSION",
    .panorama = nullptr,
    .centerReset = 5,
    .dimensionReset = 7,
    .controls = kDtsUpmixerControls,
    .fanCloses = true,
    .switchAlwaysRedrawn = true,
    .turnOffConflicts = &CBaseHandler::TurnOffConflictsOfNeoPC,
};

constexpr effect_family::Report kUpmixerQuiet = {effect_family::ReportWhen::Never, 0};

// A read kept in the cache; 0 when it fails.
LONG ReadUpmixer(const char16_t* name, bool* read = nullptr) {
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    LONG value = 0;
    const bool ok = driver != nullptr && effect_family::ReadStored(*driver, IntegerProperty(name), value);
    if (read != nullptr) *read = ok;
    return ok ? value : 0;
}

void ReportUpmixer(CBaseHandler& page, const char16_t* name, int flag) {
    if (IMainHandler* main = page.GetMainHandler()) main->UpdateStatus(name, flag);
}

IxSkinSlider* UpmixerSlider(CBaseHandler& page, const char16_t* name) {
    return dynamic_cast<IxSkinSlider*>(page.FindControl(name));
}

void SetUpmixerSlider(CBaseHandler& page, const char16_t* name, LONG value, BOOL redraw) {
    if (IxSkinSlider* slider = UpmixerSlider(page, name)) slider->SetPos(static_cast<float>(value), redraw);
}

// A slider's value as the whole step it stands for; none when it does not
// fit an int (a slider never gives such a value).
// The page's properties in the order the change test and the defaults take
// them: switch, mode, panorama (when the page has one), centre, dimension.
constexpr size_t kUpmixerPropertyCount = 5;
size_t UpmixerProperties(const UpmixerPageRow& row, Property (&out)[kUpmixerPropertyCount]) {
    size_t count = 0;
    for (const char16_t* name : {row.enable, row.mode, row.panorama, row.center, row.dimension})
        if (name != nullptr) out[count++] = IntegerProperty(name);
    return count;
}

std::optional<int> UpmixerStep(float value) {
    const double whole = std::trunc(static_cast<double>(value));
    if (!std::isfinite(whole) || whole < -2147483648.0 || whole > 2147483647.0) return std::nullopt;
    return static_cast<int>(whole);
}

}  // namespace

std::optional<int> UpmixerFanDegrees(int maximum, float position, bool closes) {
    if (maximum <= 0) return std::nullopt;
    const float m = static_cast<float>(maximum);
    const float open = closes ? (m - position) : position;
    return UpmixerStep(open * 80.0f / m + 10.0f);
}

std::optional<double> UpmixerGradientCenter(int maximum, float position) {
    if (maximum <= 0) return std::nullopt;
    const double m = maximum;
    const double center = (m - static_cast<double>(position)) / m;
    if (!std::isfinite(center)) return std::nullopt;
    return center;
}

CUpmixerPage::CUpmixerPage(const UpmixerPageRow& row) : row_(row) { name_ = row.handlerName; }

CSpeakerDolbyPLIIxHandler::CSpeakerDolbyPLIIxHandler() : CUpmixerPage(kDolbyUpmixerPage) {}
CSpeakerDTSNeoPCHandler::CSpeakerDTSNeoPCHandler() : CUpmixerPage(kDtsUpmixerPage) {}

int CSpeakerDolbyPLIIxHandler::SetCenterWidth(int value, int final) { return WriteSlider(Row().center, value, final); }
int CSpeakerDolbyPLIIxHandler::SetDimension(int value, int final) { return WriteSlider(Row().dimension, value, final); }
int CSpeakerDTSNeoPCHandler::SetCenterGain(int value, int final) { return WriteSlider(Row().center, value, final); }
int CSpeakerDTSNeoPCHandler::SetDimension(int value, int final) { return WriteSlider(Row().dimension, value, final); }

void CSpeakerDolbyPLIIxHandler::InitEndpointDefaults(LONG endpointType) { WriteDefaults(kDolbyUpmixerPage, endpointType); }
void CSpeakerDTSNeoPCHandler::InitEndpointDefaults(LONG endpointType) { WriteDefaults(kDtsUpmixerPage, endpointType); }

void CUpmixerPage::RefreshPage() {
    IDriverInstance* driver = GetAppDriverInstance();
    const LONG channels = driver != nullptr ? effect_family::ReadChannelCount(*driver) : 0;
    if (static_cast<USHORT>(channels) > 2) {
        ShowMainContent(true);
        UpdateControls(true, FALSE);
    } else {
        ShowMainContent(false);
    }
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

void CUpmixerPage::UpdateControls(bool updateEnable, BOOL redraw) {
    if (updateEnable && FindControl(row_.enableButton) != nullptr)
        effect_family::SetCheck(*this, row_.enableButton, ReadUpmixer(row_.enable) != 0,
                                row_.switchAlwaysRedrawn ? TRUE : redraw);
    for (size_t i = 1; i < row_.controls.size(); ++i) SetControlState(row_.controls[i], redraw);
    bool modeRead = false;
    const LONG mode = ReadUpmixer(row_.mode, &modeRead);
    // A mode the device does not answer selects neither button.
    if (modeRead)
        if (auto* radio = dynamic_cast<CxSkinRadioButton*>(FindControl(mode == 1 ? u"BtnMusicMode" : u"BtnMovieMode")))
            radio->CheckInGroup(FALSE);
    SetUpmixerSlider(*this, u"CenterGain", ReadUpmixer(row_.center), FALSE);
    SetUpmixerSlider(*this, u"Dimension", ReadUpmixer(row_.dimension), FALSE);
    UpdateSliders(FALSE);
    if (row_.panorama != nullptr) effect_family::SetCheck(*this, u"BtnPanorama", ReadUpmixer(row_.panorama) != 0, FALSE);
    if (redraw && window_ != nullptr) window_->Invalidate(FALSE);
}

void CUpmixerPage::UpdateSliders(BOOL redraw) {
    IxSkinSlider* center = UpmixerSlider(*this, u"CenterGain");
    CxSkinCtrl* fan = FindControl(u"Fan");
    if (center != nullptr && fan != nullptr)
        if (const std::optional<int> degrees = UpmixerFanDegrees(center->GetMax(), center->GetPos(), row_.fanCloses))
            fan->SetClipAngle(*degrees, FALSE);
    IxSkinSlider* dimension = UpmixerSlider(*this, u"Dimension");
    auto* shape = dynamic_cast<CxSkinShape*>(FindControl(u"Shape"));
    if (dimension != nullptr && shape != nullptr)
        if (const std::optional<double> at = UpmixerGradientCenter(dimension->GetMax(), dimension->GetPos()))
            shape->SetGradientCenter(*at);
    if (redraw && shape != nullptr) shape->Redraw(FALSE);
}

bool CUpmixerPage::IsElementEnabled(LPCWSTR name) {
    const std::u16string_view control = name != nullptr ? name : u"";
    if (control == row_.enableButton) return true;
    if (ReadUpmixer(row_.enable) == 0) return false;
    for (size_t i = 1; i < kUpmixerModeFreeControls && i < row_.controls.size(); ++i)
        if (control == row_.controls[i]) return true;
    bool modeRead = false;
    const LONG mode = ReadUpmixer(row_.mode, &modeRead);
    return modeRead && mode == 1;
}

// The write's result is not looked at: the exclusions run even when the
// device refused the switch, and the switch is reported either way.
int CUpmixerPage::ToggleEnable() {
    const LONG next = ReadUpmixer(row_.enable) == 0 ? 1 : 0;
    effect_family::WriteAndReport(*this, IntegerProperty(row_.enable), next, kUpmixerQuiet);
    if (next == 1) (this->*row_.turnOffConflicts)();
    UpdateControls(false, FALSE);
    if (window_ != nullptr) window_->Invalidate(FALSE);
    ReportUpmixer(*this, row_.enable, 1);
    return 1;
}

int CUpmixerPage::WriteMode(LONG mode) {
    effect_family::WriteAndReport(*this, IntegerProperty(row_.mode), mode, kUpmixerQuiet);
    UpdateControls(false, FALSE);
    if (window_ != nullptr) window_->Invalidate(FALSE);
    ReportUpmixer(*this, row_.mode, 0);
    return 1;
}

int CUpmixerPage::WriteSlider(const char16_t* property, int value, int final) {
    if (!effect_family::WriteAndReport(*this, IntegerProperty(property), value, kUpmixerQuiet)) return 0;
    if (final != 0) ReportUpmixer(*this, property, 0);
    return 1;
}

void CUpmixerPage::SetPanorama(LONG value, BOOL redraw) {
    if (row_.panorama == nullptr) return;
    effect_family::WriteAndReport(*this, IntegerProperty(row_.panorama), value, {effect_family::ReportWhen::Always, 0});
    effect_family::SetCheck(*this, u"BtnPanorama", value != 0, redraw);
}

int CUpmixerPage::TogglePanoramaSwitch() {
    if (row_.panorama != nullptr) SetPanorama(ReadUpmixer(row_.panorama) == 0 ? 1 : 0, FALSE);
    return 1;
}

int CUpmixerPage::ResetPage() {
    SetUpmixerSlider(*this, u"CenterGain", row_.centerReset, TRUE);
    SetUpmixerSlider(*this, u"Dimension", row_.dimensionReset, TRUE);
    CenterSlot(row_.centerReset, 1);
    DimensionSlot(row_.dimensionReset, 1);
    UpdateSliders(TRUE);
    if (row_.panorama != nullptr) SetPanorama(0, TRUE);
    return 1;
}

BOOL CUpmixerPage::Click(LPCWSTR name) {
    const std::u16string_view button = name != nullptr ? name : u"";
    if (button == row_.enableButton) ToggleEnable();
    else if (button == u"BtnMusicMode") WriteMode(1);
    else if (button == u"BtnMovieMode") WriteMode(0);
    else if (button == u"BtnPanorama" && row_.panorama != nullptr) TogglePanoramaSwitch();
    else if (button == u"BtnReset") ResetPage();
    else if (button == u"ChannelsSetting") OpenEndpointSettingPage();
    return TRUE;
}

BOOL CUpmixerPage::ValueChanged(LPCWSTR name, float value, BOOL isFinal) {
    const std::u16string_view slider = name != nullptr ? name : u"";
    const int final = isFinal == TRUE ? 1 : 0;
    if (slider == u"CenterGain" || slider == u"Dimension")
        if (const std::optional<int> step = UpmixerStep(value))
            slider == u"CenterGain" ? CenterSlot(*step, final) : DimensionSlot(*step, final);
    UpdateSliders(TRUE);
    return TRUE;
}

bool CUpmixerPage::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    Property watched[kUpmixerPropertyCount];
    const size_t count = UpmixerProperties(row_, watched);
    return effect_family::DiffersFromCache(*driver, std::span<const Property>(watched, count), {.stopWhenMasterOff = true});
}

void CUpmixerPage::WriteDefaults(const UpmixerPageRow& row, LONG endpointType) {
    Property properties[kUpmixerPropertyCount];
    const size_t count = UpmixerProperties(row, properties);
    effect_family::DefaultValue defaults[kUpmixerPropertyCount];
    for (size_t i = 0; i < count; ++i) defaults[i] = {properties[i], 0};
    defaults[count - 2].integer = row.centerReset;
    defaults[count - 1].integer = row.dimensionReset;
    effect_family::WriteDefaultsWhenUnread(endpointType, properties[0],
                                           std::span<const effect_family::DefaultValue>(defaults, count));
}
