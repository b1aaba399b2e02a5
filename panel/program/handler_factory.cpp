/*
 * Turns a window or page name into a new handler object through one constant table. CreateHandler
 * asks FindHandlerRow for the row; FindHandlerRow walks the table from the top and lets Matches
 * test the name against each row's texts; the row found then supplies a plain function pointer, an
 * instance of Make or MakeInfo, that allocates the object. Nothing is kept between calls: the
 * table is fixed at compile time, and no handler made here is remembered. Adding a window
 * therefore means a new row, plus the include that gives its class a full definition.
 */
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

// One instance of this template exists for each handler class it is used with, so that classes of
// different types all fit the same `make` pointer. The class needs a default constructor and must
// convert to IHandler. Because the address of such a function is a constant, the table can be
// constexpr and needs no set-up at program start, so a lookup cannot come too early.
template <typename Handler>
IHandler* Make() {
    // The nothrow form gives null when memory runs out, and the constructor is then not run; plain
    // new would throw std::bad_alloc out through CreateHandler instead. It covers this allocation
    // only: an exception from a constructor would still pass to the caller.
    return new (std::nothrow) Handler();
}

// The information dialog's handler in the flavour of its window.
template <int Flavour>
IHandler* MakeInfo() {
    // `make` takes no arguments, so the flavour is fixed as a template argument rather than passed
    // in the call. Rows 63 and 68 use this: "DialogInfo" gets a CInfoHandler built with
    // kInformationFlavour, "DialogInfo_DetailWindow" one built with kDetailFlavour. Both rows
    // carry the same className, so that text does not tell the two apart.
    return new (std::nothrow) CInfoHandler(Flavour);
}

