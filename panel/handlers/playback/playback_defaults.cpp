/*
 * Links each playback feature's name to the static function that sets that feature's defaults for
 * an endpoint. Only function pointers are handed over, so this code itself writes no default.
 */
#include "panel/handlers/playback/playback_defaults.h"

#include "panel/device/feature_defaults.h"
#include "panel/handlers/playback/headphone_virtualiser_handler.h"
#include "panel/handlers/playback/surround_sensation_handler.h"
#include "panel/handlers/playback/em_handler.h"
#include "panel/handlers/playback/enhancer_handler.h"
#include "panel/handlers/playback/eq_handler.h"
#include "panel/handlers/playback/karaoke_handler.h"
#include "panel/handlers/playback/lowdrift_handler.h"
#include "panel/handlers/playback/mic_karaoke_handler.h"
#include "panel/handlers/playback/ulvo_surround_handler.h"
#include "panel/handlers/playback/ulvo_surround_speakers_handler.h"
#include "panel/handlers/playback/virtual_handler.h"
#include "panel/handlers/playback/upmixer_handler.h"

// A playback handler with defaults needs its header included above and a registration here;
// CSpeakerHWEQHandler has no defaults and therefore none. Each feature name is registered once.
void RegisterPlaybackHandlerDefaults() {
    RegisterEndpointDefaults(u"EQ", &CEQHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"Karaoke", &CKaraokeHandler::InitEndpointDefaults);
    // The microphone page has its own registration call because its function takes three values,
    // the endpoint type and the echo and voice feature values, where CLowdriftHandler's takes the
    // endpoint type alone. No feature name is passed, as the one function covers two features.
    RegisterMicKaraokeDefaults(&CMicInKaraokeHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"Lowdrift", &CLowdriftHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"UlvoSurroundHeadPhone", &CUlvoSurroundHeadPhoneHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"UlvoSurroundSpeakers", &CUlvoSurroundSpeakersHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"Virtual", &CVirtualHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"DolbyHPVS", &CDolbyHPVSHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"DTSSS", &CDTSSSHandler::InitEndpointDefaults);
    // The up-mixers, environment effects and enhancers.
    RegisterEndpointDefaults(u"EM", &CEMHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"DTSNeoPC", &CSpeakerDTSNeoPCHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"DolbyPLIIx", &CSpeakerDolbyPLIIxHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"UlvoSmartVolume", &CUlvoSmartVolHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"UlvoDynamicBass", &CUlvoDynamicBassHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"UlvoGlintra", &CUlvoGlintraHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"UlvoVoiceClarity", &CUlvoVoiceClarityHandler::InitEndpointDefaults);
}
