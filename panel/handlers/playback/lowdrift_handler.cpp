#include "panel/handlers/playback/lowdrift_handler.h"

#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/imain_handler.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/skin_ctrl.h"

namespace {

using effect_family::Property;
using effect_family::ReportWhen;
using effect_family::ValueType;

constexpr Property kLowdriftSwitch = {u"Enable_BM_GFX", ValueType::IntegerOrBoolean};
constexpr Property kLowdriftFrequency = {u"BM_Slider_Frequency", ValueType::IntegerOrBoolean};
constexpr Property kLowdriftBass = {u"BM_Slider_BassLevel", ValueType::IntegerOrBoolean};
constexpr Property kLowdriftLarge = {u"BM_LargeSpeaker", ValueType::IntegerOrBoolean};
constexpr Property kLowdriftChannels = {u"DevChannelNumControl", ValueType::IntegerOrBoolean};
// The device's bass level is the slider's + 12.
constexpr int kBassOffset = 12;

struct SpeakerGroupRow {
    const char16_t* smallImage;
    const char16_t* largeImage;
    LONG bit;  // the position's bit of the Windows channel mask
    // Shown at 2, 4 and 6 channels; every other count shows every group.
    bool shownAt2, shownAt4, shownAt6;
};
constexpr SpeakerGroupRow kSpeakerGroups[CLowdriftHandler::kGroupCount] = {
    {u"FrontL", u"FrontL_LARGE", 0x1, true, true, true},
    {u"Center", u"Center_LARGE", 0x4, false, false, true},
    {u"FrontR", u"FrontR_LARGE", 0x2, true, true, true},
    {u"SideLS", u"SideLS_LARGE", 0x200, false, false, false},
    {u"SideRS", u"SideRS_LARGE", 0x400, false, false, false},
    {u"BackLB", u"BackLB_LARGE", 0x10, false, true, true},
    {u"BackRB", u"BackRB_LARGE", 0x20, false, true, true},
};

bool GroupShown(const SpeakerGroupRow& row, LONG channels) {
    switch (channels) {
    case 2: return row.shownAt2;
    case 4: return row.shownAt4;
    case 6: return row.shownAt6;
    default: return true;
    }
}

// A combo box, its title, the group whose flag it shows, and the channel
// count it needs to be shown (above).
struct SpeakerComboRow {
    const char16_t* combo;
    const char16_t* title;
    int group;
    LONG shownAbove;
};
constexpr SpeakerComboRow kSpeakerCombos[] = {
    {u"FrontLR", nullptr, 0, 0},
    {u"BackLR", u"ComboxTitle_LbRb", 5, 3},
    {u"CenterCombox", u"ComboxTitle_C", 1, 5},
    {u"SideLR", u"ComboxTitle_LsRs", 3, 7},
};

constexpr effect_family::Report kLowdriftLevelReport = {ReportWhen::OnSuccess, 0};


}  // namespace

IxSkinSlider* CLowdriftHandler::FindBassLevelSlider(const CBaseHandler& page) {
    return dynamic_cast<IxSkinSlider*>(page.FindControl(u"BassLevel"));
}

int CLowdriftHandler::Enable(int value) {
    if (!effect_family::WriteAndReport(*this, kLowdriftSwitch, value, {ReportWhen::Never, 1})) return 0;
    enabled_ = value;
    RefreshPage();
    if (IMainHandler* main = GetMainHandler()) main->UpdateStatus(kLowdriftSwitch.name, 1);
    return 1;
}

int CLowdriftHandler::SetCrossoverFrequency(int value) {
    if (!effect_family::WriteAndReport(*this, kLowdriftFrequency, value, kLowdriftLevelReport)) return 0;
    crossover_ = value;
    return 1;
}

int CLowdriftHandler::SetBassLevel(int level) {
    if (!effect_family::WriteAndReport(*this, kLowdriftBass, level + kBassOffset, kLowdriftLevelReport)) return 0;
    bassLevel_ = level;
    return 1;
}

int CLowdriftHandler::SetLargeSpeaker(int group, int large) {
    if (group < 0 || group >= kGroupCount) return 0;
    const int previous = large_[group];
    large_[group] = large;
    LONG bits = 0;
    for (int g = 0; g < kGroupCount; ++g)
        if (large_[g] != 0) bits |= kSpeakerGroups[g].bit;
    if (!effect_family::WriteAndReport(*this, kLowdriftLarge, bits, {ReportWhen::Never, 0})) {
        large_[group] = previous;
        return 0;
    }
    CxSkinCtrl* smallImage = FindControl(kSpeakerGroups[group].smallImage);
    CxSkinCtrl* largeImage = FindControl(kSpeakerGroups[group].largeImage);
    effect_family::SetVisible(smallImage, large == 0, FALSE);
    effect_family::SetVisible(largeImage, large != 0, TRUE);
    if (IMainHandler* main = GetMainHandler()) main->UpdateStatus(kLowdriftLarge.name, 0);
    return 1;
}

