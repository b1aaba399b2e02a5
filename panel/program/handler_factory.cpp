#include "panel/program/handler_factory.h"

#include <new>

#include "panel/handlers/endpoint/capture_vol_handlers.h"
#include "panel/handlers/endpoint/simple_vol_handlers.h"
#include "panel/handlers/endpoint/speaker_vol_handler.h"
#include "panel/handlers/endpoint/mic_in_handlers.h"
#include "panel/handlers/endpoint/sampling_rate_handler.h"
#include "panel/handlers/endpoint/setting_handler.h"
#include "panel/handlers/playback/headphone_virtualiser_v2_handler.h"
#include "panel/handlers/playback/headphone_virtualiser_handler.h"
#include "panel/handlers/playback/surround_sensation_handler.h"
#include "panel/handlers/playback/em_handler.h"
#include "panel/handlers/playback/enhancer_handler.h"
#include "panel/handlers/playback/eq_handler.h"
#include "panel/handlers/playback/karaoke_handler.h"
#include "panel/handlers/playback/lowdrift_handler.h"
#include "panel/handlers/playback/mic_karaoke_handler.h"
#include "panel/handlers/playback/orbiqa_handler.h"
#include "panel/handlers/playback/speaker_hweq_handler.h"
#include "panel/handlers/playback/ulvo_surround_handler.h"
#include "panel/handlers/playback/ulvo_surround_speakers_handler.h"
#include "panel/handlers/playback/virtual_handler.h"
#include "panel/handlers/playback/upmixer_handler.h"
#include "panel/panels/device_list_handler.h"
#include "panel/panels/jack_menu_handler.h"
#include "panel/panels/info_handler.h"
#include "panel/panels/app_setting_handler.h"
#include "panel/panels/color_picker_handler.h"
#include "panel/panels/message_box_handler.h"
#include "panel/panels/panel_status_handler.h"
#include "panel/panels/panel_profile_handler.h"
#include "panel/panels/profile_adding_dlg_handler.h"
#include "panel/panels/profile_deleting_dlg_handler.h"
#include "panel/panels/prompt_handlers.h"
#include "panel/panels/system_tray_handler.h"
#include "panel/shell/agc_handler.h"
#include "panel/shell/main_handler.h"
#include "platform/base/format.h"
#include "platform/ui/debug_api.h"

