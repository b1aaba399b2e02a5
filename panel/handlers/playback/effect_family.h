#pragma once
// What every playback effect family shares: reads that keep the value in
// the property-value cache, writes that report to the main handler, the
// device-against-cache change test with its gates, defaults written only
// when the device has no value, radio buttons chosen by a value, and
// controls enabled by a table. All on the current endpoint unless a name
// says "ByType"; UI thread only.
//
// Floats that are not finite never reach a control: such a read fails.
#include <optional>
#include <span>
#include <string_view>

#include "panel/shell/base_handler.h"

class CxSkinCtrl;
class IDriverInstance;

namespace effect_family {

// The value types a family's properties travel as.
enum class ValueType : LONG { Integer = 0, IntegerOrBoolean = 1, Float = 2 };

struct Property {
    const char16_t* name;
    ValueType type;
};

// A switch or small integer, as most effect properties travel.
constexpr Property IntegerProperty(const char16_t* name) { return {name, ValueType::IntegerOrBoolean}; }

// When a write is reported to the main handler, and with which flag (1 also
// refreshes the status bar; 0 only tells the profile strip). Each family
// states its own.
enum class ReportWhen { Never, OnSuccess, Always };
struct Report {
    ReportWhen when;
    int flag;
};

// Reads on the current endpoint, kept in the cache; false when the read
// fails (the value is then left as it was).
bool ReadStored(IDriverInstance& driver, const Property& property, LONG& value);
bool ReadStored(IDriverInstance& driver, const char16_t* name, float& value);
// The integer value, or `fallback` when the read fails.
LONG ReadStoredOr(IDriverInstance& driver, const Property& property, LONG fallback);

// Writes on the current endpoint and reports as `report` says; true when
// the write succeeded. A float is written as it is.
bool WriteAndReport(CBaseHandler& handler, const Property& property, LONG value, Report report);
bool WriteAndReport(CBaseHandler& handler, const char16_t* name, float value, Report report);
// A float truncated toward zero for an integer property; nothing is written
// (false) when the truncation does not fit 32 bits or the value is not
// finite.
bool WriteTruncated(CBaseHandler& handler, const Property& property, float value, Report report);

// The gates of a page's change test, consulted in this order:
// 1. `feature` names a device feature the device lacks: unchanged;
// 2. the first property (the master switch) differs: changed;
// 3. `stopWhenMasterOff` and the master reads 0 on the device: unchanged;
// then the rest in order, the first difference answering changed. Device
// and cache reads both start from 0; a float compares within `tolerance`.
struct ModifiedGates {
    const char16_t* feature = nullptr;
    bool stopWhenMasterOff = false;
    float tolerance = 0.0f;
};
bool DiffersFromCache(IDriverInstance& driver, std::span<const Property> properties, const ModifiedGates& gates);

// The family's defaults on the first active endpoint of the type: the
// probe is read (kept in the cache) and only when that fails are the rows
// written, in order; failed writes are ignored. True when they were written.
struct DefaultValue {
    Property property;
    LONG integer = 0;
    float real = 0.0f;
};
bool WriteDefaultsWhenUnread(LONG endpointType, const Property& probe, std::span<const DefaultValue> defaults);

// Radio buttons that stand for values of one property.
struct RadioButton {
    const char16_t* button;
    LONG value;
};
// Checks the button of `value` and clears the others; missing buttons are
// skipped.
void CheckRadioByValue(CBaseHandler& handler, std::span<const RadioButton> buttons, LONG value, BOOL redraw);
// The value of the named button, none for another name.
std::optional<LONG> RadioValueOf(std::span<const RadioButton> buttons, std::u16string_view name);

// Every named control enabled or disabled; missing ones are skipped.
void EnableControls(CBaseHandler& handler, std::span<const char16_t* const> names, bool enabled, BOOL redraw);
void EnableControl(CBaseHandler& handler, const char16_t* name, bool enabled, BOOL redraw);
// Shows or hides a control when it exists.
void SetVisible(CxSkinCtrl* control, bool visible, BOOL redraw);
// Sets a check button when it exists.
void SetCheck(CBaseHandler& handler, const char16_t* name, bool checked, BOOL redraw);

// "DevChannelNumControl" on the current endpoint (16 bits), 0 when the read
// fails; kept in the cache.
LONG ReadChannelCount(IDriverInstance& driver);

// Where a change test reads one property: the current endpoint, the first
// active endpoint of a type, or the default render or capture endpoint.
enum class ReadAt { Current, ByType, DefaultRender, DefaultCapture };
struct ReadPlace {
    ReadAt at = ReadAt::Current;
    LONG endpointType = -1;  // ReadAt::ByType only
};
// The device's integer value against the cache's, neither read stored: a
// difference only when both reads answer. A value the cache never held is
// no change (the display reads store what they show, so a value nothing
// shows would otherwise count as changed on every tick), nor is one the
// device cannot give now (showing the failure stores nothing either).
bool AnsweredDiffersFromCache(IDriverInstance& driver, const ReadPlace& place, const Property& property);

}  // namespace effect_family
