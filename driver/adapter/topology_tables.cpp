/*
 * Static data and lookups from which a topology or wave filter description can be built. Property
 * items are grouped by node kind, Automation wraps each group in a port class automation table,
 * and the node rows tie such a table to a KS node type and name. TopologyPinRowOf indexes its
 * table by endpoint type, while TopologyNodeRowOf searches by kind, so row order matters in the
 * first and not in the second. Callers receive pointers into constant tables with static lifetime,
 * so there is nothing to free and no call order to keep.
 */
#include "driver/adapter/topology_tables.h"

#include <iterator>

#include "driver/adapter/node_interfaces.h"
#include "driver/adapter/private_property_sets.h"
#include "driver/adapter/topology_properties.h"
#include "platform/kernel/system_version.h"

namespace {

// The text is parsed into a GUID in a constant expression, so these names cost no run-time work.
// The macro is undefined after the list to keep it out of the rest of the code.
#define ORV_TOPO_GUID(name, text) constexpr GUID name = base::GuidFromText(text)
ORV_TOPO_GUID(kCategoryCd, "{DFF220E3-F70F-11D0-B917-00A0C9223196}");
ORV_TOPO_GUID(kCategoryVideo, "{DFF220EA-F70F-11D0-B917-00A0C9223196}");
ORV_TOPO_GUID(kCategoryFrontMic, "{DFF21BE2-F70F-11D0-B917-00A0C9223196}");
ORV_TOPO_GUID(kCategoryTelephone, "{DFF21EE2-F70F-11D0-B917-00A0C9223196}");
ORV_TOPO_GUID(kCategoryHandset, "{DFF21DE1-F70F-11D0-B917-00A0C9223196}");
ORV_TOPO_GUID(kCategorySpeakerphone, "{DFF21DE3-F70F-11D0-B917-00A0C9223196}");
ORV_TOPO_GUID(kCategoryStereoMixLegacy, "{00DFF077-96E3-11D2-AC4C-00C04F8EFB68}");
ORV_TOPO_GUID(kNameSpdifOut, "{12C15946-BA58-42C1-9F11-8341E2198622}");
ORV_TOPO_GUID(kNameSpdifIn, "{017D895C-7AE7-4F4D-B78C-CD1FFC0CE776}");
ORV_TOPO_GUID(kNameHdmi, "{387BFC03-E7EF-4901-86E0-35B7C32B00EF}");
ORV_TOPO_GUID(kNameDisplayPort, "{21FBB329-1A4A-48DA-A076-2318A3C59B26}");
ORV_TOPO_GUID(kNameAux, "{5F4BB488-A646-408A-9265-8647F9C374D4}");
ORV_TOPO_GUID(kNameStereoMix, "{8C5716E6-C984-492E-A2FB-1385F2D0F3C9}");
#undef ORV_TOPO_GUID

// Rows 8 and 16 are the pre-Vista forms; the Vista forms follow the table.
const TopologyPinRow kPinRows[] = {
    /* 0 Stream */ {.category = &KSCATEGORY_AUDIO},
    /* 1 SPK */ {.category = &KSNODETYPE_SPEAKER},
    /* 2 HP */ {.category = &KSNODETYPE_HEADPHONES, .outputNameValue = u"HeadPhoneOutName"},
    /* 3 SPDIF */
    {.category = &KSNODETYPE_SPDIF_INTERFACE, .name = &kNameSpdifOut, .outputNameValue = u"SpdifOutName",
     .inputNameValue = u"SpdifInName", .inputDefault = &kNameSpdifIn},
    /* 4 HDMI */ {.category = &KSNODETYPE_HDMI_INTERFACE, .name = &kNameHdmi},
    /* 5 DisplayPort */ {.category = &KSNODETYPE_DISPLAYPORT_INTERFACE, .name = &kNameDisplayPort},
    /* 6 Line */ {.category = &KSNODETYPE_LINE_CONNECTOR, .inputNameValue = u"LineInName"},
    /* 7 Mic */ {.category = &KSNODETYPE_MICROPHONE, .inputNameValue = u"MicroPhoneInName"},
    /* 8 Aux */ {.category = &KSNODETYPE_ANALOG_CONNECTOR},
    /* 9 CD */ {.category = &kCategoryCd},
    /* 10 Video */ {.category = &kCategoryVideo},
    /* 11 FMic */ {.category = &kCategoryFrontMic},
    /* 12 Telephone */ {.category = &kCategoryTelephone},
    /* 13 HandSet */ {.category = &kCategoryHandset},
    /* 14 HeadSet */
    {.category = &KSNODETYPE_HEADSET, .outputNameValue = u"HeadSetOutName", .inputNameValue = u"HeadSetInName"},
    /* 15 Speakerphone */ {.category = &kCategorySpeakerphone},
    /* 16 StereoMix */ {.category = &kCategoryStereoMixLegacy},
    /* 17 FHP */ {.category = &KSNODETYPE_HEADPHONES},
};
// Stands in for row 8 on Vista and later. The category is the same; what it adds is the fixed
// name, which tells this pin apart from others with the analog connector category.
const TopologyPinRow kAuxVista = {.category = &KSNODETYPE_ANALOG_CONNECTOR, .name = &kNameAux};
// Here the category changes too: the legacy stereo mix GUID gives way to the analog connector, and
// the name alone carries the meaning.
const TopologyPinRow kStereoMixVista = {.category = &KSNODETYPE_ANALOG_CONNECTOR, .name = &kNameStereoMix};
constexpr ULONG kNtDdiVista = 0x06000000;

// The flags decide which verbs reach a handler. A table entry must therefore list what its handler
// implements, and adding a flag here widens every item that uses the constant.
constexpr ULONG kGetSetBasic =
    PCPROPERTY_ITEM_FLAG_GET | PCPROPERTY_ITEM_FLAG_SET | PCPROPERTY_ITEM_FLAG_BASICSUPPORT;
constexpr ULONG kGet = PCPROPERTY_ITEM_FLAG_GET;
constexpr ULONG kGetBasic = PCPROPERTY_ITEM_FLAG_GET | PCPROPERTY_ITEM_FLAG_BASICSUPPORT;
constexpr ULONG kGetSet = PCPROPERTY_ITEM_FLAG_GET | PCPROPERTY_ITEM_FLAG_SET;
constexpr ULONG kSetBasic = PCPROPERTY_ITEM_FLAG_SET | PCPROPERTY_ITEM_FLAG_BASICSUPPORT;

// One event item shared by all tables that ask for events. It offers enable and basic support
// only.
const PCEVENT_ITEM kControlChange[] = {{&KSEVENTSETID_AudioControlChange, KSEVENT_CONTROL_CHANGE,
                                        PCEVENT_ITEM_FLAG_ENABLE | PCEVENT_ITEM_FLAG_BASICSUPPORT,
                                        &TopologyControlChangeHandler}};

// Builds a table around an item array. The count is deduced from the array type, so adding an item
// needs no second edit: kVolumeItems has two entries and gives PropertyCount 2. The table keeps
// only a pointer to the items, so the array must have static lifetime.
template <size_t PropertyCount>
constexpr PCAUTOMATION_TABLE Automation(const PCPROPERTY_ITEM (&items)[PropertyCount], bool event) {
    // The event flag sets count and pointer together, 1 with kControlChange or 0 with null, so the
    // two cannot disagree. The item sizes are filled in even where the count is 0.
    return {sizeof(PCPROPERTY_ITEM), PropertyCount, items, sizeof(PCMETHOD_ITEM), 0, nullptr,
            sizeof(PCEVENT_ITEM), event ? 1u : 0u, event ? kControlChange : nullptr, 0};
}

// Both items lead to the same handler, which has to tell them apart by the property set and id of
// the request. The private one can only be set. The bass, mid and treble lists follow the same
// pattern and differ in the public property id.
const PCPROPERTY_ITEM kVolumeItems[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, kGetSetBasic, &TopologyLevelHandler},
    {&KSPROPSETID_PrivateGeneral, kPrivateLevelWithEvent, PCPROPERTY_ITEM_FLAG_SET, &TopologyLevelHandler}};