int CLowdriftHandler::SetPair(int left, int right, int large) {
    const int flag = large != 0 ? 1 : 0;
    SetLargeSpeaker(left, flag);
    return SetLargeSpeaker(right, flag);
}

BOOL CLowdriftHandler::Click(LPCWSTR name) {
    if (name != nullptr && std::u16string_view(name) == u"BtnEnableLowdrift") Enable(enabled_ != 0 ? 0 : 1);
    return TRUE;
}

void CLowdriftHandler::SelectionChanged(LPCWSTR name, int index) {
    const std::u16string_view combo = name != nullptr ? name : u"";
    if (combo == u"FrontLR") SetFrontLarge(index);
    else if (combo == u"BackLR") SetBackLarge(index);
    else if (combo == u"CenterCombox") SetCenterLarge(index);
    else if (combo == u"SideLR") SetSideLarge(index);
}

BOOL CLowdriftHandler::ValueChanged(LPCWSTR name, float value, BOOL /*isFinal*/) {
    const std::u16string_view slider = name != nullptr ? name : u"";
    // Slider positions are small: they truncate into an int.
    if (slider == u"BassLevel") SetBassLevel(static_cast<int>(value));
    else if (slider == u"CutFrequency") SetCrossoverFrequency(static_cast<int>(value));
    else return FALSE;
    return TRUE;
}

void CLowdriftHandler::ReadState() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    LONG value = 0;
    if (effect_family::ReadStored(*driver, kLowdriftSwitch, value)) enabled_ = value;
    if (effect_family::ReadStored(*driver, kLowdriftFrequency, value)) crossover_ = value;
    if (effect_family::ReadStored(*driver, kLowdriftBass, value)) bassLevel_ = value - kBassOffset;
    if (effect_family::ReadStored(*driver, kLowdriftLarge, value))
        for (int g = 0; g < kGroupCount; ++g) large_[g] = (value & kSpeakerGroups[g].bit) != 0 ? 1 : 0;
    // A 16-bit count; a failed read keeps the last one.
    if (effect_family::ReadStored(*driver, kLowdriftChannels, value)) channels_ = static_cast<SHORT>(value & 0xFFFF);
}

void CLowdriftHandler::ShowGroupImages(int group, bool shown) {
    CxSkinCtrl* smallImage = FindControl(kSpeakerGroups[group].smallImage);
    CxSkinCtrl* largeImage = FindControl(kSpeakerGroups[group].largeImage);
    if (smallImage == nullptr || largeImage == nullptr) return;
    effect_family::SetVisible(largeImage, shown && large_[group] != 0, FALSE);
    effect_family::SetVisible(smallImage, shown && large_[group] == 0, FALSE);
}

void CLowdriftHandler::RefreshPage() {
    ReadState();
    effect_family::SetCheck(*this, u"BtnEnableLowdrift", enabled_ != 0, FALSE);
    if (IxSkinSlider* bass = FindBassLevelSlider(*this)) bass->SetPos(static_cast<float>(bassLevel_), FALSE);
    if (auto* frequency = dynamic_cast<IxSkinSlider*>(FindControl(u"CutFrequency")))
        frequency->SetPos(static_cast<float>(crossover_), FALSE);
    for (int g = 0; g < kGroupCount; ++g) ShowGroupImages(g, GroupShown(kSpeakerGroups[g], channels_));
    for (const SpeakerComboRow& row : kSpeakerCombos) {
        CxSkinCtrl* control = FindControl(row.combo);
        if (control == nullptr) continue;
        if (auto* combo = dynamic_cast<IxSkinComboBox*>(control)) combo->SetCurSel(large_[row.group] != 0 ? 1 : 0, FALSE);
        if (row.title == nullptr) continue;
        const bool shown = channels_ > row.shownAbove;
        effect_family::SetVisible(control, shown, FALSE);
        effect_family::SetVisible(FindControl(row.title), shown, FALSE);
    }
    effect_family::SetVisible(FindControl(u"ImgWoofer"), channels_ > 5, FALSE);
    static constexpr const char16_t* kFollowSwitch[] = {u"MainContent", u"LD_Logo"};
    effect_family::EnableControls(*this, kFollowSwitch, enabled_ != 0, FALSE);
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

// The page shows the current endpoint's groups, so its channel count is
// the one compared.
bool CLowdriftHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    const Property channels[] = {kLowdriftChannels};
    if (effect_family::DiffersFromCache(*driver, channels, {})) return true;
    const Property rest[] = {kLowdriftSwitch, kLowdriftBass, kLowdriftFrequency, kLowdriftLarge};
    return effect_family::DiffersFromCache(*driver, rest, {.stopWhenMasterOff = true});
}

void CLowdriftHandler::InitEndpointDefaults(LONG endpointType) {
    const effect_family::DefaultValue defaults[] = {
        {kLowdriftSwitch, 0}, {kLowdriftFrequency, 100}, {kLowdriftBass, kBassOffset}, {kLowdriftLarge, 0}};
    effect_family::WriteDefaultsWhenUnread(endpointType, kLowdriftSwitch, defaults);
}
