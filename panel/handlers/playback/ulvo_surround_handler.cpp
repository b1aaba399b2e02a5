#include "panel/handlers/playback/ulvo_surround_handler.h"

#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/handlers/playback/speaker_test.h"
#include "panel/handlers/playback/surround_controls.h"
#include "panel/shell/imain_handler.h"
#include "panel/skin/skin_ctrl.h"

namespace {

using effect_family::IntegerProperty;
using effect_family::Property;
using effect_family::ValueType;

constexpr const char16_t* kSurroundUseHeadphone = u"TOVREN_HPSPK_USEHP";
constexpr const char16_t* kSurroundChannelCopy = u"Enable_Channel_COPY_LFX";
constexpr const char16_t* kSurroundButton = u"BtnEnableUlvoSurroundHeadPhone";

constexpr SurroundPageRow kHeadphoneSurroundPage = {
    .enable = u"Enable_TOVREN_HPSPK_LFX",
    .room = u"TOVREN_HPSPK_ROOMSIZE",
    .mode = u"TOVREN_HPSPK_MODE",
    .channels = 2,
    .headphoneTarget = true,
    .channelCopy = true,
    .exclusions = true,
    .choiceReportFlag = 0,
    .enableReports = {u"Enable_TOVREN_HPSPK_LFX", u"TOVREN_HPSPK_USEHP", u"Enable_Channel_COPY_LFX"},
    .modifiedCheck = true,
};
constexpr SurroundPageRow kVirtualSurroundPage = {
    .enable = u"EnableVirtualSurroundEffect",
    .room = u"VirtualSurroundRoomSize",
    .mode = u"VirtualSurroundMode",
    .channels = 8,
    .headphoneTarget = false,
    .channelCopy = false,
    .exclusions = false,
    .choiceReportFlag = 1,
    .enableReports = {u"EnableVirtualSurroundEffect", u"VirtualSurroundMode", u"VirtualSurroundRoomSize"},
    .modifiedCheck = false,
};

// The index is the property's value.
constexpr const char16_t* kRoomButtons[] = {u"RoomSizeL", u"RoomSizeM", u"RoomSizeS"};

// A read kept in the cache; 0 when it fails.
LONG ReadSurround(IDriverInstance& driver, const char16_t* name, bool* read = nullptr) {
    LONG value = 0;
    const bool ok = effect_family::ReadStored(driver, IntegerProperty(name), value);
    if (read != nullptr) *read = ok;
    return ok ? value : 0;
}

}  // namespace

CUlvoSurroundHeadPhoneHandler::CUlvoSurroundHeadPhoneHandler(const char16_t* handlerName)
    : CSurroundPageBase(kHeadphoneSurroundPage) {
    name_ = handlerName;
}

CVirtualUlvoSurroundHeadPhoneHandler::CVirtualUlvoSurroundHeadPhoneHandler(const char16_t* handlerName)
    : CSurroundPageBase(kVirtualSurroundPage) {
    name_ = handlerName;
}

bool CSurroundPageBase::IsElementVisible(LPCWSTR name) {
    return name == nullptr || std::u16string_view(name) != u"SpeakerTestView" || enabled_ != 0;
}

bool CSurroundPageBase::IsElementEnabled(LPCWSTR name) {
    return (name != nullptr && std::u16string_view(name) == kSurroundButton) || enabled_ != 0;
}

int CSurroundPageBase::Enable() {
    const int next = enabled_ != 0 ? 0 : 1;
    if (!effect_family::WriteAndReport(*this, IntegerProperty(row_.enable), next, {effect_family::ReportWhen::Never, 1}))
        return 0;
    enabled_ = next;
    if (next != 0 && row_.exclusions) {
        TurnOffConflictsOfUlvoSurround();
        effect_family::WriteAndReport(*this, IntegerProperty(kSurroundUseHeadphone), 1, {effect_family::ReportWhen::Never, 1});
    } else if (next == 0) {
        if (row_.exclusions) TurnOffGFSAndChannelCopy();
        speaker_test::ReleaseButtons(*this);
    }
    RefreshPage();
    if (IMainHandler* main = GetMainHandler())
        for (const char16_t* property : row_.enableReports) main->UpdateStatus(property, 1);
    return 1;
}

int CSurroundPageBase::SetRoomSize(int room) {
    if (!effect_family::WriteAndReport(*this, IntegerProperty(row_.room), room,
                                       {effect_family::ReportWhen::OnSuccess, row_.choiceReportFlag}))
        surround_controls::RestoreRadio(*this, row_.room, kRoomButtons);
    return 1;
}

int CSurroundPageBase::SetMode(int mode) {
    return surround_controls::SetMode(*this, row_.mode, mode, row_.choiceReportFlag);
}

int CSurroundPageBase::SetChannelCopy() { return surround_controls::ToggleChannelCopy(*this, channelCopy_); }

