/*
 * Renders the device's filters, pins, controls and headset values as text for reading or as JSON.
 * ListingText and ListingJson walk the same views, each with its own helpers: ControlText makes a
 * control's text line, while FilterJson and ControlJson build nested objects through JsonList.
 * Both forms share the words for pin direction and communication and the decibel conversion.
 * Everything is built into strings and returned; nothing here prints or asks the device.
 */
#include "device_listing.h"

#include <cstdio>

namespace orvhost {
namespace {

// Only KSPIN_DATAFLOW_IN reads as "in"; every other value reads as "out".
const char* DirectionText(const PinView& pin) { return pin.dataFlow == KSPIN_DATAFLOW_IN ? "in" : "out"; }

const char* CommunicationText(KSPIN_COMMUNICATION communication) {
    static const char* const kNames[] = {"none", "sink", "source", "both", "bridge"};
    // The names stand in the order of the enumeration's values, which index them directly; a value
    // outside the table gives "?" instead of reading past it.
    return communication >= 0 && communication <= KSPIN_COMMUNICATION_BRIDGE ? kNames[communication] : "?";
}

// Levels are fixed point with 65536 steps to the decibel: -98304 gives "-1.5". Four significant
// digits are kept, so a value near -12.3456 dB shows as "-12.35".
std::string Decibels(LONG value) {
    char text[24];
    std::snprintf(text, sizeof(text), "%.4g", value / 65536.0);
    return text;
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // The characters are taken as unsigned, so bytes from 0x80 up, as in UTF-8 text, are not
    // mistaken for control characters and pass through unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
            out += escaped;
        } else out += static_cast<char>(c);
    }
    return out + "\"";
}

// Joins the pieces `each` makes of every item, with commas.
template <typename Items, typename Each>
std::string JsonList(const Items& items, Each each) {
    std::string out = "[";
    for (const auto& item : items) {
        // More than the opening bracket means that an item is already there, so a comma goes in
        // between; an empty list gives "[]".
        if (out.size() > 1) out += ',';
        out += each(item);
    }
    return out + "]";
}

