// The headset's two buttons: starting the lighting library's button device,
// the button-to-property rows and the per-record toggle-and-feedback step.
#include <memory>

#include "panel/device/device_id_text.h"
#include "panel/device/driver_instance.h"

namespace {

struct ButtonRow {
    LONG code;
    const char16_t* property;
};
constexpr ButtonRow kButtons[] = {
    {105, u"Enable_TOVREN_HPSPK_LFX"},
    {108, u"Enable_ENC_LFX"},
};

// At most this many button records are asked of the library.
constexpr ULONG kMaxButtons = 64;

}  // namespace

// Each output is optional. For a button code with no row, the name is left as it was, so the
// caller should pass an empty string; code 108 gives "Enable_ENC_LFX".
void CDriverInstance::ButtonToProperty(const ButtonDescription* button, LONG* endpointType, LONG* direction,
                                       std::u16string* name) {
    if (button == nullptr) return;
    if (endpointType != nullptr) *endpointType = button->endpointType;
    if (direction != nullptr) *direction = button->direction;
    for (const ButtonRow& row : kButtons)
        if (row.code == button->buttonCode && name != nullptr) *name = row.property;
}

// Type and direction must both match, and the first such record must be active. Otherwise the
// property is not touched and *state keeps the caller's value.
void CDriverInstance::ToggleButtonProperty(LONG endpointType, LONG direction, const std::u16string& name, LONG* state,
                                           BOOL toggle) {
    const EndpointRecord* record = nullptr;
    for (const auto& each : endpoints_) {
        if (each->Type() == endpointType && each->Direction() == direction) {
            record = each.get();
            break;
        }
    }
    if (record == nullptr || record->State() != 1) return;
    LONG value = 0;
    GetPropertyByType(endpointType, name.c_str(), &value, 0, 4, nullptr, 0, 0, TRUE, FALSE);
    if (toggle) {
        // Anything but 1 counts as off: 1 becomes 0, while 0 or 3 becomes 1.
        value = value != 1 ? 1 : 0;
        SetPropertyByType(endpointType, name.c_str(), &value, 0, 4, nullptr, 0, 0);
    }
    if (state != nullptr) *state = value;
}

// Handles one button from start to end: finds its property, reads or flips it, then reports the
// result to the library if the record asks for feedback.
void CDriverInstance::RunButtonStep(ButtonDescription& button, BOOL toggle) {
    LONG type = 0, direction = 0;
    std::u16string name;
    ButtonToProperty(&button, &type, &direction, &name);
    // Each record starts from 0, so a button whose endpoint is gone never
    // reports the state of the button before it.
    LONG state = 0;
    ToggleButtonProperty(type, direction, name, &state, toggle);
    if (button.feedback == 0) return;
    button.state = state == 1 ? 1 : 0;
    // The slot is a pointer to a function pointer, so both levels are tested. It is read afresh at
    // each step, and the variable behind it must live as long as buttons are handled.
    if (feedbackSlot_ != nullptr && *feedbackSlot_ != nullptr) (*feedbackSlot_)(&button, 0);
}

// Asks twice: a call with no buffer is expected to fail with E_INVALIDARG and give the byte count,
// and the second call fetches the records. Passing FALSE for the toggle means the current states
// are reported without changing a property.
void CDriverInstance::SyncButtons() {
    if (kvhid_ == nullptr || kvhidExports_.GetButtonDescription == nullptr) return;
    ULONG bytes = 0;
    if (kvhidExports_.GetButtonDescription(nullptr, &bytes) != E_INVALIDARG || bytes == 0) return;
    const ULONG count = std::min<ULONG>(bytes / sizeof(ButtonDescription), kMaxButtons);
    if (count == 0) return;
    auto buttons = std::make_unique<ButtonDescription[]>(count);
    // This is the size of the buffer really allocated, which is smaller than the library's figure
    // when the cap applies.
    ULONG size = count * static_cast<ULONG>(sizeof(ButtonDescription));
    // Only records the library filled are synchronised.
    if (kvhidExports_.GetButtonDescription(buttons.get(), &size) != S_OK) return;
    for (ULONG i = 0; i < count; ++i) RunButtonStep(buttons[i], FALSE);
}

// With no close function loaded the answer is 0, and nothing is called.
LONG CDriverInstance::CloseHidDevice() {
    if (kvhidExports_.CloseDevice == nullptr) return 0;
    return kvhidExports_.CloseDevice();
}

// Closes the running device before starting again, so any later early return leaves it closed. The
// identifiers come from the first endpoint alone.
void CDriverInstance::StartHidDevice(KvhidButtonCallback callback, KvhidFeedbackFunction* feedbackSlot) {
    if (kvhid_ == nullptr || endpoints_.empty()) return;
    CloseHidDevice();
    WCHAR text[256] = {};
    if (GetDeviceProperty(endpoints_.front().get(), u"GetDeviceID", text, 3, sizeof(text), nullptr, 0, 0, TRUE,
                          FALSE) != 0)
        return;
    std::u16string vendor, product;
    // A vendor of "1A2B" is stored as "0x1A2B". When the text does not yield the pair, both are
    // cleared so that the start call cannot reuse identifiers from an earlier device.
    if (VendorAndProduct(text, vendor, product)) {
        lighting_.vendor = u"0x" + vendor;
        lighting_.product = u"0x" + product;
    } else {
        lighting_.vendor.clear();
        lighting_.product.clear();
    }
    if (kvhidExports_.StartDevice == nullptr ||
        kvhidExports_.StartDevice(callback, lighting_.vendor.c_str(), lighting_.product.c_str()) != 0)
        return;
    LoadLedSettings(TRUE);
    // The slot must be stored and then filled before SyncButtons, whose feedback goes through it;
    // the other way round, the first states would not be reported.
    feedbackSlot_ = feedbackSlot;
    if (kvhidExports_.GetCallBack != nullptr && feedbackSlot != nullptr) kvhidExports_.GetCallBack(feedbackSlot);
    SyncButtons();
}
