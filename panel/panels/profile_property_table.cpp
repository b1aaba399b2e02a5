/*
 * Holds the fixed list of profile properties and answers lookups on it by name, and converts
 * between endpoint types and the single bits that stand for them in a row's EndpointMask. The list
 * is built once from constants and is not changed afterwards, so the lookups share no mutable
 * state and need no order of calls. A caller goes from an endpoint type to its bit with
 * EndpointTypeToMask, tests that bit against a row's mask, and gets from a bit back to a type with
 * EndpointMaskToType.
 */
#include "panel/panels/profile_property_table.h"

namespace {

// Columns: Name, EndpointMask, Category, SwitchName, ValueType, Flags. A
// name may occur once per page that has it; lookups by name see the first.
constexpr std::array<ProfilePropertyRecord, kProfileTableSize> MakeProfilePropertyTable() {
    // A row's position is the index FindTableProperty returns, so inserting a row shifts the index
    // of every later one. Every non-empty SwitchName names a row that stands earlier in the same
    // Category: EQ_Slider1 (23) names Enable_EQ_GFX (22). When a name is repeated for several
    // pages, each page therefore brings its own switch row, as Enable_TOVREN_HPSPK_LFX does at 66
    // and 71. EndpointMask is a sum of endpoint bits: 0x607 is 1024 + 512 + 4 + 2 + 1. The names
    // starting with two underscores are the only rows with Flags 0.
    constexpr ProfilePropertyRecord kRows[] = {
    {u"MuteControl", 0x6FF, u"Vol", u"", 0, 2},  // 0
    {u"AAMuteControl", 0x0B0, u"Vol", u"", 0, 2},  // 1
    {u"VolumeControl", 0x6FF, u"Vol", u"", 2, 2},  // 2
    {u"AAVolumeControl", 0x0B0, u"Vol", u"", 2, 2},  // 3
    {u"__FrontBalance", 0x201, u"Vol", u"", 0, 0},  // 4
    {u"__RearBalance", 0x201, u"Vol", u"", 0, 0},  // 5
    {u"__CWBalance", 0x201, u"Vol", u"", 0, 0},  // 6
    {u"__SideBalance", 0x201, u"Vol", u"", 0, 0},  // 7
    {u"__Balance", 0x4FE, u"Vol", u"", 0, 0},  // 8
    {u"__AABalance", 0x0B0, u"Vol", u"", 0, 0},  // 9
    {u"DevChannelNumControl", 0x603, u"Setting", u"", 5, 6},  // 10
    {u"Enable_SwapSrBk_LFX", 0x201, u"Setting", u"", 0, 6},  // 11
    {u"Enable_SwapLfeCn_LFX", 0x201, u"Setting", u"", 0, 6},  // 12
    {u"Enable_SMART_VOLUME_GFX", 0x607, u"Vol", u"", 0, 7},  // 13
    {u"DeviceSpecificControl", 0x200, u"Vol", u"", 0, 6},  // 14
    {u"EXControl", 0x603, u"Vol", u"", 0, 7},  // 15
    {u"HWEQBassControl", 0x603, u"HWEQ", u"", 2, 7},  // 16
    {u"HWEQTrebleControl", 0x603, u"HWEQ", u"", 2, 7},  // 17
    {u"DevSampleRateControl", 0x6FF, u"SamplingRate", u"", 0, 6},  // 18
    {u"DevBitDepthControl", 0x6FF, u"SamplingRate", u"", 5, 6},  // 19
    {u"DTSInteractiveControl", 0x004, u"SamplingRate", u"", 0, 6},  // 20
    {u"DolbyDigitalLiveControl", 0x004, u"SamplingRate", u"", 0, 6},  // 21
    {u"Enable_EQ_GFX", 0x607, u"EQ", u"", 0, 7},  // 22
    {u"EQ_Slider1", 0x607, u"EQ", u"Enable_EQ_GFX", 0, 6},  // 23
    {u"EQ_Slider2", 0x607, u"EQ", u"Enable_EQ_GFX", 0, 6},  // 24
    {u"EQ_Slider3", 0x607, u"EQ", u"Enable_EQ_GFX", 0, 6},  // 25
    {u"EQ_Slider4", 0x607, u"EQ", u"Enable_EQ_GFX", 0, 6},  // 26
    {u"EQ_Slider5", 0x607, u"EQ", u"Enable_EQ_GFX", 0, 6},  // 27
    {u"EQ_Slider6", 0x607, u"EQ", u"Enable_EQ_GFX", 0, 6},  // 28
    {u"EQ_Slider7", 0x607, u"EQ", u"Enable_EQ_GFX", 0, 6},  // 29
    {u"EQ_Slider8", 0x607, u"EQ", u"Enable_EQ_GFX", 0, 6},  // 30
    {u"EQ_Slider9", 0x607, u"EQ", u"Enable_EQ_GFX", 0, 6},  // 31
    {u"EQ_Slider10", 0x607, u"EQ", u"Enable_EQ_GFX", 0, 6},  // 32
    {u"Enable_RFX_GFX", 0x607, u"EM", u"", 0, 7},  // 33
    {u"RFX_ENVIRONMENT", 0x607, u"EM", u"Enable_RFX_GFX", 0, 6},  // 34
    {u"RFX_ROOMSIZE", 0x607, u"EM", u"Enable_RFX_GFX", 0, 6},  // 35
    {u"Enable_SS_LFX", 0x607, u"Virtual", u"", 0, 7},  // 36
    {u"SS_LF_ANGLE", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 37
    {u"SS_RF_ANGLE", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 38
    {u"SS_LB_ANGLE", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 39
    {u"SS_RB_ANGLE", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 40
    {u"SS_LS_ANGLE", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 41
    {u"SS_RS_ANGLE", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 42
    {u"SS_C_ANGLE", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 43
    {u"SS_LFE_ANGLE", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 44
    {u"SS_LF_DIST", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 45
    {u"SS_RF_DIST", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 46
    {u"SS_LB_DIST", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 47
    {u"SS_RB_DIST", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 48
    {u"SS_LS_DIST", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 49
    {u"SS_RS_DIST", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 50
    {u"SS_C_DIST", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 51
    {u"SS_LFE_DIST", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 6},  // 52
    {u"Enable_Channel_COPY_LFX", 0x607, u"Virtual", u"Enable_SS_LFX", 0, 7},  // 53
    {u"__WiseArround", 0x607, u"Virtual", u"", 0, 0},  // 54
    {u"__CounterClockwise", 0x607, u"Virtual", u"", 0, 0},  // 55
    {u"__Clockwise", 0x607, u"Virtual", u"", 0, 0},  // 56
    {u"__Manual", 0x607, u"Virtual", u"", 0, 0},  // 57
    {u"Enable_BM_GFX", 0x201, u"Lowdrift", u"", 0, 7},  // 58
    {u"BM_Slider_Frequency", 0x201, u"Lowdrift", u"Enable_BM_GFX", 0, 6},  // 59
    {u"BM_Slider_BassLevel", 0x201, u"Lowdrift", u"Enable_BM_GFX", 0, 6},  // 60
    {u"BM_LargeSpeaker", 0x201, u"Lowdrift", u"Enable_BM_GFX", 0, 6},  // 61
    {u"Enable_KEYSHIFT_GFX", 0x607, u"PitchShifter", u"", 0, 7},  // 62
    {u"KEYSHIFT_LEVEL", 0x607, u"PitchShifter", u"Enable_KEYSHIFT_GFX", 0, 6},  // 63
    {u"Enable_VOCALCANCEL_GFX", 0x607, u"VocalFading", u"", 0, 7},  // 64
    {u"VOCALCANCEL_LEVEL", 0x607, u"VocalFading", u"Enable_VOCALCANCEL_GFX", 0, 6},  // 65
    {u"Enable_TOVREN_HPSPK_LFX", 0x603, u"UlvoSurroundHeadPhone", u"", 0, 7},  // 66
    {u"TOVREN_HPSPK_USEHP", 0x603, u"UlvoSurroundHeadPhone", u"Enable_TOVREN_HPSPK_LFX", 0, 6},  // 67
    {u"TOVREN_HPSPK_ROOMSIZE", 0x603, u"UlvoSurroundHeadPhone", u"Enable_TOVREN_HPSPK_LFX", 0, 6},  // 68
    {u"Enable_Channel_COPY_LFX", 0x607, u"UlvoSurroundHeadPhone", u"Enable_TOVREN_HPSPK_LFX", 0, 6},  // 69
    {u"TOVREN_HPSPK_MODE", 0x603, u"UlvoSurroundHeadPhone", u"Enable_TOVREN_HPSPK_LFX", 0, 6},  // 70
    {u"Enable_TOVREN_HPSPK_LFX", 0x603, u"UlvoSurroundSpeakers", u"", 0, 7},  // 71
    {u"TOVREN_HPSPK_USEHP", 0x603, u"UlvoSurroundSpeakers", u"Enable_TOVREN_HPSPK_LFX", 0, 6},  // 72
    {u"TOVREN_HPSPK_SFX", 0x603, u"UlvoSurroundSpeakers", u"Enable_TOVREN_HPSPK_LFX", 0, 6},  // 73
    {u"TOVREN_HPSPK_SPKANGLE", 0x603, u"UlvoSurroundSpeakers", u"Enable_TOVREN_HPSPK_LFX", 0, 6},  // 74
    {u"Enable_Channel_COPY_LFX", 0x607, u"UlvoSurroundSpeakers", u"Enable_TOVREN_HPSPK_LFX", 0, 6},  // 75
    {u"Enable_SURRSENS_LFX", 0x603, u"DTSSS", u"", 0, 7},  // 76
    {u"Enable_SURRSENS_USEHP", 0x603, u"DTSSS", u"Enable_SURRSENS_LFX", 0, 6},  // 77
    {u"SURRSENS_CONTENTTYPE", 0x603, u"DTSSS", u"Enable_SURRSENS_LFX", 0, 6},  // 78
    {u"SURRSENS_EXPFACTOR", 0x603, u"DTSSS", u"Enable_SURRSENS_LFX", 0, 6},  // 79
    {u"SURRSENS_SPEAKERANGLE", 0x603, u"DTSSS", u"Enable_SURRSENS_LFX", 0, 6},  // 80
    {u"SURRSENS_MIXLFE", 0x603, u"DTSSS", u"Enable_SURRSENS_LFX", 0, 6},  // 81
    {u"ENABLE_SURRSENS_DIALOGCLARITY", 0x603, u"DTSSS", u"Enable_SURRSENS_LFX", 0, 6},  // 82
    {u"SURRSENS_DIALOGCLARITY_GAIN", 0x603, u"DTSSS", u"Enable_SURRSENS_LFX", 0, 6},  // 83
    {u"Enable_NEOPC_LFX", 0x201, u"DTSNeoPC", u"", 0, 7},  // 84
    {u"NEOPC_MODE", 0x201, u"DTSNeoPC", u"Enable_NEOPC_LFX", 0, 6},  // 85
    {u"NEOPC_SLIDER_DIMENSION", 0x201, u"DTSNeoPC", u"Enable_NEOPC_LFX", 0, 6},  // 86
    {u"NEOPC_SLIDER_CENTERGAIN", 0x201, u"DTSNeoPC", u"Enable_NEOPC_LFX", 0, 6},  // 87
    {u"Enable_DHDVS_LFX", 0x603, u"DolbyHPVS", u"", 0, 7},  // 88
    {u"DHDVS_USEDH", 0x603, u"DolbyHPVS", u"Enable_DHDVS_LFX", 0, 6},  // 89
    {u"DH_Mode", 0x603, u"DolbyHPVS", u"Enable_DHDVS_LFX", 0, 6},  // 90
    {u"DVS_Mode", 0x603, u"DolbyHPVS", u"Enable_DHDVS_LFX", 0, 6},  // 91
    {u"Enable_DHV2_LFX", 0x603, u"DolbyHPV2", u"", 0, 7},  // 92
    {u"Enable_PLIIX_LFX", 0x201, u"DolbyPLIIx", u"", 0, 7},  // 93
    {u"PLIIX_MODE", 0x201, u"DolbyPLIIx", u"Enable_PLIIX_LFX", 0, 6},  // 94
    {u"PLIIX_SLIDER_DIMENSION", 0x201, u"DolbyPLIIx", u"Enable_PLIIX_LFX", 0, 6},  // 95
    {u"PLIIX_SLIDER_CENTERWIDTH", 0x201, u"DolbyPLIIx", u"Enable_PLIIX_LFX", 0, 6},  // 96
    {u"PLIIX_PANORAMA", 0x201, u"DolbyPLIIx", u"Enable_PLIIX_LFX", 0, 6},  // 97
    {u"Enable_ADAPTIVEVOLUME_GFX", 0x607, u"UlvoSmartVolume", u"", 0, 7},  // 98
    {u"ADAPTIVEVOLUME_LEVEL", 0x607, u"UlvoSmartVolume", u"Enable_ADAPTIVEVOLUME_GFX", 0, 6},  // 99
    {u"ADAPTIVEVOLUME_MODE", 0x607, u"UlvoSmartVolume", u"Enable_ADAPTIVEVOLUME_GFX", 0, 6},  // 100
    {u"Enable_VIRTUALBASS_LFX", 0x607, u"UlvoDynamicBass", u"", 0, 7},  // 101
    {u"VIRTUALBASS_Mode", 0x607, u"UlvoDynamicBass", u"Enable_VIRTUALBASS_LFX", 0, 6},  // 102
    {u"VIRTUALBASS_Level", 0x607, u"UlvoDynamicBass", u"Enable_VIRTUALBASS_LFX", 0, 6},  // 103
    {u"VIRTUALBASS_CutOffFrequency", 0x607, u"UlvoDynamicBass", u"Enable_VIRTUALBASS_LFX", 0, 6},  // 104
    {u"Enable_GLINTRA_LFX", 0x607, u"UlvoGlintra", u"", 0, 7},  // 105
    {u"GLINTRA_LEVEL", 0x607, u"UlvoGlintra", u"Enable_GLINTRA_LFX", 0, 6},  // 106
    {u"Enable_VOICECLARITY_LFX", 0x607, u"UlvoVoiceClarity", u"", 0, 7},  // 107
    {u"VOICECLARITY_LEVEL", 0x607, u"UlvoVoiceClarity", u"Enable_VOICECLARITY_LFX", 0, 6},  // 108
    {u"VOICECLARITY_NOISESUPP_LEVEL", 0x607, u"UlvoVoiceClarity", u"Enable_VOICECLARITY_LFX", 0, 6},  // 109
    {u"AGCControl", 0x6FF, u"Vol", u"", 0, 7},  // 110
    {u"EnableVirtualSurroundEffect", 0x201, u"VirtualUlvoSurroundHeadPhone", u"", 0, 7},  // 111
    {u"VirtualSurroundMode", 0x201, u"VirtualUlvoSurroundHeadPhone", u"EnableVirtualSurroundEffect", 0, 6},  // 112
    {u"VirtualSurroundRoomSize", 0x201, u"VirtualUlvoSurroundHeadPhone", u"EnableVirtualSurroundEffect", 0, 6},  // 113
    {u"EnableVirtualSurroundEffect", 0x201, u"VirtualDolbyHPVS", u"", 0, 7},  // 114
    {u"VirtualSurroundRoomSize", 0x201, u"VirtualDolbyHPVS", u"EnableVirtualSurroundEffect", 0, 6},  // 115
    {u"EnableVirtualSurroundEffect", 0x201, u"VirtualDolbyHPV2", u"", 0, 7},  // 116
    {u"Enable_Channel_COPY_LFX", 0x201, u"Orbiqa", u"", 0, 7},  // 117
    };
    // Adding or removing a row stops the build until kProfileTableRows is changed with it; the
    // rows run from 0 to 117, so it is 118 here.
    static_assert(std::size(kRows) == kProfileTableRows);
    // The braces value-initialize every slot, so if the table is larger than the row list, the
    // slots after the last row hold defaults and not indeterminate values.
    std::array<ProfilePropertyRecord, kProfileTableSize> table{};
    for (std::size_t index = 0; index < std::size(kRows); ++index) table[index] = kRows[index];
    return table;
}

// One row of either conversion list. Two lists are needed because the relation is not one to one:
// types 7 and 13 both lead to bit 1024, which leads back to 13 only. Within each list the searched
// value occurs once, so the order of its rows does not matter.
struct EndpointMaskPair {
    LONG type;
    LONG bit;
};
// Type to bit: HeadPhone maps to the Headset bit, so both share one.
constexpr EndpointMaskPair kProfileTypeToMaskRows[] = {
    {2, 16}, {3, 32}, {4, 4}, {7, 1024}, {8, 64}, {10, 128}, {11, 256}, {12, 512}, {13, 1024}, {104, 8},
};
// Bit to type: 2 is HeadPhone, 1024 Headset; 256 has no type of its own.
constexpr EndpointMaskPair kProfileMaskToTypeRows[] = {
    {7, 2}, {4, 4}, {104, 8}, {2, 16}, {3, 32}, {8, 64}, {10, 128}, {12, 512}, {13, 1024},
};

}  // namespace

// The initializer is a constant expression, so the table is filled before any dynamic
// initialization runs, and constructors of other global objects can already read it.
const std::array<ProfilePropertyRecord, kProfileTableSize> kProfilePropertyTable = MakeProfilePropertyTable();

// Linear search by exact, case-sensitive name that stops at the first hit.
// "EnableVirtualSurroundEffect" stands at 111, 114 and 116 but is answered with 111, so the mask,
// Category and SwitchName reached through this index are those of the first page. Code that needs
// another page's row has to compare Category as well.
int FindTableProperty(std::u16string_view name) {
    for (std::size_t index = 0; index < kProfilePropertyTable.size(); ++index) {
        if (name == kProfilePropertyTable[index].name) return static_cast<int>(index);
    }
    return -1;
}

// The first row is enough here because every repeated name has value type 0 in all its rows; a
// repeat with a different type would be hidden by the first. An unknown name also gives 0, so the
// answer does not tell whether the name is listed; FindTableProperty does. VolumeControl gives 2
// and DevBitDepthControl 5.
LONG ProfileValueTypeOf(std::u16string_view name) {
    const int index = FindTableProperty(name);
    // The sign is tested before the cast, since -1 as a size_t would index far outside the table.
    return index < 0 ? 0 : kProfilePropertyTable[static_cast<std::size_t>(index)].valueType;
}

// Type 4 gives bit 4, which is in 0x607 but not in 0x603, so a property with the latter mask does
// not cover that endpoint. Type 11 gives 256, a bit that no row's mask contains, so no property
// matches it.
LONG EndpointTypeToMask(LONG endpointType) {
    for (const EndpointMaskPair& row : kProfileTypeToMaskRows) {
        if (row.type == endpointType) return row.bit;
    }
    // Every type without a row ends here, including -1, the value that stands for no default
    // endpoint; a caller has to rule that out first, or it is treated as a speaker.
    return kProfileMaskSpeaker;
}

// Takes exactly one bit, because rows are compared for equality: 16 gives 2, but a combined mask
// such as 0x607 matches no row and gives 1. A whole mask has to be split and passed bit by bit. A
// round trip need not return the starting type: 7 becomes 1024 and comes back as 13, and 11
// becomes 256 and comes back as 1.
LONG EndpointMaskToType(LONG bit) {
    for (const EndpointMaskPair& row : kProfileMaskToTypeRows) {
        if (row.bit == bit) return row.type;
    }
    // Shared by bit 1, bit 256, zero and every combined mask, so a result of 1 does not prove that
    // bit 1 was passed.
    return 1;
}
