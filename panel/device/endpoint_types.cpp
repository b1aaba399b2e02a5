/*
 * Translates endpoint type codes to names and back, and sorts codes into render and capture. The
 * three name lookups walk one shared table from the top, but only the prefix lookup depends on the
 * order of its rows.
 */
#include "panel/device/endpoint_types.h"

namespace {

struct TypeName {
    LONG type;
    std::u16string_view name;
};

// In the order prefixes are tested: a name that begins another comes after it.
constexpr TypeName kPrefixOrder[] = {
    {12, u"SpeakerQuarter"}, {1, u"Speaker"},     {7, u"HeadPhone"},   {13, u"Headset"},
    {4, u"SPDIFOut"},        {2, u"MicIn"},       {10, u"DesktopMic"}, {3, u"LineIn"},
    {11, u"SPDIFInRCA"},     {104, u"SPDIFIn"},   {8, u"StereoMix"},   {9, u"HDMI"},
};

// The two lists share no code, and 5, 6 and 14 are in neither, so both direction tests can be
// false for one type.
constexpr LONG kRenderTypes[] = {1, 4, 7, 9, 12, 13};
constexpr LONG kCaptureTypes[] = {2, 3, 8, 10, 11, 104};

template <size_t N>
bool Contains(const LONG (&types)[N], LONG type) {
    for (LONG each : types)
        if (each == type) return true;
    return false;
}

}  // namespace

std::u16string_view EndpointTypeNameOf(LONG type) {
    for (const TypeName& row : kPrefixOrder)
        if (row.type == type) return row.name;
    return u"Unknown";
}

// "LEDLight" is matched here and kept out of the table, so neither the prefix lookup nor the
// code-to-name lookup can produce it.
LONG EndpointTypeOfName(std::u16string_view name) {
    if (name == u"LEDLight") return kEndpointLedLight;
    for (const TypeName& row : kPrefixOrder)
        if (row.name == name) return row.type;
    return -1;
}

// "SPDIFInRCAVol" begins with two of the names; the RCA row stands first, so the answer is 11 and
// not 104.
LONG EndpointTypeOfNamePrefix(std::u16string_view text) {
    for (const TypeName& row : kPrefixOrder)
        if (text.starts_with(row.name)) return row.type;
    return -1;
}

bool IsRenderEndpointType(LONG type) { return Contains(kRenderTypes, type); }
bool IsCaptureEndpointType(LONG type) { return Contains(kCaptureTypes, type); }