// Sorted as the panel has always consulted it: the order decides between
// rows, so it is never changed.
constexpr HandlerRow kHandlerRows[] = {
    {1, {u"MainWindow"}, HandlerMatch::Exact, u"CMainHandler", &Make<CMainHandler>},
    {2, {u"SpeakerEM", u"SpeakerQuarterEM"}, HandlerMatch::Exact, u"CSpeakerEMHandler", &Make<CSpeakerEMHandler>},
    {3, {u"SpeakerSetting", u"SpeakerQuarterSetting"}, HandlerMatch::Exact, u"CSpeakerSettingHandler", &Make<CSpeakerSettingHandler>},
    {4, {u"SpeakerDTSSS", u"SpeakerQuarterDTSSS"}, HandlerMatch::Exact, u"CSpeakerDTSSSHandler", &Make<CSpeakerDTSSSHandler>},
    {5, {u"HeadPhoneDTSSS"}, HandlerMatch::Exact, u"CHeadPhoneDTSSSHandler", &Make<CHeadPhoneDTSSSHandler>},
    {6, {u"HDMISamplingRate"}, HandlerMatch::Exact, u"CHDMISamplingRateHandler", &Make<CHDMISamplingRateHandler>},
    {7, {u"HeadPhoneSamplingRate"}, HandlerMatch::Exact, u"CHeadPhoneSamplingRateHandler", &Make<CHeadPhoneSamplingRateHandler>},
    {8, {u"LineInSamplingRate"}, HandlerMatch::Exact, u"CLineInSamplingRateHandler", &Make<CLineInSamplingRateHandler>},
    {9, {u"MicInSamplingRate", u"DesktopMicSamplingRate"}, HandlerMatch::Exact, u"CMicInSamplingRateHandler", &Make<CMicInSamplingRateHandler>},
    {10, {u"SPDIFInSamplingRate"}, HandlerMatch::Exact, u"CSPDIFInSamplingRateHandler", &Make<CSPDIFInSamplingRateHandler>},
    {11, {u"SPDIFOutSamplingRate"}, HandlerMatch::Exact, u"CSPDIFOutSamplingRateHandler", &Make<CSPDIFOutSamplingRateHandler>},
    {12, {u"SpeakerSamplingRate"}, HandlerMatch::Exact, u"CSpeakerSamplingRateHandler", &Make<CSpeakerSamplingRateHandler>},
    {13, {u"StereoMixSamplingRate"}, HandlerMatch::Exact, u"CStereoMixSamplingRateHandler", &Make<CStereoMixSamplingRateHandler>},
    {14, {u"SpeakerDolbyHPVS", u"SpeakerQuarterDolbyHPVS"}, HandlerMatch::Exact, u"CSpeakerDolbyHPVSHandler", &Make<CSpeakerDolbyHPVSHandler>},
    {15, {u"HeadPhoneDolbyHPVS"}, HandlerMatch::Exact, u"CHeadPhoneDolbyHPVSHandler", &Make<CHeadPhoneDolbyHPVSHandler>},
    {16, {u"SpeakerDolbyHPV2", u"SpeakerQuarterDolbyHPV2"}, HandlerMatch::Exact, u"CSpeakerDolbyHPV2Handler", &Make<CSpeakerDolbyHPV2Handler>},
    {17, {u"HeadPhoneDolbyHPV2"}, HandlerMatch::Exact, u"CHeadPhoneDolbyHPV2Handler", &Make<CHeadPhoneDolbyHPV2Handler>},
    {18, {u"SpeakerVirtual"}, HandlerMatch::Exact, u"CSpeakerVirtualHandler", &Make<CSpeakerVirtualHandler>},
    {19, {u"SpeakerQuarterVirtual"}, HandlerMatch::Exact, u"CSpeakerQuarterVirtualHandler", &Make<CSpeakerQuarterVirtualHandler>},
    {20, {u"HeadPhoneVirtual"}, HandlerMatch::Exact, u"CHeadPhoneVirtualHandler", &Make<CHeadPhoneVirtualHandler>},
    {21, {u"SPDIFOutVirtual"}, HandlerMatch::Exact, u"CSPDIFOutVirtualHandler", &Make<CSPDIFOutVirtualHandler>},
    {22, {u"HeadPhoneEM"}, HandlerMatch::Exact, u"CHeadPhoneEMHandler", &Make<CHeadPhoneEMHandler>},
    {23, {u"SPDIFOutEM"}, HandlerMatch::Exact, u"CSPDIFOutEMHandler", &Make<CSPDIFOutEMHandler>},
    {24, {u"MicInAEC", u"DesktopMicAEC"}, HandlerMatch::Exact, u"CMicInAECHandler", &Make<CMicInAECHandler>},
    {25, {u"MicInENC", u"DesktopMicENC"}, HandlerMatch::Exact, u"CMicInENCHandler", &Make<CMicInENCHandler>},
    {26, {u"MicInNoiseReduction", u"DesktopMicNoiseReduction"}, HandlerMatch::Exact, u"CMicInNoiseReductionHandler", &Make<CMicInNoiseReductionHandler>},
    {27, {u"HeadPhoneSetting"}, HandlerMatch::Exact, u"CHeadPhoneSettingHandler", &Make<CHeadPhoneSettingHandler>},
    {28, {u"SPDIFOutSetting"}, HandlerMatch::Exact, u"CSPDIFOutSettingHandler", &Make<CSPDIFOutSettingHandler>},
    {29, {u"PanelDeviceList"}, HandlerMatch::Exact, u"CPanelDeviceListHandler", &Make<CPanelDeviceListHandler>},
    {30, {u"PanelJackMenu"}, HandlerMatch::Exact, u"CPanelJackMenuHandler", &Make<CPanelJackMenuHandler>},
    {31, {u"SystemTray"}, HandlerMatch::Exact, u"CSystemTrayHandler", &Make<CSystemTrayHandler>},
    {32, {u"DialogMessageBox"}, HandlerMatch::Exact, u"CMessageBoxHandler", &Make<CMessageBoxHandler>},
    {33, {u"Dialog_AppSetting"}, HandlerMatch::Exact, u"CAppSettingHandler", &Make<CAppSettingHandler>},
    {34, {u"Dialog_WelcomeMsg"}, HandlerMatch::Exact, u"CWelcomeMsgHandler", &Make<CWelcomeMsgHandler>},
    {35, {u"Dialog_ENCPromptMsg"}, HandlerMatch::Exact, u"CENCPromptMsgHandler", &Make<CENCPromptMsgHandler>},
    {36, {u"PanelStatus"}, HandlerMatch::Exact, u"CPanelStatusHandler", &Make<CPanelStatusHandler>},
    {37, {u"PanelProfile"}, HandlerMatch::Exact, u"CPanelProfileHandler", &Make<CPanelProfileHandler>},
    {38, {u"Dialog_AddProFile"}, HandlerMatch::Exact, u"CProfileAddingDlgHandler", &Make<CProfileAddingDlgHandler>},
    {39, {u"Dialog_DelProFile"}, HandlerMatch::Exact, u"CProfileDeletingDlgHandler", &Make<CProfileDeletingDlgHandler>},
    {40, {u"HDMIVol"}, HandlerMatch::Exact, u"CHDMIVolHandler", &Make<CHDMIVolHandler>},
    {41, {u"HeadPhoneVol"}, HandlerMatch::Exact, u"CHeadPhoneVolHandler", &Make<CHeadPhoneVolHandler>},
    {42, {u"LineInVol"}, HandlerMatch::Exact, u"CLineInVolHandler", &Make<CLineInVolHandler>},
    {43, {u"MicInVol", u"DesktopMicVol"}, HandlerMatch::Exact, u"CMicrophoneVolHandler", &Make<CMicrophoneVolHandler>},
    {44, {u"SPDIFInVol"}, HandlerMatch::Exact, u"CSPDIFInVolHandler", &Make<CSPDIFInVolHandler>},
    {45, {u"SPDIFOutVol"}, HandlerMatch::Exact, u"CSPDIFOutVolHandler", &Make<CSPDIFOutVolHandler>},
    {46, {u"SpeakerVol", u"SpeakerQuarterVol"}, HandlerMatch::Exact, u"CSpeakerVolHandler", &Make<CSpeakerVolHandler>},
    {47, {u"StereoMixVol"}, HandlerMatch::Exact, u"CStereoMixVolHandler", &Make<CStereoMixVolHandler>},
    {48, {u"SpeakerHWEQ", u"SpeakerQuarterHWEQ", u"HeadPhoneHWEQ"}, HandlerMatch::Exact, u"CSpeakerHWEQHandler", &Make<CSpeakerHWEQHandler>},
    {49, {u"SpeakerLowdrift"}, HandlerMatch::Exact, u"CLowdriftHandler", &Make<CLowdriftHandler>},
    {50, {u"SpeakerEQ"}, HandlerMatch::Exact, u"CSpeakerEQHandler", &Make<CSpeakerEQHandler>},
    {51, {u"SpeakerQuarterEQ"}, HandlerMatch::Exact, u"CSpeakerQuarterEQHandler", &Make<CSpeakerQuarterEQHandler>},
    {52, {u"HeadPhoneEQ"}, HandlerMatch::Exact, u"CHeadPhoneEQHandler", &Make<CHeadPhoneEQHandler>},
    {53, {u"SPDIFOutEQ"}, HandlerMatch::Exact, u"CSPDIFOutEQHandler", &Make<CSPDIFOutEQHandler>},
    {54, {u"SpeakerKaraoke", u"SpeakerQuarterKaraoke"}, HandlerMatch::Exact, u"CSpeakerKaraokeHandler", &Make<CSpeakerKaraokeHandler>},
    {55, {u"HeadPhoneUlvoCantrix"}, HandlerMatch::Exact, u"CHeadPhoneKaraokeHandler", &Make<CHeadPhoneKaraokeHandler>},
    {56, {u"SPDIFOutKaraoke"}, HandlerMatch::Exact, u"CSPDIFOutKaraokeHandler", &Make<CSPDIFOutKaraokeHandler>},
    {57, {u"MicInKaraoke", u"MicInUlvoMimicra", u"DesktopMicKaraoke", u"DesktopMicUlvoMimicra"}, HandlerMatch::Exact, u"CMicInKaraokeHandler", &Make<CMicInKaraokeHandler>},
    {58, {u"MicInBoost", u"DesktopMicBoost"}, HandlerMatch::Exact, u"CMicInBoostHandler", &Make<CMicInBoostHandler>},
    {59, {u"SpeakerUlvoSurroundSpeakers", u"SpeakerQuarterUlvoSurroundSpeakers"}, HandlerMatch::Exact, u"CSpeakerUlvoSurroundSpeakersHandler", &Make<CSpeakerUlvoSurroundSpeakersHandler>},
    {60, {u"SpeakerUlvoSurroundHeadPhone", u"SpeakerQuarterUlvoSurroundHeadPhone"}, HandlerMatch::Exact, u"CSpeakerUlvoSurroundHeadPhoneHandler", &Make<CSpeakerUlvoSurroundHeadPhoneHandler>},
    {61, {u"HeadPhoneUlvoSurroundHeadPhone"}, HandlerMatch::Exact, u"CHeadPhoneUlvoSurroundHeadPhoneHandler", &Make<CHeadPhoneUlvoSurroundHeadPhoneHandler>},
    {62, {u"HeadPhoneUlvoSurroundSpeakers"}, HandlerMatch::Exact, u"CHeadPhoneUlvoSurroundSpeakersHandler", &Make<CHeadPhoneUlvoSurroundSpeakersHandler>},
    {63, {u"DialogInfo"}, HandlerMatch::Exact, u"CInfoHandler", &MakeInfo<CInfoHandler::kInformationFlavour>},
    {64, {u"PanelColorPicker"}, HandlerMatch::Exact, u"CColorPickerHandler", &Make<CColorPickerHandler>},
    {65, {u"MicInBeamForming"}, HandlerMatch::Exact, u"CMicInBeamFormingHandler", &Make<CMicInBeamFormingHandler>},
    {66, {u"SpeakerDolbyPLIIx", u"SpeakerQuarterDolbyPLIIx"}, HandlerMatch::Exact, u"CSpeakerDolbyPLIIxHandler", &Make<CSpeakerDolbyPLIIxHandler>},
    {67, {u"SpeakerDTSNeoPC", u"SpeakerQuarterDTSNeoPC"}, HandlerMatch::Exact, u"CSpeakerDTSNeoPCHandler", &Make<CSpeakerDTSNeoPCHandler>},
    {68, {u"DialogInfo_DetailWindow"}, HandlerMatch::Exact, u"CInfoHandler", &MakeInfo<CInfoHandler::kDetailFlavour>},
    {69, {u"UlvoSmartVolume"}, HandlerMatch::Contains, u"CUlvoSmartVolHandler", &Make<CUlvoSmartVolHandler>},
    {70, {u"UlvoDynamicBass"}, HandlerMatch::Contains, u"CUlvoDynamicBassHandler", &Make<CUlvoDynamicBassHandler>},
    {71, {u"UlvoGlintra"}, HandlerMatch::Contains, u"CUlvoGlintraHandler", &Make<CUlvoGlintraHandler>},
    {72, {u"UlvoVoiceClarity"}, HandlerMatch::Contains, u"CUlvoVoiceClarityHandler", &Make<CUlvoVoiceClarityHandler>},
    {73, {u"AGC"}, HandlerMatch::Contains, u"CAGCHandler", &Make<CAGCHandler>},
    {74, {u"SpeakerOrbiqa", u"SpeakerQuarterOrbiqa"}, HandlerMatch::Exact, u"CSpeakerOrbiqaHandler", &Make<CSpeakerOrbiqaHandler>},
    {75, {u"HeadPhoneOrbiqa"}, HandlerMatch::Exact, u"CHeadPhoneOrbiqaHandler", &Make<CHeadPhoneOrbiqaHandler>},
    {76, {u"SpeakerVirtualUlvoSurroundHeadPhone", u"SpeakerQuarterVirtualUlvoSurroundHeadPhone"}, HandlerMatch::Exact, u"CSpeakerVirtualUlvoSurroundHeadPhoneHandler", &Make<CSpeakerVirtualUlvoSurroundHeadPhoneHandler>},
    {77, {u"SpeakerVirtualDolbyHPVS", u"SpeakerQuarterVirtualDolbyHPVS"}, HandlerMatch::Exact, u"CSpeakerVirtualDolbyHPVSHandler", &Make<CSpeakerVirtualDolbyHPVSHandler>},
    {78, {u"SpeakerVirtualDolbyHPV2", u"SpeakerQuarterVirtualDolbyHPV2"}, HandlerMatch::Exact, u"CSpeakerVirtualDolbyHPV2Handler", &Make<CSpeakerVirtualDolbyHPV2Handler>},
    {79, {u"HeadsetDolbyHPVS"}, HandlerMatch::Exact, u"CHeadsetDolbyHPVSHandler", &Make<CHeadsetDolbyHPVSHandler>},
    {80, {u"HeadsetDolbyHPV2"}, HandlerMatch::Exact, u"CHeadsetDolbyHPV2Handler", &Make<CHeadsetDolbyHPV2Handler>},
    {81, {u"HeadsetDTSSS"}, HandlerMatch::Exact, u"CHeadsetDTSSSHandler", &Make<CHeadsetDTSSSHandler>},
    {82, {u"HeadsetEM"}, HandlerMatch::Exact, u"CHeadsetEMHandler", &Make<CHeadsetEMHandler>},
    {83, {u"HeadsetEQ"}, HandlerMatch::Exact, u"CHeadsetEQHandler", &Make<CHeadsetEQHandler>},
    {84, {u"HeadsetUlvoCantrix"}, HandlerMatch::Exact, u"CHeadsetKaraokeHandler", &Make<CHeadsetKaraokeHandler>},
    {85, {u"HeadsetSamplingRate"}, HandlerMatch::Exact, u"CHeadsetSamplingRateHandler", &Make<CHeadsetSamplingRateHandler>},
    {86, {u"HeadsetSetting"}, HandlerMatch::Exact, u"CHeadsetSettingHandler", &Make<CHeadsetSettingHandler>},
    {87, {u"HeadsetVirtual"}, HandlerMatch::Exact, u"CHeadsetVirtualHandler", &Make<CHeadsetVirtualHandler>},
    {88, {u"HeadsetVol"}, HandlerMatch::Exact, u"CHeadsetVolHandler", &Make<CHeadsetVolHandler>},
    {89, {u"HeadsetUlvoSurround"}, HandlerMatch::Exact, u"CHeadsetUlvoSurroundHandler", &Make<CHeadsetUlvoSurroundHandler>},
    {90, {u"HeadsetUlvoSurroundHeadphone"}, HandlerMatch::Exact, u"CHeadPhoneUlvoSurroundHeadPhoneHandler", &Make<CHeadPhoneUlvoSurroundHeadPhoneHandler>},
    {91, {u"HeadsetUlvoSurroundSpeakers"}, HandlerMatch::Exact, u"CHeadsetUlvoSurroundSpeakersHandler", &Make<CHeadsetUlvoSurroundSpeakersHandler>},
    {92, {u"HeadsetOrbiqa"}, HandlerMatch::Exact, u"CHeadsetOrbiqaHandler", &Make<CHeadsetOrbiqaHandler>},
};

