// The speaker page of the channel settings: the count chosen among those
// the device can run, the speakers drawn for it and the clockwise test.
#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/endpoint/setting_handler.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/main_page_services.h"
#include "panel/shell/sound_player.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"

namespace {

// The fewest channels that show each element; any other is always shown.
struct SpeakerElementRow {
    const char16_t* name;
    LONG minimumChannels;
};
// Names missing from this table count as visible in IsElementVisible, so an element that depends
// on the channel count must have a row here.
constexpr SpeakerElementRow kSpeakerElements[] = {
    {u"ImgCenter", 6}, {u"ImgWoofer", 6}, {u"ImgLB", 4},
    {u"ImgRB", 4},     {u"ImgLS", 8},     {u"ImgRS", 8},
    {u"Canvas_ChannelCopy", 4}, {u"Canvas_WooferCenterSwap", 6},
};

// Around the listener from front left, each channel when its image shows.
struct ClockwiseRow {
    int channel;
    const char16_t* image;  // null: always played
};
constexpr ClockwiseRow kClockwiseTest[] = {
    {0, nullptr}, {4, u"ImgCenter"}, {1, nullptr}, {7, u"ImgRS"},
    {3, u"ImgRB"}, {2, u"ImgLB"},    {6, u"ImgLS"}, {5, u"ImgWoofer"},
};

// The containers of the choices above two channels, by the count they offer.
struct ChannelCanvasRow {
    const char16_t* canvas;
    LONG channels;
};
constexpr ChannelCanvasRow kChannelCanvases[] = {
    {u"Canvas_Channels4", 4}, {u"Canvas_Channels6", 6}, {u"Canvas_Channels8", 8}};

}  // namespace

// Answers from channelNum_, not from the device, so the count must be up to date before this is
// called. With 6 channels ImgLB (4) and ImgCenter (6) show, while ImgLS (8) does not.
bool CSpeakerSettingHandler::IsElementVisible(LPCWSTR name) {
    const std::u16string_view element = name != nullptr ? name : u"";
    for (const SpeakerElementRow& row : kSpeakerElements)
        if (element == row.name) return channelNum_ >= row.minimumChannels;
    return true;
}

// RefreshPage passes false because it invalidates the window once at its own end; SetChannelNumber
// passes true to have the new layout drawn at once.
void CSpeakerSettingHandler::UpdateSpeakerLayout(bool redraw) {
    for (const SpeakerElementRow& row : kSpeakerElements)
        effect_family::SetVisible(FindControl(row.name), IsElementVisible(row.name), FALSE);
    if (redraw && window_ != nullptr) window_->Invalidate(FALSE);
}

void CSpeakerSettingHandler::RefreshPage() {
    CSettingHandler::RefreshPage();
    IDriverInstance* driver = GetAppDriverInstance();
    // 0: the device cannot tell, so every choice stays offered.
    const LONG maximum = driver != nullptr ? driver->GetMaxChannels(TRUE) : 0;
    // Set before the radio and the layout, which both depend on it. Without a driver it is 0,
    // which checks no radio and hides every element in kSpeakerElements.
    channelNum_ = driver != nullptr ? effect_family::ReadChannelCount(*driver) : 0;
    CheckChannelRadio(channelNum_);  // 2, 4, 6 or 8; any other count checks none
    // A maximum of 6 hides only the container for 8; a maximum of 2 hides all three. The choice of
    // two channels has no row, so it is never hidden here.
    if (maximum > 0)
        for (const ChannelCanvasRow& row : kChannelCanvases)
            if (maximum < row.channels) effect_family::SetVisible(FindControl(row.canvas), false, FALSE);
    UpdateSpeakerLayout(false);
    if (FindControl(u"ChannelCopy") != nullptr) {
        // The check box and its text depend on the device feature, apart from the channel count
        // that governs the Canvas_ChannelCopy container. The switch is read only when it is
        // offered.
        const bool offered = driver != nullptr && driver->IsFeatureSupported(u"Orbiqa") != 0;
        effect_family::SetVisible(FindControl(u"ChannelCopy"), offered, FALSE);
        effect_family::SetVisible(FindControl(u"ChannelCopy_Text"), offered, FALSE);
        if (offered) ShowSwitch(u"Enable_Channel_COPY_LFX", u"ChannelCopy");
    }
    ShowSwitch(u"Enable_SwapLfeCn_LFX", u"WooferCenterSwap");
    ShowSwitch(u"Enable_SwapSrBk_LFX", u"SideBackSwap");
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

void CSpeakerSettingHandler::SetChannelNumber(int count) {
    if (count == channelNum_) return;
    // The playing list was built for the old count, so it is stopped before the device changes its
    // layout.
    if (IMainPageServices* main = GetMainPageServices(); main != nullptr && main->SoundPlayer().IsPlaying())
        main->SoundPlayer().Stop(true);
    // channelNum_ still holds the old count here, so checking its radio undoes the choice shown on
    // the page. Nothing after this point runs for a refused count.
    if (!WriteChannelCount(count)) {
        CheckChannelRadio(channelNum_);
        return;
    }
    // Must precede UpdateSpeakerLayout, which decides what to show from this field.
    channelNum_ = count;
    IDriverInstance* driver = GetAppDriverInstance();
    if (count > 2 && driver != nullptr) {
        // The brand's virtual surround works on two channels only.
        LONG surround = 0;
        // The switch is written only if it reads as on. GFSControl is turned off, and the status
        // reported, only after the device has accepted the first write.
        if (driver->GetProperty(u"Enable_TOVREN_HPSPK_LFX", &surround, 1, 4, nullptr, 0, 0, FALSE, FALSE) == 0 &&
            surround != 0) {
            const LONG off = 0;
            if (driver->SetProperty(u"Enable_TOVREN_HPSPK_LFX", &off, 1, 4, nullptr, 0, 0) == 0) {
                driver->SetProperty(u"GFSControl", &off, 1, 4, nullptr, 0, 0);
                ReportStatus(u"Enable_TOVREN_HPSPK_LFX");
            }
        }
    }
    UpdateSpeakerLayout(true);
    ReportStatus(u"DevChannelNumControl");
}

// The table order is the playing order, filtered by what the current count shows: 2 channels give
// 0, 1; 4 give 0, 1, 3, 2; and 6 give 0, 4, 1, 3, 2, 5.
void CSpeakerSettingHandler::PlaySpeakerTest() {
    std::vector<int> channels;
    for (const ClockwiseRow& row : kClockwiseTest)
        if (row.image == nullptr || IsElementVisible(row.image)) channels.push_back(row.channel);
    PlaySequence(std::move(channels));
}

// Compares the count and the three switches with their cached values. Without a driver there is
// nothing to compare, so the page reports no change.
bool CSpeakerSettingHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    const effect_family::Property properties[] = {
        {u"DevChannelNumControl", effect_family::ValueType::IntegerOrBoolean},
        {u"Enable_Channel_COPY_LFX", effect_family::ValueType::IntegerOrBoolean},
        {u"Enable_SwapLfeCn_LFX", effect_family::ValueType::IntegerOrBoolean},
        {u"Enable_SwapSrBk_LFX", effect_family::ValueType::IntegerOrBoolean},
    };
    return effect_family::DiffersFromCache(*driver, properties, {});
}