namespace {

template <typename Handler>
IHandler* Make() {
    return new (std::nothrow) Handler();
}

// The information dialog's handler in the flavour of its window.
template <int Flavour>
IHandler* MakeInfo() {
    return new (std::nothrow) CInfoHandler(Flavour);
}

// Sorted as the panel has always consulted it: the order decides between
// rows, so it is never changed.
constexpr HandlerRow kHandlerRows[] = {
    {1, {u"MainWindow"}, HandlerMatch::Exact, u"CMainHandler", HandlerKind::Window, &Make<CMainHandler>},
    {2, {u"SpeakerEM", u"SpeakerQuarterEM"}, HandlerMatch::Exact, u"CSpeakerEMHandler", HandlerKind::Page, &Make<CSpeakerEMHandler>},
    {3, {u"SpeakerSetting", u"SpeakerQuarterSetting"}, HandlerMatch::Exact, u"CSpeakerSettingHandler", HandlerKind::Page, &Make<CSpeakerSettingHandler>},
    {4, {u"SpeakerDTSSS", u"SpeakerQuarterDTSSS"}, HandlerMatch::Exact, u"CSpeakerDTSSSHandler", HandlerKind::Page, &Make<CSpeakerDTSSSHandler>},
    {5, {u"HeadPhoneDTSSS"}, HandlerMatch::Exact, u"CHeadPhoneDTSSSHandler", HandlerKind::Page, &Make<CHeadPhoneDTSSSHandler>},
    {6, {u"HDMISamplingRate"}, HandlerMatch::Exact, u"CHDMISamplingRateHandler", HandlerKind::Page, &Make<CHDMISamplingRateHandler>},
    {7, {u"HeadPhoneSamplingRate"}, HandlerMatch::Exact, u"CHeadPhoneSamplingRateHandler", HandlerKind::Page, &Make<CHeadPhoneSamplingRateHandler>},
    {8, {u"LineInSamplingRate"}, HandlerMatch::Exact, u"CLineInSamplingRateHandler", HandlerKind::Page, &Make<CLineInSamplingRateHandler>},
    {9, {u"MicInSamplingRate", u"DesktopMicSamplingRate"}, HandlerMatch::Exact, u"CMicInSamplingRateHandler", HandlerKind::Page, &Make<CMicInSamplingRateHandler>},
    {10, {u"SPDIFInSamplingRate"}, HandlerMatch::Exact, u"CSPDIFInSamplingRateHandler", HandlerKind::Page, &Make<CSPDIFInSamplingRateHandler>},
    {11, {u"SPDIFOutSamplingRate"}, HandlerMatch::Exact, u"CSPDIFOutSamplingRateHandler", HandlerKind::Page, &Make<CSPDIFOutSamplingRateHandler>},
    {12, {u"SpeakerSamplingRate"}, HandlerMatch::Exact, u"CSpeakerSamplingRateHandler", HandlerKind::Page, &Make<CSpeakerSamplingRateHandler>},
    {13, {u"StereoMixSamplingRate"}, HandlerMatch::Exact, u"CStereoMixSamplingRateHandler", HandlerKind::Page, &Make<CStereoMixSamplingRateHandler>},
    {14, {u"SpeakerDolbyHPVS", u"SpeakerQuarterDolbyHPVS"}, HandlerMatch::Exact, u"CSpeakerDolbyHPVSHandler", HandlerKind::Page, &Make<CSpeakerDolbyHPVSHandler>},
    {15, {u"HeadPhoneDolbyHPVS"}, HandlerMatch::Exact, u"CHeadPhoneDolbyHPVSHandler", HandlerKind::Page, &Make<CHeadPhoneDolbyHPVSHandler>},
    {16, {u"SpeakerDolbyHPV2", u"SpeakerQuarterDolbyHPV2"}, HandlerMatch::Exact, u"CSpeakerDolbyHPV2Handler", HandlerKind::Page, &Make<CSpeakerDolbyHPV2Handler>},
    {17, {u"HeadPhoneDolbyHPV2"}, HandlerMatch::Exact, u"CHeadPhoneDolbyHPV2Handler", HandlerKind::Page, &Make<CHeadPhoneDolbyHPV2Handler>},
    {18, {u"SpeakerVirtual"}, HandlerMatch::Exact, u"CSpeakerVirtualHandler", HandlerKind::Page, &Make<CSpeakerVirtualHandler>},
    {19, {u"SpeakerQuarterVirtual"}, HandlerMatch::Exact, u"CSpeakerQuarterVirtualHandler", HandlerKind::Page, &Make<CSpeakerQuarterVirtualHandler>},
    {20, {u"HeadPhoneVirtual"}, HandlerMatch::Exact, u"CHeadPhoneVirtualHandler", HandlerKind::Page, &Make<CHeadPhoneVirtualHandler>},
    {21, {u"SPDIFOutVirtual"}, HandlerMatch::Exact, u"CSPDIFOutVirtualHandler", HandlerKind::Page, &Make<CSPDIFOutVirtualHandler>},
    {22, {u"HeadPhoneEM"}, HandlerMatch::Exact, u"CHeadPhoneEMHandler", HandlerKind::Page, &Make<CHeadPhoneEMHandler>},
    {23, {u"SPDIFOutEM"}, HandlerMatch::Exact, u"CSPDIFOutEMHandler", HandlerKind::Page, &Make<CSPDIFOutEMHandler>},
    {24, {u"MicInAEC", u"DesktopMicAEC"}, HandlerMatch::Exact, u"CMicInAECHandler", HandlerKind::Page, &Make<CMicInAECHandler>},
    {25, {u"MicInENC", u"DesktopMicENC"}, HandlerMatch::Exact, u"CMicInENCHandler", HandlerKind::Page, &Make<CMicInENCHandler>},
    {26, {u"MicInNoiseReduction", u"DesktopMicNoiseReduction"}, HandlerMatch::Exact, u"CMicInNoiseReductionHandler", HandlerKind::Page, &Make<CMicInNoiseReductionHandler>},
    {27, {u"HeadPhoneSetting"}, HandlerMatch::Exact, u"CHeadPhoneSettingHandler", HandlerKind::Page, &Make<CHeadPhoneSettingHandler>},
    {28, {u"SPDIFOutSetting"}, HandlerMatch::Exact, u"CSPDIFOutSettingHandler", HandlerKind::Page, &Make<CSPDIFOutSettingHandler>},
    {29, {u"PanelDeviceList"}, HandlerMatch::Exact, u"CPanelDeviceListHandler", HandlerKind::Panel, &Make<CPanelDeviceListHandler>},
    {30, {u"PanelJackMenu"}, HandlerMatch::Exact, u"CPanelJackMenuHandler", HandlerKind::Popup, &Make<CPanelJackMenuHandler>},
    {31, {u"SystemTray"}, HandlerMatch::Exact, u"CSystemTrayHandler", HandlerKind::Popup, &Make<CSystemTrayHandler>},
    {32, {u"DialogMessageBox"}, HandlerMatch::Exact, u"CMessageBoxHandler", HandlerKind::Dialog, &Make<CMessageBoxHandler>},
    {33, {u"Dialog_AppSetting"}, HandlerMatch::Exact, u"CAppSettingHandler", HandlerKind::Dialog, &Make<CAppSettingHandler>},
    {34, {u"Dialog_WelcomeMsg"}, HandlerMatch::Exact, u"CWelcomeMsgHandler", HandlerKind::Dialog, &Make<CWelcomeMsgHandler>},
    {35, {u"Dialog_ENCPromptMsg"}, HandlerMatch::Exact, u"CENCPromptMsgHandler", HandlerKind::Dialog, &Make<CENCPromptMsgHandler>},
    {36, {u"PanelStatus"}, HandlerMatch::Exact, u"CPanelStatusHandler", HandlerKind::Panel, &Make<CPanelStatusHandler>},
    {37, {u"PanelProfile"}, HandlerMatch::Exact, u"CPanelProfileHandler", HandlerKind::Panel, &Make<CPanelProfileHandler>},
    {38, {u"Dialog_AddProFile"}, HandlerMatch::Exact, u"CProfileAddingDlgHandler", HandlerKind::Dialog, &Make<CProfileAddingDlgHandler>},
    {39, {u"Dialog_DelProFile"}, HandlerMatch::Exact, u"CProfileDeletingDlgHandler", HandlerKind::Dialog, &Make<CProfileDeletingDlgHandler>},
    {40, {u"HDMIVol"}, HandlerMatch::Exact, u"CHDMIVolHandler", HandlerKind::Page, &Make<CHDMIVolHandler>},
    {41, {u"HeadPhoneVol"}, HandlerMatch::Exact, u"CHeadPhoneVolHandler", HandlerKind::Page, &Make<CHeadPhoneVolHandler>},
    {42, {u"LineInVol"}, HandlerMatch::Exact, u"CLineInVolHandler", HandlerKind::Page, &Make<CLineInVolHandler>},
    {43, {u"MicInVol", u"DesktopMicVol"}, HandlerMatch::Exact, u"CMicrophoneVolHandler", HandlerKind::Page, &Make<CMicrophoneVolHandler>},
    {44, {u"SPDIFInVol"}, HandlerMatch::Exact, u"CSPDIFInVolHandler", HandlerKind::Page, &Make<CSPDIFInVolHandler>},
    {45, {u"SPDIFOutVol"}, HandlerMatch::Exact, u"CSPDIFOutVolHandler", HandlerKind::Page, &Make<CSPDIFOutVolHandler>},
    {46, {u"SpeakerVol", u"SpeakerQuarterVol"}, HandlerMatch::Exact, u"CSpeakerVolHandler", HandlerKind::Page, &Make<CSpeakerVolHandler>},
    {47, {u"StereoMixVol"}, HandlerMatch::Exact, u"CStereoMixVolHandler", HandlerKind::Page, &Make<CStereoMixVolHandler>},
    {48, {u"SpeakerHWEQ", u"SpeakerQuarterHWEQ", u"HeadPhoneHWEQ"}, HandlerMatch::Exact, u"CSpeakerHWEQHandler", HandlerKind::Page, &Make<CSpeakerHWEQHandler>},
    {49, {u"SpeakerLowdrift"}, HandlerMatch::Exact, u"CLowdriftHandler", HandlerKind::Page, &Make<CLowdriftHandler>},
    {50, {u"SpeakerEQ"}, HandlerMatch::Exact, u"CSpeakerEQHandler", HandlerKind::Page, &Make<CSpeakerEQHandler>},
    {51, {u"SpeakerQuarterEQ"}, HandlerMatch::Exact, u"CSpeakerQuarterEQHandler", HandlerKind::Page, &Make<CSpeakerQuarterEQHandler>},
    {52, {u"HeadPhoneEQ"}, HandlerMatch::Exact, u"CHeadPhoneEQHandler", HandlerKind::Page, &Make<CHeadPhoneEQHandler>},
    {53, {u"SPDIFOutEQ"}, HandlerMatch::Exact, u"CSPDIFOutEQHandler", HandlerKind::Page, &Make<CSPDIFOutEQHandler>},
    {54, {u"SpeakerKaraoke", u"SpeakerQuarterKaraoke"}, HandlerMatch::Exact, u"CSpeakerKaraokeHandler", HandlerKind::Page, &Make<CSpeakerKaraokeHandler>},
    {55, {u"HeadPhoneUlvoCantrix"}, HandlerMatch::Exact, u"CHeadPhoneKaraokeHandler", HandlerKind::Page, &Make<CHeadPhoneKaraokeHandler>},
    {56, {u"SPDIFOutKaraoke"}, HandlerMatch::Exact, u"CSPDIFOutKaraokeHandler", HandlerKind::Page, &Make<CSPDIFOutKaraokeHandler>},
    {57, {u"MicInKaraoke", u"MicInUlvoMimicra", u"DesktopMicKaraoke", u"DesktopMicUlvoMimicra"}, HandlerMatch::Exact, u"CMicInKaraokeHandler", HandlerKind::Page, &Make<CMicInKaraokeHandler>},
    {58, {u"MicInBoost", u"DesktopMicBoost"}, HandlerMatch::Exact, u"CMicInBoostHandler", HandlerKind::Page, &Make<CMicInBoostHandler>},
    {59, {u"SpeakerUlvoSurroundSpeakers", u"SpeakerQuarterUlvoSurroundSpeakers"}, HandlerMatch::Exact, u"CSpeakerUlvoSurroundSpeakersHandler", HandlerKind::Page, &Make<CSpeakerUlvoSurroundSpeakersHandler>},
    {60, {u"SpeakerUlvoSurroundHeadPhone", u"SpeakerQuarterUlvoSurroundHeadPhone"}, HandlerMatch::Exact, u"CSpeakerUlvoSurroundHeadPhoneHandler", HandlerKind::Page, &Make<CSpeakerUlvoSurroundHeadPhoneHandler>},
    {61, {u"HeadPhoneUlvoSurroundHeadPhone"}, HandlerMatch::Exact, u"CHeadPhoneUlvoSurroundHeadPhoneHandler", HandlerKind::Page, &Make<CHeadPhoneUlvoSurroundHeadPhoneHandler>},
    {62, {u"HeadPhoneUlvoSurroundSpeakers"}, HandlerMatch::Exact, u"CHeadPhoneUlvoSurroundSpeakersHandler", HandlerKind::Page, &Make<CHeadPhoneUlvoSurroundSpeakersHandler>},
    {63, {u"DialogInfo"}, HandlerMatch::Exact, u"CInfoHandler", HandlerKind::Dialog, &MakeInfo<CInfoHandler::kInformationFlavour>},
    {64, {u"PanelColorPicker"}, HandlerMatch::Exact, u"CColorPickerHandler", HandlerKind::Panel, &Make<CColorPickerHandler>},
    {65, {u"MicInBeamForming"}, HandlerMatch::Exact, u"CMicInBeamFormingHandler", HandlerKind::Page, &Make<CMicInBeamFormingHandler>},
    {66, {u"SpeakerDolbyPLIIx", u"SpeakerQuarterDolbyPLIIx"}, HandlerMatch::Exact, u"CSpeakerDolbyPLIIxHandler", HandlerKind::Page, &Make<CSpeakerDolbyPLIIxHandler>},
    {67, {u"SpeakerDTSNeoPC", u"SpeakerQuarterDTSNeoPC"}, HandlerMatch::Exact, u"CSpeakerDTSNeoPCHandler", HandlerKind::Page, &Make<CSpeakerDTSNeoPCHandler>},
    {68, {u"DialogInfo_DetailWindow"}, HandlerMatch::Exact, u"CInfoHandler", HandlerKind::Dialog, &MakeInfo<CInfoHandler::kDetailFlavour>},
    {69, {u"UlvoSmartVolume"}, HandlerMatch::Contains, u"CUlvoSmartVolHandler", HandlerKind::Page, &Make<CUlvoSmartVolHandler>},
    {70, {u"UlvoDynamicBass"}, HandlerMatch::Contains, u"CUlvoDynamicBassHandler", HandlerKind::Page, &Make<CUlvoDynamicBassHandler>},
    {71, {u"UlvoGlintra"}, HandlerMatch::Contains, u"CUlvoGlintraHandler", HandlerKind::Page, &Make<CUlvoGlintraHandler>},
    {72, {u"UlvoVoiceClarity"}, HandlerMatch::Contains, u"CUlvoVoiceClarityHandler", HandlerKind::Page, &Make<CUlvoVoiceClarityHandler>},
    {73, {u"AGC"}, HandlerMatch::Contains, u"CAGCHandler", HandlerKind::Page, &Make<CAGCHandler>},
    {74, {u"SpeakerOrbiqa", u"SpeakerQuarterOrbiqa"}, HandlerMatch::Exact, u"CSpeakerOrbiqaHandler", HandlerKind::Page, &Make<CSpeakerOrbiqaHandler>},
    {75, {u"HeadPhoneOrbiqa"}, HandlerMatch::Exact, u"CHeadPhoneOrbiqaHandler", HandlerKind::Page, &Make<CHeadPhoneOrbiqaHandler>},
    {76, {u"SpeakerVirtualUlvoSurroundHeadPhone", u"SpeakerQuarterVirtualUlvoSurroundHeadPhone"}, HandlerMatch::Exact, u"CSpeakerVirtualUlvoSurroundHeadPhoneHandler", HandlerKind::Page, &Make<CSpeakerVirtualUlvoSurroundHeadPhoneHandler>},
    {77, {u"SpeakerVirtualDolbyHPVS", u"SpeakerQuarterVirtualDolbyHPVS"}, HandlerMatch::Exact, u"CSpeakerVirtualDolbyHPVSHandler", HandlerKind::Page, &Make<CSpeakerVirtualDolbyHPVSHandler>},
    {78, {u"SpeakerVirtualDolbyHPV2", u"SpeakerQuarterVirtualDolbyHPV2"}, HandlerMatch::Exact, u"CSpeakerVirtualDolbyHPV2Handler", HandlerKind::Page, &Make<CSpeakerVirtualDolbyHPV2Handler>},
    {79, {u"HeadsetDolbyHPVS"}, HandlerMatch::Exact, u"CHeadsetDolbyHPVSHandler", HandlerKind::Page, &Make<CHeadsetDolbyHPVSHandler>},
    {80, {u"HeadsetDolbyHPV2"}, HandlerMatch::Exact, u"CHeadsetDolbyHPV2Handler", HandlerKind::Page, &Make<CHeadsetDolbyHPV2Handler>},
    {81, {u"HeadsetDTSSS"}, HandlerMatch::Exact, u"CHeadsetDTSSSHandler", HandlerKind::Page, &Make<CHeadsetDTSSSHandler>},
    {82, {u"HeadsetEM"}, HandlerMatch::Exact, u"CHeadsetEMHandler", HandlerKind::Page, &Make<CHeadsetEMHandler>},
    {83, {u"HeadsetEQ"}, HandlerMatch::Exact, u"CHeadsetEQHandler", HandlerKind::Page, &Make<CHeadsetEQHandler>},
    {84, {u"HeadsetUlvoCantrix"}, HandlerMatch::Exact, u"CHeadsetKaraokeHandler", HandlerKind::Page, &Make<CHeadsetKaraokeHandler>},
    {85, {u"HeadsetSamplingRate"}, HandlerMatch::Exact, u"CHeadsetSamplingRateHandler", HandlerKind::Page, &Make<CHeadsetSamplingRateHandler>},
    {86, {u"HeadsetSetting"}, HandlerMatch::Exact, u"CHeadsetSettingHandler", HandlerKind::Page, &Make<CHeadsetSettingHandler>},
    {87, {u"HeadsetVirtual"}, HandlerMatch::Exact, u"CHeadsetVirtualHandler", HandlerKind::Page, &Make<CHeadsetVirtualHandler>},
    {88, {u"HeadsetVol"}, HandlerMatch::Exact, u"CHeadsetVolHandler", HandlerKind::Page, &Make<CHeadsetVolHandler>},
    {89, {u"HeadsetUlvoSurround"}, HandlerMatch::Exact, u"CHeadsetUlvoSurroundHandler", HandlerKind::Page, &Make<CHeadsetUlvoSurroundHandler>},
    {90, {u"HeadsetUlvoSurroundHeadphone"}, HandlerMatch::Exact, u"CHeadPhoneUlvoSurroundHeadPhoneHandler", HandlerKind::Page, &Make<CHeadPhoneUlvoSurroundHeadPhoneHandler>},
    {91, {u"HeadsetUlvoSurroundSpeakers"}, HandlerMatch::Exact, u"CHeadsetUlvoSurroundSpeakersHandler", HandlerKind::Page, &Make<CHeadsetUlvoSurroundSpeakersHandler>},
    {92, {u"HeadsetOrbiqa"}, HandlerMatch::Exact, u"CHeadsetOrbiqaHandler", HandlerKind::Page, &Make<CHeadsetOrbiqaHandler>},
};

bool Matches(const HandlerRow& row, std::u16string_view name) {
    for (const char16_t* candidate : row.names) {
        if (candidate == nullptr) break;
        const std::u16string_view text(candidate);
        if (row.match == HandlerMatch::Exact ? name == text : name.find(text) != std::u16string_view::npos) return true;
    }
    return false;
}

}  // namespace

const HandlerRow* FindHandlerRow(std::u16string_view name) {
    for (const HandlerRow& row : kHandlerRows)
        if (Matches(row, name)) return &row;
    return nullptr;
}

IHandler* CreateHandler(std::u16string_view name) {
    const HandlerRow* row = FindHandlerRow(name);
    if (row == nullptr) return nullptr;
    return row->make();
}

