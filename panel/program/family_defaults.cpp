/*
 * Runs the endpoint family's default registration first, then the playback family's.
 */
#include "panel/program/family_defaults.h"

#include "panel/handlers/endpoint/endpoint_defaults.h"
#include "panel/handlers/playback/playback_defaults.h"

void RegisterFamilyDefaults() {
    RegisterEndpointHandlerDefaults();
    RegisterPlaybackHandlerDefaults();
}
