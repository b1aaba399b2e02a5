/*
 * Gives the bodies of the fake driver's longer overrides. Each call in this group except
 * GetEndpointState goes through Record, which appends one line of text, the method name and then
 * chosen arguments split by spaces, and the override then answers from the public fields. Tests
 * match on that text, so its order and spacing are part of the contract. The lock covers the list
 * of calls, not the fields.
 */
#include "tests/panel/shell/main_window/recording_driver.h"

namespace main_window_testing {

namespace {

// Cuts each UTF-16 unit down to one char, so the text stays readable for ASCII names only.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

}  // namespace

std::vector<std::string> RecordingDriver::Calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

void RecordingDriver::Clear() {
    std::lock_guard guard(lock_);
    calls_.clear();
}

// Works on the copy from Calls(), so the mutex, which is not recursive, must not be held here. A
// prefix ending in "1" also matches an argument of 10.
size_t RecordingDriver::Count(const std::string& prefix) const {
    size_t count = 0;
    for (const std::string& call : Calls())
        if (call.starts_with(prefix)) ++count;
    return count;
}

void RecordingDriver::Record(std::string text) {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(text));
}

void RecordingDriver::RefreshEndpoints() {
    Record("RefreshEndpoints");
    // Zero passes the test, so a refresh can take the count down to nothing; a negative value
    // leaves it as it was.
    if (usableAfterRefresh >= 0) usable = usableAfterRefresh;
    if (endpointsAfterRefresh >= 0) endpoints = endpointsAfterRefresh;
    if (!currentTypeAfterRefresh.empty()) currentType = currentTypeAfterRefresh;
}

LONG RecordingDriver::RegisterNotifyCallback(ConforaEventCallback callback) {
    Record("RegisterNotifyCallback");
    eventCallback = callback;
    return 0;
}

void RecordingDriver::StartHidDevice(KvhidButtonCallback callback, KvhidFeedbackFunction* slot) {
    Record("StartHidDevice");
    buttonCallback = callback;
    feedbackSlot = slot;
}

void RecordingDriver::ToggleButtonProperty(LONG endpointType, LONG direction, const std::u16string& name, LONG* state,
                                           BOOL toggle) {
    Record("ToggleButtonProperty " + std::to_string(endpointType) + " " + std::to_string(direction) + " " +
           Narrow(name) + " " + std::to_string(toggle));
    // The answer is toggledState whatever `toggle` says; a caller that wants no state passes null.
    if (state != nullptr) *state = toggledState;
}

void RecordingDriver::ButtonToProperty(const ButtonDescription* button, LONG* endpointType, LONG* direction,
                                       std::u16string* name) {
    // The button and the three outputs are used unchecked, so none may be null. Code 105 gives the
    // HPSPK name, and any other code the ENC one.
    Record("ButtonToProperty " + std::to_string(button->buttonCode));
    *endpointType = button->endpointType;
    *direction = button->direction;
    *name = button->buttonCode == 105 ? u"Enable_TOVREN_HPSPK_LFX" : u"Enable_ENC_LFX";
}

LONG RecordingDriver::CloseHidDevice() {
    Record("CloseHidDevice");
    return 0;
}

LONG RecordingDriver::SetMainProperty(LPCWSTR name, const void* value, LONG valueType, LONG, const void* parameter,
                                      LONG, LONG) {
    // Both pointers are read as LONG whatever type and size are passed. Value 1, type 3 and
    // parameter 0 end the text with " 1 3 0".
    Record("SetMainProperty " + Narrow(name) + " " + std::to_string(*static_cast<const LONG*>(value)) + " " +
           std::to_string(valueType) + " " + std::to_string(*static_cast<const LONG*>(parameter)));
    return 0;
}

LONG RecordingDriver::GetMainProperty(LPCWSTR name, void*, LONG, LONG, void* parameter, LONG, LONG, BOOL storeInCache,
                                      BOOL) {
    Record("GetMainProperty " + Narrow(name) + " " + std::to_string(*static_cast<LONG*>(parameter)) + " " +
           std::to_string(storeInCache));
    // The value buffer is left untouched, even when the result is 0.
    return mainPropertyResult;
}

LONG RecordingDriver::GetEndpointState(const std::u16string& typeName) {
    // A lookup with find adds no entry for an unknown name.
    const auto found = endpointStates.find(typeName);
    return found == endpointStates.end() ? 1 : found->second;
}

void RecordingDriver::StopAllListenToDevice(BOOL markAll) { Record("StopAllListenToDevice " + std::to_string(markAll)); }

HANDLE RecordingDriver::InitEndpointFeatureDefaults() {
    Record("InitEndpointFeatureDefaults");
    return nullptr;
}

}  // namespace main_window_testing