BOOL CSurroundPageBase::Click(LPCWSTR name) {
    const std::u16string_view button = name != nullptr ? name : u"";
    if (button == kSurroundButton) return Enable();
    if (row_.channelCopy && button == u"ChannelCopy") return SetChannelCopy();
    for (int room = 0; room < static_cast<int>(std::size(kRoomButtons)); ++room)
        if (button == kRoomButtons[room]) return SetRoomSize(room);
    if (surround_controls::ClickSpeakerTest(*this, button)) return TRUE;
    if (button == u"ChannelsSetting") {
        surround_controls::OpenShownEndpointSettingPage(*this);
        return TRUE;
    }
    for (int mode = 0; mode < static_cast<int>(std::size(surround_controls::kModeButtons)); ++mode)
        if (button == surround_controls::kModeButtons[mode]) return SetMode(mode);
    return TRUE;
}

void CSurroundPageBase::OnSoundPlayStarted(int channel) { speaker_test::ShowProgress(*this, channel, true); }
void CSurroundPageBase::OnSoundPlayEnded(int channel) { speaker_test::ShowProgress(*this, channel, false); }

void CSurroundPageBase::RefreshPage() {
    IDriverInstance* driver = GetAppDriverInstance();
    const LONG channels = driver != nullptr ? effect_family::ReadChannelCount(*driver) : 0;
    GreyMainContent(channels != row_.channels);
    UpdateControls(true, false);
}

void CSurroundPageBase::UpdateControls(bool readDevice, bool redrawEach) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    const BOOL redraw = redrawEach ? TRUE : FALSE;
    auto follow = [&](const char16_t* name) -> CxSkinCtrl* {
        CxSkinCtrl* control = FindControl(name);
        if (control == nullptr) return nullptr;
        control->EnableWindow(IsElementEnabled(name) ? TRUE : FALSE, FALSE);
        if (redraw) control->Invalidate(FALSE);
        return control;
    };
    if (CxSkinCtrl* button = FindControl(kSurroundButton); button != nullptr && readDevice) {
        LONG value = ReadSurround(*driver, row_.enable);
        enabled_ = value;
        if (value != 0 && row_.headphoneTarget) {
            // Where the speaker surround exists, the same engine may be
            // running for speakers: the headphone page shows it off then.
            std::u16string typeName;
            driver->GetCurrentTypeName(typeName);
            if (driver->IsFeatureSupported(typeName + u"UlvoSurroundSpeakers") != 0) {
                effect_family::ReadStored(*driver, IntegerProperty(kSurroundUseHeadphone), value);
                enabled_ = value == 1 ? 1 : 0;
            }
        }
        effect_family::SetCheck(*this, kSurroundButton, value != 0, FALSE);
        effect_family::SetVisible(FindControl(u"Headphone_Diagram_On"), enabled_ != 0, FALSE);
        effect_family::SetVisible(FindControl(u"Headphone_Diagram_Off"), enabled_ == 0, FALSE);
        if (redraw) button->Invalidate(FALSE);
    }
    if (row_.channelCopy) {
        follow(u"ChannelCopy");
        if (readDevice && FindControl(u"ChannelCopy") != nullptr) {
            channelCopy_ = ReadSurround(*driver, kSurroundChannelCopy);
            effect_family::SetCheck(*this, u"ChannelCopy", channelCopy_ != 0, FALSE);
        }
        follow(u"ChannelCopy_Text");
    }
    follow(u"Headphone_Logo");
    const LONG room = ReadSurround(*driver, row_.room);
    for (int value = static_cast<int>(std::size(kRoomButtons)) - 1; value >= 0; --value)
        if (CxSkinCtrl* radio = follow(kRoomButtons[value]); radio != nullptr && room == value)
            surround_controls::SelectInGroup(radio, FALSE);
    follow(u"RoomTitle");
    surround_controls::ShowModeRadios(*this, row_.mode, enabled_ != 0);
    if (redraw)
        for (const char16_t* name : surround_controls::kModeButtons)
            if (CxSkinCtrl* control = FindControl(name)) control->Invalidate(FALSE);
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

bool CSurroundPageBase::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr || !row_.modifiedCheck) return false;
    const Property settings[] = {IntegerProperty(row_.enable), IntegerProperty(kSurroundUseHeadphone), IntegerProperty(kSurroundChannelCopy),
                                 IntegerProperty(row_.room), IntegerProperty(row_.mode)};
    const Property channels[] = {{u"DevChannelNumControl", ValueType::IntegerOrBoolean}};
    return effect_family::DiffersFromCache(*driver, settings, {.stopWhenMasterOff = true}) ||
           effect_family::DiffersFromCache(*driver, channels, {});
}

void CUlvoSurroundHeadPhoneHandler::InitEndpointDefaults(LONG endpointType) {
    const effect_family::DefaultValue defaults[] = {
        {IntegerProperty(kHeadphoneSurroundPage.enable), 0}, {IntegerProperty(kSurroundUseHeadphone), 1},
        {IntegerProperty(kSurroundChannelCopy), 0},          {IntegerProperty(kHeadphoneSurroundPage.room), 1},
        {IntegerProperty(kHeadphoneSurroundPage.mode), 0},
    };
    effect_family::WriteDefaultsWhenUnread(endpointType, IntegerProperty(kHeadphoneSurroundPage.enable), defaults);
}