const char* ScaleName(ValueScale scale) {
    switch (scale) {
    case ValueScale::Decibels: return "dB";
    case ValueScale::OnOff: return "switch";
    case ValueScale::Input: return "input";
    case ValueScale::Choice: return "choice";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

// One control as an object. "range" and "choices" are left out when they do not apply, not written
// as null, so a reader must test for them.
std::string ControlJson(const ControlView& control) {
    std::string out = "{\"name\":" + JsonString(control.name) + ",\"kind\":" + JsonString(control.kind) +
                      ",\"node\":" + std::to_string(control.node) + ",\"unit\":";
    out += JsonString(ScaleName(control.scale));
    // Decibel controls give converted numbers, the others their raw integers: 65536 is written as
    // 1 on a decibel scale and as 65536 on any other.
    out += ",\"values\":" + JsonList(control.values, [&](LONG v) {
        return control.scale == ValueScale::Decibels ? Decibels(v) : std::to_string(v);
    });
    // The bounds and the step are converted as decibels whatever the control's scale. The step is
    // cast to LONG because Decibels takes a signed value.
    if (control.range)
        out += ",\"range\":{\"min\":" + Decibels(control.range->Bounds.SignedMinimum) +
               ",\"max\":" + Decibels(control.range->Bounds.SignedMaximum) +
               ",\"step\":" + Decibels(static_cast<LONG>(control.range->SteppingDelta)) + "}";
    if (control.scale == ValueScale::Choice) out += ",\"choices\":" + JsonList(control.choices, JsonString);
    return out + "}";
}

std::string FilterJson(const FilterView& filter) {
    // Direction and communication go between plain quotes without JsonString, since they come from
    // fixed words with nothing to escape; names from the device go through it.
    std::string out = "{\"name\":" + JsonString(filter.name) + ",\"pins\":" + JsonList(filter.pins, [](const PinView& pin) {
        return "{\"id\":" + std::to_string(pin.id) + ",\"dataflow\":\"" + DirectionText(pin) +
               "\",\"communication\":\"" + CommunicationText(pin.communication) + "\",\"formats\":" +
               JsonList(pin.formats, [](const FormatRange& r) {
                   return "{\"maxChannels\":" + std::to_string(r.maxChannels) + ",\"channels\":" +
                          JsonList(r.takenChannels, [](ULONG c) { return std::to_string(c); }) + ",\"minBits\":" +
                          std::to_string(r.minBits) + ",\"maxBits\":" + std::to_string(r.maxBits) +
                          ",\"minRate\":" + std::to_string(r.minRate) + ",\"maxRate\":" + std::to_string(r.maxRate) +
                          "}";
               }) + "}";
    });
    out += ",\"nodes\":" + JsonList(filter.nodes, [](const std::string& type) { return JsonString(type); });
    out += ",\"controls\":" + JsonList(filter.controls, ControlJson);
    return out + "}";
}

}  // namespace

// The control's line without indent or newline, which ListingText adds. Several values are joined
// with commas, then come the range and the choices where the control has them.
std::string ControlText(const ControlView& control) {
    std::string values;
    for (LONG value : control.values) values += (values.empty() ? "" : ", ") + ValueText(control, value);
    std::string out = control.name + "  " + values;
    if (control.range)
        out += "  (" + Decibels(control.range->Bounds.SignedMinimum) + " to " +
               Decibels(control.range->Bounds.SignedMaximum) + " dB, step " +
               Decibels(static_cast<LONG>(control.range->SteppingDelta)) + ")";
    if (control.scale == ValueScale::Choice) {
        out += "  (one of";
        // The first choice follows "one of" after a space, the later ones after a comma: "(one of
        // A, B)".
        for (size_t i = 0; i < control.choices.size(); ++i) out += (i == 0 ? " " : ", ") + control.choices[i];
        out += ")";
    }
    return out;
}

std::string ListingText(const std::vector<FilterView>& filters, const std::vector<HeadsetControlValue>& headset) {
    std::string out;
    for (const FilterView& filter : filters) {
        out += "filter " + filter.name + "\n";
        for (const PinView& pin : filter.pins) {
            out += "  pin " + std::to_string(pin.id) + ": " + DirectionText(pin) + ", " +
                   CommunicationText(pin.communication) + "\n";
            for (const FormatRange& range : pin.formats) out += "    format " + RangeText(range) + "\n";
        }
        // A filter without nodes gets no "nodes:" line at all. Otherwise each node is shown with
        // its index in the list, as 0=type 1=type.
        if (!filter.nodes.empty()) {
            out += "  nodes:";
            for (size_t i = 0; i < filter.nodes.size(); ++i) {
                out += ' ';
                out += std::to_string(i) + "=" + filter.nodes[i];
            }
            out += "\n";
        }
        for (const ControlView& control : filter.controls) out += "  control " + ControlText(control) + "\n";
    }
    // The heading is printed even when there are no headset values, in which case nothing follows
    // it.
    out += "headset controls (unit/control/channel = value):\n";
    for (const HeadsetControlValue& value : headset)
        out += "  " + std::to_string(value.unit) + "/" + SelectorName(value.selector) + "/" +
               std::to_string(value.channel) + " = " + std::to_string(value.value) + "\n";
    return out;
}

// The whole listing as one object on a single line, ended by a newline. Headset values are written
// as raw integers, as in the text listing, but with unit, control and channel as separate keys.
std::string ListingJson(const std::string& model, const std::vector<FilterView>& filters,
                        const std::vector<HeadsetControlValue>& headset) {
    return "{\"model\":" + JsonString(model) + ",\"filters\":" + JsonList(filters, FilterJson) +
           ",\"headset\":" + JsonList(headset, [](const HeadsetControlValue& v) {
               return "{\"unit\":" + std::to_string(v.unit) + ",\"control\":" + JsonString(SelectorName(v.selector)) +
                      ",\"channel\":" + std::to_string(v.channel) + ",\"value\":" + std::to_string(v.value) + "}";
           }) + "}\n";
}

}  // namespace orvhost