// True when at least one of the row's texts fits the name. The texts are alternatives for one
// class: row 24 gives CMicInAECHandler to "MicInAEC" and to "DesktopMicAEC". `match` applies to
// the whole row, so exact and contained texts cannot be mixed within one. An empty name fits no
// row, since none of the table's texts is empty.
bool Matches(const HandlerRow& row, std::u16string_view name) {
    // Visits at most the four slots of `names`. Row 57 fills all four and so has no null at the
    // end; there the array's size ends the loop.
    for (const char16_t* candidate : row.names) {
        // Slots a row leaves out are null, as the language fills the rest of the array. The test
        // has to come before the view is built, because making a string_view from a null pointer
        // is undefined behaviour. A null placed between two texts would hide the second.
        if (candidate == nullptr) break;
        const std::u16string_view text(candidate);
        // Exact keeps apart names that begin alike: "SpeakerVirtualDolbyHPVS" is not equal to row
        // 18's "SpeakerVirtual", so the search goes on to row 77. Under Contains, row 18 would
        // take it first. Contains accepts the text at any position: "MicInAGC" holds "AGC" from
        // index 5, so row 73 matches. Letter case counts in both: "HeadphoneVol" does not match
        // row 41's "HeadPhoneVol".
        if (row.match == HandlerMatch::Exact ? name == text : name.find(text) != std::u16string_view::npos) return true;
    }
    // Reached after the last text or the first null without a match; FindHandlerRow then tries the
    // next row.
    return false;
}

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed. The name is read only during the call and need not outlive it. Nothing is created here,
// so a caller can learn whether a name has a row, or its class name, without allocating a handler.
const HandlerRow* FindHandlerRow(std::u16string_view name) {
    // Order counts where a name fits two rows: one holding both "UlvoGlintra" and "AGC" fits rows
    // 71 and 73 and gets row 71. The position in the array decides; the `row` number is not read
    // here. Binding by reference matters as well: `&row` is then the table's own element, while
    // the address of a copy would dangle after the return.
    for (const HandlerRow& row : kHandlerRows)
        if (Matches(row, name)) return &row;
    // Reached only after all 92 rows have refused the name, as for "SpeakerQuarterLowdrift": row
    // 49 lists "SpeakerLowdrift" alone.
    return nullptr;
}

// Each call makes a separate object, so two windows with the same name do not share a handler. The
// name itself is not handed on: a class that serves several names, such as CSpeakerVolHandler for
// "SpeakerVol" and "SpeakerQuarterVol", is built the same way for each. As null has two causes, a
// caller that must tell them apart can ask FindHandlerRow: a row there means the allocation
// failed.
IHandler* CreateHandler(std::u16string_view name) {
    const HandlerRow* row = FindHandlerRow(name);
    // An unknown name ends here, before the row pointer is used.
    if (row == nullptr) return nullptr;
    // "SystemTray", for example, reaches row 31, whose pointer is Make for CSystemTrayHandler. The
    // pointer is not tested because every row of the table sets it; a new row without one would
    // call through null here.
    return row->make();
}