const PCPROPERTY_ITEM kBassItems[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_BASS, kGetSetBasic, &TopologyLevelHandler},
    {&KSPROPSETID_PrivateGeneral, kPrivateLevelWithEvent, PCPROPERTY_ITEM_FLAG_SET, &TopologyLevelHandler}};
const PCPROPERTY_ITEM kMidItems[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_MID, kGetSetBasic, &TopologyLevelHandler},
    {&KSPROPSETID_PrivateGeneral, kPrivateLevelWithEvent, PCPROPERTY_ITEM_FLAG_SET, &TopologyLevelHandler}};
const PCPROPERTY_ITEM kTrebleItems[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_TREBLE, kGetSetBasic, &TopologyLevelHandler},
    {&KSPROPSETID_PrivateGeneral, kPrivateLevelWithEvent, PCPROPERTY_ITEM_FLAG_SET, &TopologyLevelHandler}};
const PCPROPERTY_ITEM kMuteItems[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUTE, kGetSetBasic, &TopologySwitchHandler}};
const PCPROPERTY_ITEM kAgcItems[] = {{&KSPROPSETID_Audio, KSPROPERTY_AUDIO_AGC, kGetSetBasic, &TopologySwitchHandler}};
const PCPROPERTY_ITEM kLoudnessItems[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_LOUDNESS, kGetSetBasic, &TopologySwitchHandler}};
// No basic support flag here, unlike the level and switch items, so such a query is not among the
// verbs this item offers.
const PCPROPERTY_ITEM kMuxItems[] = {{&KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUX_SOURCE, kGetSet, &TopologyMuxHandler}};
// Used for the selector that has too few sources to be a mux; it lacks the private node type item
// that the other device-specific lists carry.
const PCPROPERTY_ITEM kDevSpecificItems[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, kGetSetBasic, &TopologyDevSpecificHandler}};
const PCPROPERTY_ITEM kTypedDevSpecificItems[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, kGetSetBasic, &TopologyDevSpecificHandler},
    {&KSPROPSETID_PrivateNodeType, 1, kGet, &TopologyDevSpecificHandler}};
