/*
 * Stands in for the device driver behind IDriverInstance, so main window code can run against
 * answers fixed in advance. A test sets the public fields, lets the window call in, then reads the
 * list of calls or uses the callbacks the window handed over. Overrides that call Record leave a
 * trace; the other inline ones just return a field or a constant. A missing entry in the list
 * therefore proves something only for the recorded methods.
 */
#pragma once
// A driver instance that records the calls the main window makes, in
// order, and answers what the test set: endpoint counts, type and page
// names, endpoint states, the button rows and the toggled state.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "panel/device/driver_instance_interface.h"

namespace main_window_testing {

// The list may be filled from several threads, but the fields have no lock, so set them before
// another thread can call in.
class RecordingDriver final : public IDriverInstance {
public:
    // Returns a copy, which stays valid while further calls are recorded.
    std::vector<std::string> Calls() const;
    // Empties the list alone; the answers and the stored callbacks stay.
    void Clear();
    // Calls whose text begins with `prefix`.
    size_t Count(const std::string& prefix) const;

    int ready = 1;
    int jackEmpty = 0;
    // The three counts are independent, and nothing keeps them consistent with one another.
    LONG usable = 2;
    LONG endpoints = 2;
    LONG active = 2;
    // After RefreshEndpoints the counts become these (when set).
    LONG usableAfterRefresh = -1;
    // -1 means not set. With endpoints at 2 and this at 0, GetEndpointCount gives 2 before the
    // refresh and 0 after it. `active` has no such partner and stays as set.
    LONG endpointsAfterRefresh = -1;
    // Answers for both the current type and the default render type, so the two cannot differ
    // here.
    std::u16string currentType = u"HeadPhone";
    // While this is empty, a refresh keeps currentType.
    std::u16string currentTypeAfterRefresh;
    std::u16string mainType = u"HeadPhone";
    std::map<std::u16string, LONG> endpointStates;  // missing: 1
    LONG mainPropertyResult = 0;
    LONG toggledState = 1;
    // Null until the window registers, so a test must let that happen before it calls through this
    // pointer. The same holds for buttonCallback and StartHidDevice.
    ConforaEventCallback eventCallback = nullptr;
    KvhidButtonCallback buttonCallback = nullptr;
    // Points at the caller's own variable, which must outlive any use the test makes of it.
    KvhidFeedbackFunction* feedbackSlot = nullptr;

    int IsReady() override { return ready; }
    int IsJackEmpty() override { return jackEmpty; }
    void RefreshEndpoints() override;
    // Unlike RefreshEndpoints, this changes no field and leaves no entry.
    int RefreshDefaultEndpoints() override { return 0; }
    LONG RegisterNotifyCallback(ConforaEventCallback callback) override;
    void StartHidDevice(KvhidButtonCallback callback, KvhidFeedbackFunction* slot) override;
    void ToggleButtonProperty(LONG endpointType, LONG direction, const std::u16string& name, LONG* state,
                              BOOL toggle) override;
    void ButtonToProperty(const ButtonDescription* button, LONG* endpointType, LONG* direction,
                          std::u16string* name) override;
    void SyncButtons() override { Record("SyncButtons"); }
    LONG CloseHidDevice() override;
    // Succeeds without an entry, so property writes show up in the list only when they go through
    // SetMainProperty.
    LONG SetProperty(LPCWSTR, const void*, LONG, LONG, const void*, LONG, LONG) override { return 0; }
    LONG SetPropertyByType(LONG, LPCWSTR, const void*, LONG, LONG, const void*, LONG, LONG) override { return 0; }
    LONG SetMainProperty(LPCWSTR name, const void* value, LONG valueType, LONG valueSize, const void* parameter,
                         LONG parameterType, LONG parameterSize) override;
    std::vector<LONG>& AddDefaultRenderType(std::vector<LONG>& types) override { return types; }
    // Fails and leaves the buffer alone, as do the other getters that return -1; GetMainProperty
    // is the one whose result a test can choose.
    LONG GetProperty(LPCWSTR, void*, LONG, LONG, void*, LONG, LONG, BOOL, BOOL) override { return -1; }
    LONG GetPropertyByType(LONG, LPCWSTR, void*, LONG, LONG, void*, LONG, LONG, BOOL, BOOL) override { return -1; }
    LONG GetMainProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter,
                         LONG parameterType, LONG parameterSize, BOOL storeInCache, BOOL fromCache) override;
    LONG GetDefaultRenderProperty(LPCWSTR, void*, LONG, LONG, void*, LONG, LONG, BOOL, BOOL) override { return -1; }
    LONG GetDefaultCaptureProperty(LPCWSTR, void*, LONG, LONG, void*, LONG, LONG, BOOL, BOOL) override { return -1; }
    LONG GetEndpointState(const std::u16string& typeName) override;
    LONG IsFeatureSupported(const std::u16string&) override { return 1; }
    LONG IsAsioSupported() override { return 0; }
    int SetDefaultRenderEndpoint(const std::u16string&) override { return 0; }
    int SetDefaultCaptureEndpoint(const std::u16string&) override { return 0; }
    int SelectEndpoint(const std::u16string&) override { return 0; }
    int HasMainEndpoint() override { return 1; }
    int HasSpeakerEndpoint() override { return 0; }
    int PlayTestSound(const std::u16string&, int) override { return 0; }
    int StopTestSound() override { return 0; }
    int CloseTestSound() override { return 0; }
    void GetDefaultRenderTypeName(std::u16string& name) override { name = currentType; }
    void GetDefaultCaptureTypeName(std::u16string& name) override { name = u"MicIn"; }
    void GetCurrentTypeName(std::u16string& name) override { name = currentType; }
    void GetMainTypeName(std::u16string& name) override { name = mainType; }
    // The empty name agrees with HasSpeakerEndpoint, which answers 0.
    void GetSpeakerTypeName(std::u16string& name) override { name.clear(); }
    LONG GetMaxChannels(BOOL) override { return 2; }
    void GetEndpointPageName(std::u16string& pageName, const std::u16string& typeName) override {
        // "HeadPhone" becomes "HeadPhoneVol".
        pageName = typeName + u"Vol";
    }
    void ShowAsioPanel() override {}
    LONG RunListenToDevice(const EndpointRecord*) override { return 0; }
    LONG StopListenToDevice(const EndpointRecord*) override { return 0; }
    void RestoreListenToDevice() override { Record("RestoreListenToDevice"); }
    void StopAllListenToDevice(BOOL markAll) override;
    int SetListenToDevice(LONG, BOOL) override { return 0; }
    void GetDeviceIdOfType(DeviceId*, LONG) override {}
    LONG EndpointTypeFromName(const std::u16string&) override { return 0; }
    LONG EndpointTypeFromNamePrefix(const std::u16string&) override { return 0; }
    void EndpointTypeName(std::u16string& name, LONG) override { name.clear(); }
    DWORD GetLastSetTime() override { return 0; }
    HANDLE InitEndpointFeatureDefaults() override;
    LONG CountUsableEndpoints() override { return usable; }
    LONG GetEndpointCount() override { return endpoints; }
    LONG GetActiveEndpointCount() override { return active; }
    // Does not delete the object, so a test can still read the calls after the window has released
    // its driver.
    void Release() override { Record("Release"); }

private:
    void Record(std::string text);
    // Mutable because Calls() is const and still has to lock.
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};

}  // namespace main_window_testing
