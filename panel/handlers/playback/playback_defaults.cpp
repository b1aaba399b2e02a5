#include "panel/handlers/playback/playback_defaults.h"

#include "panel/device/feature_defaults.h"
#include "panel/handlers/playback/headphone_virtualiser_handler.h"
#include "panel/handlers/playback/surround_sensation_handler.h"
#include "panel/handlers/playback/eq_handler.h"
#include "panel/handlers/playback/karaoke_handler.h"
#include "panel/handlers/playback/lowdrift_handler.h"
#include "panel/handlers/playback/mic_karaoke_handler.h"
#include "panel/handlers/playback/ulvo_surround_handler.h"
#include "panel/handlers/playback/ulvo_surround_speakers_handler.h"
#include "panel/handlers/playback/virtual_handler.h"

void RegisterPlaybackHandlerDefaults() {
    RegisterEndpointDefaults(u"EQ", &CEQHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"Karaoke", &CKaraokeHandler::InitEndpointDefaults);
    RegisterMicKaraokeDefaults(&CMicInKaraokeHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"Lowdrift", &CLowdriftHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"UlvoSurroundHeadPhone", &CUlvoSurroundHeadPhoneHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"UlvoSurroundSpeakers", &CUlvoSurroundSpeakersHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"Virtual", &CVirtualHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"DolbyHPVS", &CDolbyHPVSHandler::InitEndpointDefaults);
    RegisterEndpointDefaults(u"DTSSS", &CDTSSSHandler::InitEndpointDefaults);
}