// The device-specific property can be set but not read on this node. What can be read are the node
// type and the two channel configuration items.
const PCPROPERTY_ITEM kChannelConfigItems[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, kSetBasic, &TopologyDevSpecificHandler},
    {&KSPROPSETID_PrivateNodeType, 1, kGet, &TopologyDevSpecificHandler},
    {&KSPROPSETID_PrivateChannelConfig, 1, kGet, &TopologyDevSpecificHandler},
    {&KSPROPSETID_PrivateChannelConfig, 2, kGet, &TopologyDevSpecificHandler}};
// Effect items 1 to 3 are read-only; item 4 and the extra item can also be set. All seven entries
// share one handler, so a new entry also needs a case there.
const PCPROPERTY_ITEM kEffectItems[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_DEV_SPECIFIC, kGetSetBasic, &TopologyDevSpecificHandler},
    {&KSPROPSETID_PrivateNodeType, 1, kGet, &TopologyDevSpecificHandler},
    {&KSPROPSETID_PrivateEffect, 1, kGet, &TopologyDevSpecificHandler},
    {&KSPROPSETID_PrivateEffect, 2, kGet, &TopologyDevSpecificHandler},
    {&KSPROPSETID_PrivateEffect, 3, kGet, &TopologyDevSpecificHandler},
    {&KSPROPSETID_PrivateEffect, 4, kGetSet, &TopologyDevSpecificHandler},
    {&KSPROPSETID_PrivateEffectExtra, 1, kGetSet, &TopologyDevSpecificHandler}};
