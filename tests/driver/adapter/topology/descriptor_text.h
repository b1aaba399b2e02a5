/*
 * Walks a PCFILTER_DESCRIPTOR from the filter's automation table through its pins, nodes and
 * connections to its categories. DescriptorText writes the lines in array order and leaves their
 * contents to PinLine, NodeLine and AutomationText, which all turn to GuidText for GUIDs, so a
 * reordered array changes the text. Nothing is modified or validated: each count must match its
 * array. A flow, communication or event flag value without a spelling here prints as "?".
 */
#pragma once
// A filter descriptor as text, one line per pin, node and connection, so a
// test states a whole filter in one expected string. Standard KS GUIDs are
// printed by name and every other GUID as its text, so the private sets and
// names are checked against their values, not against the driver's constants.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/guid.h"
#include "platform/portcls/portcls.h"

namespace descriptor_text {

// Null becomes "none", so an absent name or category still shows in the line.
inline std::string GuidText(const GUID* guid) {
    if (guid == nullptr) return "none";
    static const std::pair<const GUID*, const char*> kNames[] = {
        {&KSCATEGORY_AUDIO, "AUDIO"},
        {&KSCATEGORY_TOPOLOGY, "TOPOLOGY"},
        {&KSCATEGORY_RENDER, "RENDER"},
        {&KSCATEGORY_CAPTURE, "CAPTURE"},
        {&KSNODETYPE_VOLUME, "VOLUME"},
        {&KSNODETYPE_MUTE, "MUTE"},
        {&KSNODETYPE_SUM, "SUM"},
        {&KSNODETYPE_MUX, "MUX"},
        {&KSNODETYPE_TONE, "TONE"},
        {&KSNODETYPE_AGC, "AGC"},
        {&KSNODETYPE_LOUDNESS, "LOUDNESS"},
        {&KSNODETYPE_DEV_SPECIFIC, "DEV_SPECIFIC"},
        {&KSNODETYPE_HEADPHONES, "HEADPHONES"},
        {&KSNODETYPE_DAC, "DAC"},
        {&KSNODETYPE_ADC, "ADC"},
        {&KSAUDFNAME_BASS, "BASS"},
        {&KSAUDFNAME_MIDRANGE, "MIDRANGE"},
        {&KSAUDFNAME_TREBLE, "TREBLE"},
        {&KSPROPSETID_Audio, "Audio"},
        {&KSPROPSETID_Jack, "Jack"},
        {&KSEVENTSETID_AudioControlChange, "AudioControlChange"},
        {&KSINTERFACESETID_Standard, "Standard"},
        {&KSDATAFORMAT_TYPE_AUDIO, "TYPE_AUDIO"},
        {&KSDATAFORMAT_SUBTYPE_ANALOG, "SUBTYPE_ANALOG"},
        {&KSDATAFORMAT_SUBTYPE_PCM, "SUBTYPE_PCM"},
        {&KSDATAFORMAT_SPECIFIER_NONE, "SPECIFIER_NONE"},
        {&KSDATAFORMAT_SPECIFIER_WAVEFORMATEX, "SPECIFIER_WAVEFORMATEX"},
    };
    // Compares values, not addresses, so a driver's own copy of a standard GUID still gets its
    // name.
    for (const auto& [known, name] : kNames)
        if (*known == *guid) return name;
    return base::FormatGuid(*guid);
}

// The letters come in the fixed order G, S, B: get with basic support gives "GB". Other bits are
// dropped, and no known bit gives an empty string.
inline std::string FlagText(ULONG flags) {
    std::string text;
    if (flags & KSPROPERTY_TYPE_GET) text += "G";
    if (flags & KSPROPERTY_TYPE_SET) text += "S";
    if (flags & KSPROPERTY_TYPE_BASICSUPPORT) text += "B";
    return text;
}

// Appends each piece in turn. Lines are built this way rather than with
// chains of + on temporaries, in which GCC 12 reports overlapping copies
// that cannot happen.
inline void Append(std::string& text, std::initializer_list<std::string_view> pieces) {
    // The views may point at temporaries of the calling expression, which live until the call
    // ends. A piece must not view text itself, because an earlier append can reallocate it.
    for (std::string_view piece : pieces) text.append(piece);
}

inline std::string AutomationText(const PCAUTOMATION_TABLE* table) {
    // Kept apart from a table that is present but empty, which reads "properties [] events []
    // methods 0".
    if (table == nullptr) return "no automation";
    std::string text = "properties [";
    for (ULONG i = 0; i < table->PropertyCount; ++i) {
        // Indexing steps by sizeof(PCPROPERTY_ITEM), so the items must be exactly that type, not a
        // larger structure that begins with it.
        const PCPROPERTY_ITEM& item = table->Properties[i];
        Append(text, {i ? ", " : "", GuidText(item.Set), ".", std::to_string(item.Id), " ", FlagText(item.Flags)});
    }
    text += "] events [";
    for (ULONG i = 0; i < table->EventCount; ++i) {
        const PCEVENT_ITEM& item = table->Events[i];
        // The flags must equal enable plus basic support exactly; a missing or an extra bit gives
        // "?".
        Append(text, {i ? ", " : "", GuidText(item.Set), ".", std::to_string(item.Id),
                      item.Flags == (PCEVENT_ITEM_FLAG_ENABLE | PCEVENT_ITEM_FLAG_BASICSUPPORT) ? " enable+basic" : " ?"});
    }
    Append(text, {"] methods ", std::to_string(table->MethodCount)});
    return text;
}

// "F" stands for the filter itself, whose marker value would otherwise print as a huge node
// number.
inline std::string NodeText(ULONG node) { return node == PCFILTER_NODE ? std::string("F") : std::to_string(node); }

inline std::string NodeLine(const PCNODE_DESCRIPTOR& node) {
    std::string text;
    Append(text, {"type ", GuidText(node.Type), ", name ", GuidText(node.Name), ", ", AutomationText(node.AutomationTable)});
    return text;
}

inline std::string PinLine(const PCPIN_DESCRIPTOR& pin) {
    const KSPIN_DESCRIPTOR& ks = pin.KsPinDescriptor;
    std::string text;
    // The instance limits read global maximum, filter maximum, filter minimum. A pin's automation
    // table is only noted as present, so a change inside it doesn't show.
    Append(text, {"instances ", std::to_string(pin.MaxGlobalInstanceCount), "/", std::to_string(pin.MaxFilterInstanceCount),
                  "/", std::to_string(pin.MinFilterInstanceCount),
                  pin.AutomationTable == nullptr ? "" : " with automation", ", interfaces ["});
    for (ULONG i = 0; i < ks.InterfacesCount; ++i)
        Append(text, {i ? ", " : "", GuidText(&ks.Interfaces[i].Set), ".", std::to_string(ks.Interfaces[i].Id)});
    Append(text, {"], mediums ", std::to_string(ks.MediumsCount), ", flow ",
                  ks.DataFlow == KSPIN_DATAFLOW_IN ? "IN" : ks.DataFlow == KSPIN_DATAFLOW_OUT ? "OUT" : "?",
                  ", communication ",
                  ks.Communication == KSPIN_COMMUNICATION_NONE   ? "NONE"
                  : ks.Communication == KSPIN_COMMUNICATION_SINK ? "SINK"
                                                                 : "?",
                  ", category ", GuidText(ks.Category), ", name ", GuidText(ks.Name), ", ranges ["});
    for (ULONG r = 0; r < ks.DataRangesCount; ++r) {
        // DataRanges holds pointers, and only the common KSDATARANGE header is read. Channel, bit
        // and rate limits of a longer audio range are not printed; FormatSize is the one trace of
        // the longer structure.
        const KSDATARANGE& range = *ks.DataRanges[r];
        Append(text, {r ? ", " : "", GuidText(&range.MajorFormat), "/", GuidText(&range.SubFormat), "/",
                      GuidText(&range.Specifier), " size ", std::to_string(range.FormatSize)});
    }
    text += "]";
    return text;
}

inline std::string DescriptorText(const PCFILTER_DESCRIPTOR& d) {
    std::string text;
    Append(text, {"filter: ", AutomationText(d.AutomationTable), "\n"});
    for (ULONG i = 0; i < d.PinCount; ++i) Append(text, {"pin ", std::to_string(i), ": ", PinLine(d.Pins[i]), "\n"});
    for (ULONG i = 0; i < d.NodeCount; ++i) Append(text, {"node ", std::to_string(i), ": ", NodeLine(d.Nodes[i]), "\n"});
    // A link from filter pin 0 to pin 1 of node 2 prints as "connection (F, 0) -> (2, 1)".
    for (ULONG i = 0; i < d.ConnectionCount; ++i) {
        const PCCONNECTION_DESCRIPTOR& c = d.Connections[i];
        Append(text, {"connection (", NodeText(c.FromNode), ", ", std::to_string(c.FromNodePin), ") -> (",
                      NodeText(c.ToNode), ", ", std::to_string(c.ToNodePin), ")\n"});
    }
    text += "categories";
    // Each name brings its own leading space, so a filter without categories ends in a bare
    // "categories" line.
    for (ULONG i = 0; i < d.CategoryCount; ++i) Append(text, {" ", GuidText(&d.Categories[i])});
    text += "\n";
    return text;
}

}  // namespace descriptor_text
