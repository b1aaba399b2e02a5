#pragma once
// Registers the playback families' defaults functions with the device layer
// (called once at start-up, before the first InitEndpointFeatureDefaults).
void RegisterPlaybackHandlerDefaults();