// These requests address the filter as a whole, not a node. The two jack description items are
// read-only and share a handler.
const PCPROPERTY_ITEM kFilterItems[] = {
    {&KSPROPSETID_PrivateGeneral, kPrivateIdentification, kGet, &TopologyPrivateFilterHandler},
    {&KSPROPSETID_PrivateGeneral, kPrivateJackDescription, kGetBasic, &TopologyPrivateFilterHandler},
    {&KSPROPSETID_PrivatePinInfo, 1, kGetBasic, &TopologyPinInfoHandler},
    {&KSPROPSETID_Jack, KSPROPERTY_JACK_DESCRIPTION, kGetBasic, &TopologyJackHandler},
    {&KSPROPSETID_Jack, KSPROPERTY_JACK_DESCRIPTION2, kGetBasic, &TopologyJackHandler}};

const PCAUTOMATION_TABLE kVolume = Automation(kVolumeItems, true);
const PCAUTOMATION_TABLE kBass = Automation(kBassItems, true);
const PCAUTOMATION_TABLE kMid = Automation(kMidItems, true);
const PCAUTOMATION_TABLE kTreble = Automation(kTrebleItems, true);
const PCAUTOMATION_TABLE kMute = Automation(kMuteItems, true);
const PCAUTOMATION_TABLE kAgc = Automation(kAgcItems, true);
const PCAUTOMATION_TABLE kLoudness = Automation(kLoudnessItems, true);
// No event item for the mux, so a client cannot enable a control change event on this node; the
// same holds for kDevSpecific.
const PCAUTOMATION_TABLE kMux = Automation(kMuxItems, false);
const PCAUTOMATION_TABLE kDevSpecific = Automation(kDevSpecificItems, false);
const PCAUTOMATION_TABLE kTypedDevSpecific = Automation(kTypedDevSpecificItems, true);
const PCAUTOMATION_TABLE kChannelConfig = Automation(kChannelConfigItems, true);
const PCAUTOMATION_TABLE kEffect = Automation(kEffectItems, true);
// Written out by hand because a sum node has no properties and Automation cannot take an empty
// array. The node still gets a valid table with zero counts instead of a null pointer.
const PCAUTOMATION_TABLE kSum = {sizeof(PCPROPERTY_ITEM), 0, nullptr, sizeof(PCMETHOD_ITEM), 0, nullptr,
                                 sizeof(PCEVENT_ITEM), 0, nullptr, 0};
const PCAUTOMATION_TABLE kFilter = Automation(kFilterItems, false);
const PCPROPERTY_ITEM kWaveFilterItems[] = {
    {&KSPROPSETID_PrivateGeneral, kPrivateEngineInfo, kGet, &WavePrivateFilterHandler},
    {&KSPROPSETID_PrivateGeneral, kPrivateFormatSupported, PCPROPERTY_ITEM_FLAG_SET, &WavePrivateFilterHandler}};
const PCAUTOMATION_TABLE kWaveFilter = Automation(kWaveFilterItems, false);

