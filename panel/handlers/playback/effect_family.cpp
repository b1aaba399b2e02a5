/*
 * Moves effect settings between the device, the property cache and a page's controls. The display
 * reads ask the driver to store what they fetch, so the cache stands for what the page last
 * showed. The change tests read device and cache side by side without storing, and a difference
 * tells the page to refresh. Writes go to the device and are then reported to the main handler as
 * the caller's Report asks. The control helpers skip names that have no fitting control, so pages
 * with different layouts can share one table.
 */
#include "panel/handlers/playback/effect_family.h"

#include <cmath>
#include <cstring>

#include "panel/device/driver_instance_interface.h"
#include "panel/shell/imain_handler.h"
#include "panel/framework/value_compare.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"

namespace effect_family {
namespace {

// Integers and floats alike travel as four bytes, which lets a LONG buffer carry either.
constexpr LONG kValueSize = 4;

LONG TypeCode(ValueType type) { return static_cast<LONG>(type); }

// With OnSuccess a failed write stays silent; with Always the main handler hears of it too.
void ReportWrite(CBaseHandler& handler, const char16_t* name, bool written, Report report) {
    if (report.when == ReportWhen::Never || (report.when == ReportWhen::OnSuccess && !written)) return;
    if (IMainHandler* main = handler.GetMainHandler()) main->UpdateStatus(name, report.flag);
}

// TRUE, FALSE reads the device and keeps the value; FALSE, FALSE reads the device and leaves the
// cache alone; FALSE, TRUE reads the cache. A float arrives as its raw bits in the LONG, and 0 is
// the answer for success.
LONG ReadRaw(IDriverInstance& driver, const Property& property, LONG& bits, BOOL storeInCache, BOOL fromCache) {
    return driver.GetProperty(property.name, &bits, TypeCode(property.type), kValueSize, nullptr, 0, 0, storeInCache,
                              fromCache);
}

// Float bits are turned back into floats before comparing: 0.0 and -0.0 have different bits but
// are equal values. A tolerance of 0 or less means exact equality.
bool SameValue(const Property& property, LONG device, LONG cached, float tolerance) {
    if (property.type != ValueType::Float) return device == cached;
    float a = 0.0f, b = 0.0f;
    std::memcpy(&a, &device, sizeof(a));
    std::memcpy(&b, &cached, sizeof(b));
    if (tolerance <= 0.0f) return a == b;
    return NearlyEqual(a, b, tolerance);
}

}  // namespace

bool ReadStored(IDriverInstance& driver, const Property& property, LONG& value) {
    // Read into a local, so a failure cannot disturb the caller's value.
    LONG read = 0;
    if (ReadRaw(driver, property, read, TRUE, FALSE) != 0) return false;
    value = read;
    return true;
}

bool ReadStored(IDriverInstance& driver, const char16_t* name, float& value) {
    float read = 0.0f;
    if (driver.GetProperty(name, &read, TypeCode(ValueType::Float), kValueSize, nullptr, 0, 0, TRUE, FALSE) != 0 ||
        !std::isfinite(read))
        return false;
    value = read;
    return true;
}

LONG ReadStoredOr(IDriverInstance& driver, const Property& property, LONG fallback) {
    LONG value = fallback;
    return ReadStored(driver, property, value) ? value : fallback;
}

bool WriteAndReport(CBaseHandler& handler, const Property& property, LONG value, Report report) {
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    // A missing driver counts as a failed write and still passes through ReportWrite.
    const bool written = driver != nullptr &&
                         driver->SetProperty(property.name, &value, TypeCode(property.type), kValueSize, nullptr, 0, 0) == 0;
    ReportWrite(handler, property.name, written, report);
    return written;
}

bool WriteAndReport(CBaseHandler& handler, const char16_t* name, float value, Report report) {
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    const bool written =
        driver != nullptr && driver->SetProperty(name, &value, TypeCode(ValueType::Float), kValueSize, nullptr, 0, 0) == 0;
    ReportWrite(handler, name, written, report);
    return written;
}

bool WriteTruncated(CBaseHandler& handler, const Property& property, float value, Report report) {
    // 2.9 becomes 2 and -2.9 becomes -2. The range is tested in double because a float cannot hold
    // 2147483647 and would round the limit up to 2147483648, letting a value through that
    // overflows the cast.
    const double whole = std::trunc(static_cast<double>(value));
    if (!std::isfinite(value) || whole < -2147483648.0 || whole > 2147483647.0) {
        ReportWrite(handler, property.name, false, report);
        return false;
    }
    return WriteAndReport(handler, property, static_cast<LONG>(whole), report);
}

bool DiffersFromCache(IDriverInstance& driver, std::span<const Property> properties, const ModifiedGates& gates) {
    if (gates.feature != nullptr && driver.IsFeatureSupported(gates.feature) == 0) return false;
    for (size_t i = 0; i < properties.size(); ++i) {
        LONG device = 0, cached = 0;
        // Storing this device read would overwrite the cached side before it is compared, and no
        // change would ever be seen.
        ReadRaw(driver, properties[i], device, FALSE, FALSE);
        ReadRaw(driver, properties[i], cached, FALSE, TRUE);
        if (!SameValue(properties[i], device, cached, gates.tolerance)) return true;
        // Must follow the comparison: a master that went from 1 to 0 is itself a change the page
        // has to show. Once both sides hold 0, differences in the later properties are ignored.
        if (i == 0 && gates.stopWhenMasterOff && device == 0) return false;
    }
    return false;
}

bool WriteDefaultsWhenUnread(LONG endpointType, const Property& probe, std::span<const DefaultValue> defaults) {
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    if (driver == nullptr) return false;
    LONG value = 0;
    // Any successful answer, even a value of 0, counts as already set and leaves the endpoint
    // untouched.
    if (driver->GetPropertyByType(endpointType, probe.name, &value, TypeCode(probe.type), kValueSize, nullptr, 0, 0,
                                  TRUE, FALSE) == 0)
        return false;
    for (const DefaultValue& row : defaults) {
        // The property's type picks the member that is sent: `real` for Float, `integer` for the
        // other two.
        if (row.property.type == ValueType::Float)
            driver->SetPropertyByType(endpointType, row.property.name, &row.real, TypeCode(row.property.type),
                                      kValueSize, nullptr, 0, 0);
        else
            driver->SetPropertyByType(endpointType, row.property.name, &row.integer, TypeCode(row.property.type),
                                      kValueSize, nullptr, 0, 0);
    }
    return true;
}

// A value that no row holds clears the whole set.
void CheckRadioByValue(CBaseHandler& handler, std::span<const RadioButton> buttons, LONG value, BOOL redraw) {
    for (const RadioButton& row : buttons) SetCheck(handler, row.button, row.value == value, redraw);
}

std::optional<LONG> RadioValueOf(std::span<const RadioButton> buttons, std::u16string_view name) {
    for (const RadioButton& row : buttons)
        if (name == row.button) return row.value;
    return std::nullopt;
}

void EnableControls(CBaseHandler& handler, std::span<const char16_t* const> names, bool enabled, BOOL redraw) {
    for (const char16_t* name : names) EnableControl(handler, name, enabled, redraw);
}

void EnableControl(CBaseHandler& handler, const char16_t* name, bool enabled, BOOL redraw) {
    if (CxSkinCtrl* control = handler.FindControl(name)) control->EnableWindow(enabled ? TRUE : FALSE, redraw);
}

void SetVisible(CxSkinCtrl* control, bool visible, BOOL redraw) {
    if (control != nullptr) control->SetVisible(visible ? TRUE : FALSE, redraw);
}

void SetCheck(CBaseHandler& handler, const char16_t* name, bool checked, BOOL redraw) {
    // The cast gives null for a missing control and for one that is not a button, so both are
    // skipped.
    if (auto* button = dynamic_cast<IxSkinButton*>(handler.FindControl(name))) button->SetCheck(checked ? TRUE : FALSE, redraw);
}

LONG ReadChannelCount(IDriverInstance& driver) {
    SHORT channels = 0;
    LONG value = 0;
    if (driver.GetProperty(u"DevChannelNumControl", &value, TypeCode(ValueType::Integer), kValueSize, nullptr, 0, 0,
                           TRUE, FALSE) != 0)
        return 0;
    // Takes the low 16 bits of the little-endian value: 0x00020006 gives 6.
    std::memcpy(&channels, &value, sizeof(channels));
    return channels;
}

bool AnsweredDiffersFromCache(IDriverInstance& driver, const ReadPlace& place, const Property& property) {
    const auto read = [&](LONG& value, BOOL fromCache) {
        const LONG type = TypeCode(property.type);
        switch (place.at) {
        case ReadAt::ByType:
            return driver.GetPropertyByType(place.endpointType, property.name, &value, type, kValueSize, nullptr, 0, 0,
                                            FALSE, fromCache);
        case ReadAt::DefaultRender:
            return driver.GetDefaultRenderProperty(property.name, &value, type, kValueSize, nullptr, 0, 0, FALSE,
                                                   fromCache);
        case ReadAt::DefaultCapture:
            return driver.GetDefaultCaptureProperty(property.name, &value, type, kValueSize, nullptr, 0, 0, FALSE,
                                                    fromCache);
        case ReadAt::Current: break;
        }
        return ReadRaw(driver, property, value, FALSE, fromCache);
    };
    LONG device = 0, cached = 0;
    // Both reads must succeed before the values mean anything; a failure on either side answers
    // unchanged, unlike DiffersFromCache, which ignores the read results.
    if (read(device, FALSE) != 0 || read(cached, TRUE) != 0) return false;
    return !SameValue(property, device, cached, 0.0f);
}

}  // namespace effect_family
