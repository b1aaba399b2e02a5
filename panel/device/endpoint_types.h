#pragma once
// Endpoint type codes and names, shared by the whole panel: every page and
// handler name begins with a type name ("SpeakerEQ", "MicInAEC").
#include <string>
#include <string_view>

#include "platform/base/windows_types.h"

enum EndpointType : LONG {
    kEndpointSpeaker = 1,
    kEndpointMicIn = 2,
    kEndpointLineIn = 3,
    kEndpointSpdifOut = 4,
    kEndpointAuxIn = 5,
    kEndpointCdPlayer = 6,  // the kind table only
    kEndpointHeadPhone = 7,
    kEndpointStereoMix = 8,
    kEndpointHdmi = 9,
    kEndpointDesktopMic = 10,
    kEndpointSpdifInRca = 11,
    kEndpointSpeakerQuarter = 12,
    kEndpointHeadset = 13,
    kEndpointLedLight = 14,  // a page name, never an endpoint
    kEndpointSpdifIn = 104,
};

// The type name, or "Unknown" (5, 6 and 14 included).
std::u16string_view EndpointTypeNameOf(LONG type);
// Exact, case-sensitive; "LEDLight" gives 14; -1 for anything else.
LONG EndpointTypeOfName(std::u16string_view name);
// The first type name the text begins with ("SpeakerQuarter" before
// "Speaker", "SPDIFInRCA" before "SPDIFIn"); -1 when none.
LONG EndpointTypeOfNamePrefix(std::u16string_view text);

bool IsRenderEndpointType(LONG type);   // 1, 4, 7, 9, 12, 13
bool IsCaptureEndpointType(LONG type);  // 2, 3, 8, 10, 11, 104

// One entry of the endpoint kind table of the profile documents.
struct EndpointKind {
    LONG type;
    std::u16string_view name;
    std::u16string_view dataFlow;  // "Out" or "In"
};
inline constexpr EndpointKind kEndpointKindTable[] = {
    {12, u"SpeakersQuarter", u"Out"}, {1, u"Speakers", u"Out"},  {4, u"SPDIF", u"Out"},
    {2, u"Mic", u"In"},               {10, u"DesktopMic", u"In"}, {3, u"Line", u"In"},
    {104, u"SPDIF", u"In"},           {7, u"Headphone", u"Out"}, {13, u"Headset", u"Out"},
    {8, u"StereoMix", u"In"},         {5, u"Aux", u"Out"},        {6, u"CDPlayer", u"Out"},
    {9, u"HDMI", u"Out"},
};
