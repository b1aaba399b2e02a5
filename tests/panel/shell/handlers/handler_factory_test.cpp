// The handler factory: every name of its 92 rows, the rows matched by
// "contains", names that must find nothing, and what stands for a class
// that comes later.
#include <gtest/gtest.h>

#include <memory>
#include <set>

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
#include "panel/shell/agc_handler.h"
#include "panel/program/handler_factory.h"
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
#include "panel/shell/main_handler.h"
#include "platform/kernel/debug_print.h"
#include "tests/panel/shell/handlers/shell_fixture.h"

namespace shell_test {
namespace {

// One name to ask the factory for, with the row and the class it must lead to. Several names may
// share a row, and two rows may share a class, so neither the row nor the class identifies an
// entry by itself.
struct NameRow {
    const char16_t* name;
    // Compared with the number stored in the found row. The numbers run from 1 to 92, and where a
    // name fits more than one row the lower one is expected to win.
    int row;
    // Used twice by the test: against the class name written in the factory's row, and against the
    // type of the handler that was really made.
    const char* className;
};

// Every row number from 1 to 92 must occur here at least once, or the count at the end of the test
// that walks this table falls short. Class names cannot be derived from the names asked for:
// "HeadPhoneUlvoCantrix" gives CHeadPhoneKaraokeHandler, and "HeadPhoneHWEQ" gives the speaker's
// class. Nor do Quarter names follow one pattern: "SpeakerQuarterVol" shares row 46 with
// "SpeakerVol", while "SpeakerQuarterEQ" has row 51 and a class of its own beside row 50.
const NameRow kNamedRows[] = {
    {u"MainWindow", 1, "CMainHandler"},
    {u"SpeakerEM", 2, "CSpeakerEMHandler"},
    {u"SpeakerQuarterEM", 2, "CSpeakerEMHandler"},
    {u"SpeakerSetting", 3, "CSpeakerSettingHandler"},
    {u"SpeakerQuarterSetting", 3, "CSpeakerSettingHandler"},
    {u"SpeakerDTSSS", 4, "CSpeakerDTSSSHandler"},
    {u"SpeakerQuarterDTSSS", 4, "CSpeakerDTSSSHandler"},
    {u"HeadPhoneDTSSS", 5, "CHeadPhoneDTSSSHandler"},
    {u"HDMISamplingRate", 6, "CHDMISamplingRateHandler"},
    {u"HeadPhoneSamplingRate", 7, "CHeadPhoneSamplingRateHandler"},
    {u"LineInSamplingRate", 8, "CLineInSamplingRateHandler"},
    {u"MicInSamplingRate", 9, "CMicInSamplingRateHandler"},
    {u"DesktopMicSamplingRate", 9, "CMicInSamplingRateHandler"},
    {u"SPDIFInSamplingRate", 10, "CSPDIFInSamplingRateHandler"},
    {u"SPDIFOutSamplingRate", 11, "CSPDIFOutSamplingRateHandler"},
    {u"SpeakerSamplingRate", 12, "CSpeakerSamplingRateHandler"},
    {u"StereoMixSamplingRate", 13, "CStereoMixSamplingRateHandler"},
    {u"SpeakerDolbyHPVS", 14, "CSpeakerDolbyHPVSHandler"},
    {u"SpeakerQuarterDolbyHPVS", 14, "CSpeakerDolbyHPVSHandler"},
    {u"HeadPhoneDolbyHPVS", 15, "CHeadPhoneDolbyHPVSHandler"},
    {u"SpeakerDolbyHPV2", 16, "CSpeakerDolbyHPV2Handler"},
    {u"SpeakerQuarterDolbyHPV2", 16, "CSpeakerDolbyHPV2Handler"},
    {u"HeadPhoneDolbyHPV2", 17, "CHeadPhoneDolbyHPV2Handler"},
    {u"SpeakerVirtual", 18, "CSpeakerVirtualHandler"},
    {u"SpeakerQuarterVirtual", 19, "CSpeakerQuarterVirtualHandler"},
    {u"HeadPhoneVirtual", 20, "CHeadPhoneVirtualHandler"},
    {u"SPDIFOutVirtual", 21, "CSPDIFOutVirtualHandler"},
    {u"HeadPhoneEM", 22, "CHeadPhoneEMHandler"},
    {u"SPDIFOutEM", 23, "CSPDIFOutEMHandler"},
    {u"MicInAEC", 24, "CMicInAECHandler"},
    {u"DesktopMicAEC", 24, "CMicInAECHandler"},
    {u"MicInENC", 25, "CMicInENCHandler"},
    {u"DesktopMicENC", 25, "CMicInENCHandler"},
    {u"MicInNoiseReduction", 26, "CMicInNoiseReductionHandler"},
    {u"DesktopMicNoiseReduction", 26, "CMicInNoiseReductionHandler"},
    {u"HeadPhoneSetting", 27, "CHeadPhoneSettingHandler"},
    {u"SPDIFOutSetting", 28, "CSPDIFOutSettingHandler"},
    {u"PanelDeviceList", 29, "CPanelDeviceListHandler"},
    {u"PanelJackMenu", 30, "CPanelJackMenuHandler"},
    {u"SystemTray", 31, "CSystemTrayHandler"},
    {u"DialogMessageBox", 32, "CMessageBoxHandler"},
    {u"Dialog_AppSetting", 33, "CAppSettingHandler"},
    {u"Dialog_WelcomeMsg", 34, "CWelcomeMsgHandler"},
    {u"Dialog_ENCPromptMsg", 35, "CENCPromptMsgHandler"},
    {u"PanelStatus", 36, "CPanelStatusHandler"},
    {u"PanelProfile", 37, "CPanelProfileHandler"},
    {u"Dialog_AddProFile", 38, "CProfileAddingDlgHandler"},
    {u"Dialog_DelProFile", 39, "CProfileDeletingDlgHandler"},
    {u"HDMIVol", 40, "CHDMIVolHandler"},
    {u"HeadPhoneVol", 41, "CHeadPhoneVolHandler"},
    {u"LineInVol", 42, "CLineInVolHandler"},
    {u"MicInVol", 43, "CMicrophoneVolHandler"},
    {u"DesktopMicVol", 43, "CMicrophoneVolHandler"},
    {u"SPDIFInVol", 44, "CSPDIFInVolHandler"},
    {u"SPDIFOutVol", 45, "CSPDIFOutVolHandler"},
    {u"SpeakerVol", 46, "CSpeakerVolHandler"},
    {u"SpeakerQuarterVol", 46, "CSpeakerVolHandler"},
    {u"StereoMixVol", 47, "CStereoMixVolHandler"},
    {u"SpeakerHWEQ", 48, "CSpeakerHWEQHandler"},
    {u"SpeakerQuarterHWEQ", 48, "CSpeakerHWEQHandler"},
    {u"HeadPhoneHWEQ", 48, "CSpeakerHWEQHandler"},
    {u"SpeakerLowdrift", 49, "CLowdriftHandler"},
    {u"SpeakerEQ", 50, "CSpeakerEQHandler"},
    {u"SpeakerQuarterEQ", 51, "CSpeakerQuarterEQHandler"},
    {u"HeadPhoneEQ", 52, "CHeadPhoneEQHandler"},
    {u"SPDIFOutEQ", 53, "CSPDIFOutEQHandler"},
    {u"SpeakerKaraoke", 54, "CSpeakerKaraokeHandler"},
    {u"SpeakerQuarterKaraoke", 54, "CSpeakerKaraokeHandler"},
    {u"HeadPhoneUlvoCantrix", 55, "CHeadPhoneKaraokeHandler"},
    {u"SPDIFOutKaraoke", 56, "CSPDIFOutKaraokeHandler"},
    {u"MicInKaraoke", 57, "CMicInKaraokeHandler"},
    {u"MicInUlvoMimicra", 57, "CMicInKaraokeHandler"},
    {u"DesktopMicKaraoke", 57, "CMicInKaraokeHandler"},
    {u"DesktopMicUlvoMimicra", 57, "CMicInKaraokeHandler"},
    {u"MicInBoost", 58, "CMicInBoostHandler"},
    {u"DesktopMicBoost", 58, "CMicInBoostHandler"},
    {u"SpeakerUlvoSurroundSpeakers", 59, "CSpeakerUlvoSurroundSpeakersHandler"},
    {u"SpeakerQuarterUlvoSurroundSpeakers", 59, "CSpeakerUlvoSurroundSpeakersHandler"},
    {u"SpeakerUlvoSurroundHeadPhone", 60, "CSpeakerUlvoSurroundHeadPhoneHandler"},
    {u"SpeakerQuarterUlvoSurroundHeadPhone", 60, "CSpeakerUlvoSurroundHeadPhoneHandler"},
    {u"HeadPhoneUlvoSurroundHeadPhone", 61, "CHeadPhoneUlvoSurroundHeadPhoneHandler"},
    {u"HeadPhoneUlvoSurroundSpeakers", 62, "CHeadPhoneUlvoSurroundSpeakersHandler"},
    {u"DialogInfo", 63, "CInfoHandler"},
    {u"PanelColorPicker", 64, "CColorPickerHandler"},
    {u"MicInBeamForming", 65, "CMicInBeamFormingHandler"},
    {u"SpeakerDolbyPLIIx", 66, "CSpeakerDolbyPLIIxHandler"},
    {u"SpeakerQuarterDolbyPLIIx", 66, "CSpeakerDolbyPLIIxHandler"},
    {u"SpeakerDTSNeoPC", 67, "CSpeakerDTSNeoPCHandler"},
    {u"SpeakerQuarterDTSNeoPC", 67, "CSpeakerDTSNeoPCHandler"},
    {u"DialogInfo_DetailWindow", 68, "CInfoHandler"},
    {u"UlvoSmartVolume", 69, "CUlvoSmartVolHandler"},
    {u"UlvoDynamicBass", 70, "CUlvoDynamicBassHandler"},
    {u"UlvoGlintra", 71, "CUlvoGlintraHandler"},
    {u"UlvoVoiceClarity", 72, "CUlvoVoiceClarityHandler"},
    {u"AGC", 73, "CAGCHandler"},
    {u"SpeakerOrbiqa", 74, "CSpeakerOrbiqaHandler"},
    {u"SpeakerQuarterOrbiqa", 74, "CSpeakerOrbiqaHandler"},
    {u"HeadPhoneOrbiqa", 75, "CHeadPhoneOrbiqaHandler"},
    {u"SpeakerVirtualUlvoSurroundHeadPhone", 76, "CSpeakerVirtualUlvoSurroundHeadPhoneHandler"},
    {u"SpeakerQuarterVirtualUlvoSurroundHeadPhone", 76, "CSpeakerVirtualUlvoSurroundHeadPhoneHandler"},
    {u"SpeakerVirtualDolbyHPVS", 77, "CSpeakerVirtualDolbyHPVSHandler"},
    {u"SpeakerQuarterVirtualDolbyHPVS", 77, "CSpeakerVirtualDolbyHPVSHandler"},
    {u"SpeakerVirtualDolbyHPV2", 78, "CSpeakerVirtualDolbyHPV2Handler"},
    {u"SpeakerQuarterVirtualDolbyHPV2", 78, "CSpeakerVirtualDolbyHPV2Handler"},
    {u"HeadsetDolbyHPVS", 79, "CHeadsetDolbyHPVSHandler"},
    {u"HeadsetDolbyHPV2", 80, "CHeadsetDolbyHPV2Handler"},
    {u"HeadsetDTSSS", 81, "CHeadsetDTSSSHandler"},
    {u"HeadsetEM", 82, "CHeadsetEMHandler"},
    {u"HeadsetEQ", 83, "CHeadsetEQHandler"},
    {u"HeadsetUlvoCantrix", 84, "CHeadsetKaraokeHandler"},
    {u"HeadsetSamplingRate", 85, "CHeadsetSamplingRateHandler"},
    {u"HeadsetSetting", 86, "CHeadsetSettingHandler"},
    {u"HeadsetVirtual", 87, "CHeadsetVirtualHandler"},
    {u"HeadsetVol", 88, "CHeadsetVolHandler"},
    {u"HeadsetUlvoSurround", 89, "CHeadsetUlvoSurroundHandler"},
    {u"HeadsetUlvoSurroundHeadphone", 90, "CHeadPhoneUlvoSurroundHeadPhoneHandler"},
    {u"HeadsetUlvoSurroundSpeakers", 91, "CHeadsetUlvoSurroundSpeakersHandler"},
    {u"HeadsetOrbiqa", 92, "CHeadsetOrbiqaHandler"},
};

// The class a handler the factory made stands for.
std::string ClassOf(IHandler* handler) {
    // Tries one class after another and returns at the first match. A dynamic_cast also succeeds
    // for anything derived from the class asked about, so a derived handler has to be tested
    // before its base. A null handler fails every cast and reaches the last line. The virtualiser
    // branch recognises only the kind of page and builds the answer from the page's own name:
    // "SpeakerDolbyHPVSHandler" becomes "CSpeakerDolbyHPVSHandler". A new handler class needs a
    // line here before its table entry can pass.
    if (dynamic_cast<CMainHandler*>(handler) != nullptr) return "CMainHandler";
    // Row 73 is found by contained text, so "AGC", "MicInAGC" and "SpeakerQuarterAGCPage" all end
    // up at this one class.
    if (dynamic_cast<CAGCHandler*>(handler) != nullptr) return "CAGCHandler";
    if (dynamic_cast<CMessageBoxHandler*>(handler) != nullptr) return "CMessageBoxHandler";
    if (dynamic_cast<CWelcomeMsgHandler*>(handler) != nullptr) return "CWelcomeMsgHandler";
    if (dynamic_cast<CENCPromptMsgHandler*>(handler) != nullptr) return "CENCPromptMsgHandler";
    if (dynamic_cast<CSystemTrayHandler*>(handler) != nullptr) return "CSystemTrayHandler";
    if (dynamic_cast<CPanelStatusHandler*>(handler) != nullptr) return "CPanelStatusHandler";
    // Rows 63 and 68 both make this class, so the answer cannot tell the dialog from its detail
    // window; the row number in the table does that.
    if (dynamic_cast<CInfoHandler*>(handler) != nullptr) return "CInfoHandler";
    // The settings dialog and the lighting page.
    if (dynamic_cast<CAppSettingHandler*>(handler) != nullptr) return "CAppSettingHandler";
    if (dynamic_cast<CColorPickerHandler*>(handler) != nullptr) return "CColorPickerHandler";
    if (dynamic_cast<CPanelProfileHandler*>(handler) != nullptr) return "CPanelProfileHandler";
    if (dynamic_cast<CSpeakerEQHandler*>(handler) != nullptr) return "CSpeakerEQHandler";
    if (dynamic_cast<CSpeakerQuarterEQHandler*>(handler) != nullptr) return "CSpeakerQuarterEQHandler";
    if (dynamic_cast<CHeadPhoneEQHandler*>(handler) != nullptr) return "CHeadPhoneEQHandler";
    if (dynamic_cast<CHeadsetEQHandler*>(handler) != nullptr) return "CHeadsetEQHandler";
    if (dynamic_cast<CSPDIFOutEQHandler*>(handler) != nullptr) return "CSPDIFOutEQHandler";
    if (dynamic_cast<CSpeakerKaraokeHandler*>(handler) != nullptr) return "CSpeakerKaraokeHandler";
    // The page is asked for as "HeadPhoneUlvoCantrix", yet the class keeps the Karaoke name, as
    // the headset's does. The table therefore spells out the class instead of deriving it.
    if (dynamic_cast<CHeadPhoneKaraokeHandler*>(handler) != nullptr) return "CHeadPhoneKaraokeHandler";
    if (dynamic_cast<CSPDIFOutKaraokeHandler*>(handler) != nullptr) return "CSPDIFOutKaraokeHandler";
    if (dynamic_cast<CHeadsetKaraokeHandler*>(handler) != nullptr) return "CHeadsetKaraokeHandler";
    // Four names lead here through row 57: the microphone and the desktop microphone, each as
    // Karaoke and as UlvoMimicra.
    if (dynamic_cast<CMicInKaraokeHandler*>(handler) != nullptr) return "CMicInKaraokeHandler";
    // Shared by the speaker, quarter-speaker and headphone names of row 48, so a match here says
    // nothing about which endpoint was asked for.
    if (dynamic_cast<CSpeakerHWEQHandler*>(handler) != nullptr) return "CSpeakerHWEQHandler";
    if (dynamic_cast<CLowdriftHandler*>(handler) != nullptr) return "CLowdriftHandler";
    if (dynamic_cast<CSpeakerUlvoSurroundHeadPhoneHandler*>(handler) != nullptr)
        return "CSpeakerUlvoSurroundHeadPhoneHandler";
    // Stands for two rows: 61 for the headphone and 90 for "HeadsetUlvoSurroundHeadphone". The
    // headset has no class of its own for this page, unlike its speakers page in row 91.
    if (dynamic_cast<CHeadPhoneUlvoSurroundHeadPhoneHandler*>(handler) != nullptr)
        return "CHeadPhoneUlvoSurroundHeadPhoneHandler";
    if (dynamic_cast<CSpeakerVirtualUlvoSurroundHeadPhoneHandler*>(handler) != nullptr)
        return "CSpeakerVirtualUlvoSurroundHeadPhoneHandler";
    if (dynamic_cast<CHeadsetUlvoSurroundHandler*>(handler) != nullptr) return "CHeadsetUlvoSurroundHandler";
    if (dynamic_cast<CSpeakerOrbiqaHandler*>(handler) != nullptr) return "CSpeakerOrbiqaHandler";
    if (dynamic_cast<CSpeakerUlvoSurroundSpeakersHandler*>(handler) != nullptr)
        return "CSpeakerUlvoSurroundSpeakersHandler";
    if (dynamic_cast<CHeadPhoneUlvoSurroundSpeakersHandler*>(handler) != nullptr)
        return "CHeadPhoneUlvoSurroundSpeakersHandler";
    if (dynamic_cast<CHeadsetUlvoSurroundSpeakersHandler*>(handler) != nullptr)
        return "CHeadsetUlvoSurroundSpeakersHandler";
    if (dynamic_cast<CHeadPhoneOrbiqaHandler*>(handler) != nullptr) return "CHeadPhoneOrbiqaHandler";
    if (dynamic_cast<CHeadsetOrbiqaHandler*>(handler) != nullptr) return "CHeadsetOrbiqaHandler";
    if (dynamic_cast<CSpeakerVirtualHandler*>(handler) != nullptr) return "CSpeakerVirtualHandler";
    // The quarter speaker's page is a class of its own in row 19 and not a second name of row 18,
    // so the two must be told apart here.
    if (dynamic_cast<CSpeakerQuarterVirtualHandler*>(handler) != nullptr) return "CSpeakerQuarterVirtualHandler";
    if (dynamic_cast<CHeadPhoneVirtualHandler*>(handler) != nullptr) return "CHeadPhoneVirtualHandler";
    if (dynamic_cast<CSPDIFOutVirtualHandler*>(handler) != nullptr) return "CSPDIFOutVirtualHandler";
    if (dynamic_cast<CHeadsetVirtualHandler*>(handler) != nullptr) return "CHeadsetVirtualHandler";
    // The volume pages.
    if (dynamic_cast<CHDMIVolHandler*>(handler) != nullptr) return "CHDMIVolHandler";
    if (dynamic_cast<CHeadPhoneVolHandler*>(handler) != nullptr) return "CHeadPhoneVolHandler";
    if (dynamic_cast<CHeadsetVolHandler*>(handler) != nullptr) return "CHeadsetVolHandler";
    if (dynamic_cast<CSPDIFInVolHandler*>(handler) != nullptr) return "CSPDIFInVolHandler";
    if (dynamic_cast<CSPDIFOutVolHandler*>(handler) != nullptr) return "CSPDIFOutVolHandler";
    if (dynamic_cast<CStereoMixVolHandler*>(handler) != nullptr) return "CStereoMixVolHandler";
    if (dynamic_cast<CSpeakerVolHandler*>(handler) != nullptr) return "CSpeakerVolHandler";
    if (dynamic_cast<CLineInVolHandler*>(handler) != nullptr) return "CLineInVolHandler";
    // Both "MicInVol" and "DesktopMicVol" make this class, whose name matches neither of them.
    if (dynamic_cast<CMicrophoneVolHandler*>(handler) != nullptr) return "CMicrophoneVolHandler";
    // The endpoint pages' switches, boost, channel settings and sample rates.
    if (dynamic_cast<CMicInAECHandler*>(handler) != nullptr) return "CMicInAECHandler";
    if (dynamic_cast<CMicInENCHandler*>(handler) != nullptr) return "CMicInENCHandler";
    if (dynamic_cast<CMicInNoiseReductionHandler*>(handler) != nullptr) return "CMicInNoiseReductionHandler";
    if (dynamic_cast<CMicInBeamFormingHandler*>(handler) != nullptr) return "CMicInBeamFormingHandler";
    if (dynamic_cast<CMicInBoostHandler*>(handler) != nullptr) return "CMicInBoostHandler";
    if (dynamic_cast<CSpeakerSettingHandler*>(handler) != nullptr) return "CSpeakerSettingHandler";
    if (dynamic_cast<CHeadsetSettingHandler*>(handler) != nullptr) return "CHeadsetSettingHandler";
    if (dynamic_cast<CHeadPhoneSettingHandler*>(handler) != nullptr) return "CHeadPhoneSettingHandler";
    if (dynamic_cast<CSPDIFOutSettingHandler*>(handler) != nullptr) return "CSPDIFOutSettingHandler";
    if (dynamic_cast<CHDMISamplingRateHandler*>(handler) != nullptr) return "CHDMISamplingRateHandler";
    if (dynamic_cast<CHeadPhoneSamplingRateHandler*>(handler) != nullptr) return "CHeadPhoneSamplingRateHandler";
    if (dynamic_cast<CHeadsetSamplingRateHandler*>(handler) != nullptr) return "CHeadsetSamplingRateHandler";
    if (dynamic_cast<CLineInSamplingRateHandler*>(handler) != nullptr) return "CLineInSamplingRateHandler";
    if (dynamic_cast<CMicInSamplingRateHandler*>(handler) != nullptr) return "CMicInSamplingRateHandler";
    if (dynamic_cast<CSPDIFInSamplingRateHandler*>(handler) != nullptr) return "CSPDIFInSamplingRateHandler";
    if (dynamic_cast<CSPDIFOutSamplingRateHandler*>(handler) != nullptr) return "CSPDIFOutSamplingRateHandler";
    if (dynamic_cast<CSpeakerSamplingRateHandler*>(handler) != nullptr) return "CSpeakerSamplingRateHandler";
    if (dynamic_cast<CStereoMixSamplingRateHandler*>(handler) != nullptr) return "CStereoMixSamplingRateHandler";
    // The virtualiser pages carry their class's name.
    if (dynamic_cast<CDolbyHPVSHandler*>(handler) != nullptr || dynamic_cast<CVirtualDolbyHPVSHandler*>(handler) != nullptr ||
        dynamic_cast<CDolbyHPV2Page*>(handler) != nullptr || dynamic_cast<CDTSSSHandler*>(handler) != nullptr)
        return std::string(1, 'C').append(Narrow(handler->GetName()));
    // The up-mixers, environment effects and enhancers.
    if (dynamic_cast<CSpeakerEMHandler*>(handler) != nullptr) return "CSpeakerEMHandler";
    if (dynamic_cast<CHeadPhoneEMHandler*>(handler) != nullptr) return "CHeadPhoneEMHandler";
    if (dynamic_cast<CSPDIFOutEMHandler*>(handler) != nullptr) return "CSPDIFOutEMHandler";
    if (dynamic_cast<CHeadsetEMHandler*>(handler) != nullptr) return "CHeadsetEMHandler";
    if (dynamic_cast<CSpeakerDolbyPLIIxHandler*>(handler) != nullptr) return "CSpeakerDolbyPLIIxHandler";
    if (dynamic_cast<CSpeakerDTSNeoPCHandler*>(handler) != nullptr) return "CSpeakerDTSNeoPCHandler";
    if (dynamic_cast<CUlvoSmartVolHandler*>(handler) != nullptr) return "CUlvoSmartVolHandler";
    if (dynamic_cast<CUlvoDynamicBassHandler*>(handler) != nullptr) return "CUlvoDynamicBassHandler";
    if (dynamic_cast<CUlvoGlintraHandler*>(handler) != nullptr) return "CUlvoGlintraHandler";
    if (dynamic_cast<CUlvoVoiceClarityHandler*>(handler) != nullptr) return "CUlvoVoiceClarityHandler";
    // The device list and its jack menus.
    if (dynamic_cast<CPanelDeviceListHandler*>(handler) != nullptr) return "CPanelDeviceListHandler";
    if (dynamic_cast<CPanelJackMenuHandler*>(handler) != nullptr) return "CPanelJackMenuHandler";
    // The profile strip and its dialogs.
    if (dynamic_cast<CPanelProfileHandler*>(handler) != nullptr) return "CPanelProfileHandler";
    if (dynamic_cast<CProfileAddingDlgHandler*>(handler) != nullptr) return "CProfileAddingDlgHandler";
    if (dynamic_cast<CProfileDeletingDlgHandler*>(handler) != nullptr) return "CProfileDeletingDlgHandler";
    // Keeps two failures apart. "(none)" means the factory returned null, which the tests of
    // unknown names expect. "(another class)" means a handler was made that no line above
    // recognises; no table expects that text, so such a handler fails its test with a readable
    // message.
    return handler != nullptr ? "(another class)" : "(none)";
}

// Lets a unique_ptr own a handler and end it through Release, the interface's own way of giving a
// handler up, instead of a delete through an IHandler pointer.
struct Released {
    void operator()(IHandler* handler) const {
        // A unique_ptr does not call its deleter for null, so names that find nothing are already
        // covered; the check also lets the deleter be called directly with null.
        if (handler != nullptr) handler->Release();
    }
};
using Made = std::unique_ptr<IHandler, Released>;

class HandlerFactoryTest : public ShellTest {};

// Goes through the table twice over for each name: once through FindHandlerRow, which shows the
// row that was chosen, and once through CreateHandler, which shows what that choice makes. A row
// could name one class and construct another, and only the second step would notice.
TEST_F(HandlerFactoryTest, EveryNameOfEveryRowMakesItsClass) {
    // A set, because several names lead to one row: "SpeakerEM" and "SpeakerQuarterEM" both insert
    // 2 and count once.
    std::set<int> rowsSeen;
    for (const NameRow& named : kNamedRows) {
        // Adds the name to every failure message inside this pass of the loop; without it a
        // failing line would not tell which entry was meant.
        SCOPED_TRACE(Narrow(named.name));
        // The row is read through this pointer right below, so a missing row has to end the test
        // here instead of being recorded and passed over.
        const HandlerRow* row = FindHandlerRow(named.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->row, named.row);
        // This text is only the label the factory keeps beside the row. It is narrowed so that it
        // can be compared with the table's plain string.
        EXPECT_EQ(Narrow(row->className), named.className);
        rowsSeen.insert(row->row);
        // Lives for one pass of the loop, so each handler is released before the next is made and
        // the handlers of this table never pile up.
        Made made(CreateHandler(named.name));
        // Judges the object by its real type, apart from the pages whose class is read from their
        // own name. A null handler would show up here as "(none)".
        EXPECT_EQ(ClassOf(made.get()), named.className);
    }
    // Shows that the table above covers 92 different rows. If the last name of a row were removed
    // from the table, each remaining name would still pass and only this count would drop to 91.
    EXPECT_EQ(rowsSeen.size(), 92u);
}

// Most rows want the whole name, letter for letter. The four rows 69 to 72 and the AGC row 73 are
// satisfied when their text occurs anywhere in the name, so one page class serves the names of
// many endpoints.
TEST_F(HandlerFactoryTest, NamesMatchExactlyExceptTheRowsOfContainedTexts) {
    // The first rows are near misses: a trailing space, another case, a suffix as in "SpeakerEQ2",
    // and a quarter name that has no row although its speaker counterpart does. Then come texts in
    // front, in the middle and at the end of longer names. "SpeakerUlvoGlintraAGC" contains the
    // texts of rows 71 and 73, and 71 is expected because it comes first. The last rows make sure
    // that exact names are not caught by a shorter neighbour, as "SpeakerQuarterEQ" by
    // "SpeakerEQ".
    const struct {
        const char16_t* name;
        const char* className;
    } cases[] = {
        {u"MainWindow ", "(none)"},
        {u"mainwindow", "(none)"},
        {u"headphoneEQ", "(none)"},
        {u"HeadsetUlvoSurroundHeadPhone", "(none)"},  // only the lower-case p has a row
        {u"SpeakerQuarterSamplingRate", "(none)"},
        {u"", "(none)"},
        {u"SpeakerEQ2", "(none)"},
        {u"MicInAGC", "CAGCHandler"},
        {u"AGC", "CAGCHandler"},
        {u"SpeakerQuarterAGCPage", "CAGCHandler"},
        {u"HeadPhoneUlvoSmartVolume", "CUlvoSmartVolHandler"},
        {u"Foo_UlvoDynamicBass_Bar", "CUlvoDynamicBassHandler"},
        {u"SpeakerUlvoGlintraAGC", "CUlvoGlintraHandler"},  // the earlier row wins
        {u"HeadsetUlvoVoiceClarity", "CUlvoVoiceClarityHandler"},
        {u"SpeakerQuarterEQ", "CSpeakerQuarterEQHandler"},
        {u"SpeakerQuarterKaraoke", "CSpeakerKaraokeHandler"},
        {u"HeadPhoneHWEQ", "CSpeakerHWEQHandler"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(Narrow(row.name));
        // For a name without a row this holds null, which ClassOf turns into "(none)". Found and
        // unfound names can therefore share one comparison.
        Made made(CreateHandler(row.name));
        EXPECT_EQ(ClassOf(made.get()), row.className);
    }
}

// The factory must not hand out a shared instance: each caller releases what it got, and with a
// shared one the first release would leave the others with a dead handler.
TEST_F(HandlerFactoryTest, EachCallMakesANewHandlerThatNamesItself) {
    Made first(CreateHandler(u"PanelStatus"));
    Made second(CreateHandler(u"PanelStatus"));
    Made profile(CreateHandler(u"PanelProfile"));
    Made list(CreateHandler(u"PanelDeviceList"));
    // Has to stop the test, because the name is read through this pointer below.
    ASSERT_NE(first, nullptr);
    // Both handlers are still held at this moment, so the second cannot have been given the memory
    // of a released first one. Different addresses therefore mean two objects.
    EXPECT_NE(first.get(), second.get());
    // The name the class gives itself, so searches by part of a handler
    // name find the page.
    EXPECT_EQ(first->GetName(), u"PanelStatusHandler");
    // No suffix here, nor on the main window below, so "Handler" at the end cannot be relied on
    // when comparing whole names.
    EXPECT_EQ(profile->GetName(), u"PanelProfile");
    EXPECT_EQ(list->GetName(), u"PanelDeviceListHandler");
    Made main(CreateHandler(u"MainWindow"));
    EXPECT_EQ(main->GetName(), u"MainWindow");
    Made agc(CreateHandler(u"MicInAGC"));
    // The endpoint is lost: asked for as "MicInAGC", the page calls itself "AGCHandler". A search
    // for "AGC" finds it, a search for "MicIn" does not.
    EXPECT_EQ(agc->GetName(), u"AGCHandler");
}

}  // namespace
}  // namespace shell_test