// Pairs a node kind with its row, so that kinds may have gaps in their numbering and the table
// needs no filler entries.
struct KindRow {
    ULONG kind;
    TopologyNodeRow row;
};
// The first row with a matching kind wins, so a kind should appear once. Bass, mid and treble
// share the tone type and are told apart by name and automation table; the device-specific kinds
// likewise share one type.
const KindRow kNodeRows[] = {
    {kNodeKindMute, {&KSNODETYPE_MUTE, nullptr, &kMute}},
    {kNodeKindVolume, {&KSNODETYPE_VOLUME, nullptr, &kVolume}},
    {kNodeKindSelector, {&KSNODETYPE_MUX, nullptr, &kMux}},
    {kNodeKindSum, {&KSNODETYPE_SUM, nullptr, &kSum}},
    {kNodeKindAgc, {&KSNODETYPE_AGC, nullptr, &kAgc}},
    {kNodeKindLoudness, {&KSNODETYPE_LOUDNESS, nullptr, &kLoudness}},
    {kNodeKindLevel8, {&KSNODETYPE_DEV_SPECIFIC, &NODENAME_Level8, &kTypedDevSpecific}},
    {kNodeKindBass, {&KSNODETYPE_TONE, &KSAUDFNAME_BASS, &kBass}},
    {kNodeKindMid, {&KSNODETYPE_TONE, &KSAUDFNAME_MIDRANGE, &kMid}},
    {kNodeKindTreble, {&KSNODETYPE_TONE, &KSAUDFNAME_TREBLE, &kTreble}},
    {kNodeKindChannelConfig, {&KSNODETYPE_DEV_SPECIFIC, &NODENAME_ChannelConfig, &kChannelConfig}},
    {kNodeKindSwitch18, {&KSNODETYPE_DEV_SPECIFIC, &NODENAME_Switch18, &kTypedDevSpecific}},
    {kNodeKindSwitch22, {&KSNODETYPE_DEV_SPECIFIC, &NODENAME_Switch22, &kTypedDevSpecific}},
    {kNodeKindEffect, {&KSNODETYPE_DEV_SPECIFIC, nullptr, &kEffect}},
};
// A selector with fewer than two sources is no mux: a device-specific node.
const TopologyNodeRow kSingleSourceSelector = {&KSNODETYPE_DEV_SPECIFIC, &KSNODETYPE_DEV_SPECIFIC, &kDevSpecific};

// The range names analog audio with no specifier, so it carries no sample rate or channel limits
// and its size is that of the bare KSDATARANGE.
const KSDATARANGE kPinRange = {{{sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG,
                                 KSDATAFORMAT_SPECIFIER_NONE}}};
// The cast only satisfies the non-const pointer type of the KS structures. The range itself is a
// const object, so nobody may write through this pointer.
const PKSDATARANGE kPinRanges[] = {const_cast<PKSDATARANGE>(&kPinRange)};
// The bound comes from the header constant that callers use as the count. Raising the constant
// without adding an entry here would leave a zero GUID at the end.
const GUID kCategories[kTopologyCategoryCount] = {KSCATEGORY_AUDIO, KSCATEGORY_TOPOLOGY,
                                                  KSCATEGORY_DriverEnumeration};

}  // namespace

// The endpoint type is the row index, so rows must stay in numeric order. Types 8 and 16 are
// redirected to their Vista forms before the table is read.
const TopologyPinRow* TopologyPinRowOf(ULONG endpointType) {
    // With 18 rows, type 17 is the last one accepted and 18 gives null. The check comes first
    // because the value is used as an index below.
    if (endpointType >= std::size(kPinRows)) return nullptr;
    const bool vista = RtlIsNtDdiVersionAvailable(kNtDdiVista) != FALSE;
    if (vista && endpointType == 8) return &kAuxVista;
    if (vista && endpointType == kEndpointTypeStereoMix) return &kStereoMixVista;
    return &kPinRows[endpointType];
}

// Callers must handle null, the answer for a kind without a row. The source count matters for
// selectors alone.
const TopologyNodeRow* TopologyNodeRowOf(ULONG kind, ULONG sourceCount) {
    // This must precede the search, which would otherwise return the mux row. A count of 0 or 1
    // gives the device-specific node; a count of 2 gives the mux.
    if (kind == kNodeKindSelector && sourceCount < 2) return &kSingleSourceSelector;
    for (const KindRow& row : kNodeRows)
        if (row.kind == kind) return &row.row;
    return nullptr;
}

// The returned table refers to handlers for filter-level requests; node tables come from
// TopologyNodeRowOf instead.
const PCAUTOMATION_TABLE* TopologyFilterAutomation() { return &kFilter; }
const PCAUTOMATION_TABLE* WaveFilterAutomation() { return &kWaveFilter; }
// An array of one pointer without a terminator, so the caller must pass a count of 1 along with
// it.
const PKSDATARANGE* TopologyPinDataRanges() { return kPinRanges; }
const GUID* TopologyCategories() { return kCategories; }
