#pragma once
// A driver instance that answers from tables and records what the panel
// asks of it, as lines of text in order: the current endpoint's integer
// properties and their cache, the default render endpoint's, features,
// endpoint states and counts, the main endpoint's property calls, the
// headset buttons, and every write, selection and listening call. The log
// is guarded: a library thread may record while the UI thread reads.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "panel/device/driver_instance_interface.h"

namespace shell_fake {

class RecordingDriverInstance final : public IDriverInstance {
public:
    using Values = std::map<std::u16string, LONG>;

    // The current endpoint: a read answers -1 for a name in `unreadable`
    // or missing from `device`; a write answers 5 for one in `unwritable`.
    Values device, cache;
    std::set<std::u16string> unreadable, unwritable;
    Values defaultRender, defaultRenderCache;
    std::set<std::u16string> supported;
    // By type name, 1 active; a type missing answers `missingEndpointState`.
    std::map<std::u16string, LONG> endpointStates;
    LONG missingEndpointState = 0;
    std::u16string defaultRenderType = u"HeadPhone", defaultCaptureType = u"MicIn", currentType = u"HeadPhone";
    std::u16string mainType = u"HeadPhone";
    int ready = 1;
    int jackEmpty = 0;
    LONG usable = 2, endpoints = 2, active = 2;
    // After RefreshEndpoints the counts and the current type become these
    // (when set).
    LONG usableAfterRefresh = -1, endpointsAfterRefresh = -1;
    std::u16string currentTypeAfterRefresh;
    LONG asioSupported = 0;
    int defaultsChanged = 0;
    // What the main endpoint's reads and writes answer.
    LONG mainPropertyResult = 0;
    // What a toggled headset button's property becomes.
    LONG toggledState = 1;
    ConforaEventCallback eventCallback = nullptr;
    KvhidButtonCallback buttonCallback = nullptr;
    KvhidFeedbackFunction* feedbackSlot = nullptr;
    // The first active endpoint of each type: a type missing here has none
    // (its reads and writes answer -1); 4-byte values, floats by their bits
    // (Bits, Real). A by-type write answers 5 for a name in `unwritable`, a
    // read 5 for one in `unreadableByType` or missing from a present type.
    std::map<LONG, Values> byType, byTypeCache;
    std::set<std::u16string> unreadableByType;
    int hasMainEndpoint = 1;
    // What PlayTestSound answers (1 started, 0 refused, as the driver
    // instance answers); StopTestSound runs `onStopTestSound` first (a test
    // holds the stop there), on the thread that stops.
    int playResult = 0;
    std::function<void()> onStopTestSound;
    // Hears every read by type from the device (not from the cache), in order.
    std::function<void(LONG type, const std::u16string& name)> onReadByType;
    // When set, reads that carry a parameter block of two or more 32-bit
    // words (on the current endpoint or by type) are queries: each is
    // recorded as "Query <name> <word 0>,<word 1> <parameter type> <size>"
    // (by type: "QueryByType <type> ...") and answered by `query` from the
    // name and the second word; nothing answers -1.
    std::function<std::optional<LONG>(const std::u16string& name, LONG argument)> query;
    static LONG Bits(float value);
    static float Real(LONG bits);

    // "Set <name>=<value>" (a float as %g), "SetByType <type> <name>=<value>",
    // "PlayTestSound <file> <id>", "StopTestSound", "CloseTestSound", "Select <page>", "Listen <type> <on>",
    // "RestoreListenToDevice", "StopAllListenToDevice <mark>", "SyncButtons",
    // "AsioPanel", "RefreshEndpoints", "StartHidDevice", "Release", ...
    std::vector<std::string> Calls() const;
    // The lines that begin with the prefix, and how many.
    std::vector<std::string> Lines(const std::string& prefix) const;
    size_t Count(const std::string& prefix) const { return Lines(prefix).size(); }
    void Clear();

    int IsReady() override { return ready; }
    int IsJackEmpty() override { return jackEmpty; }
    void RefreshEndpoints() override;
    int RefreshDefaultEndpoints() override;
    LONG RegisterNotifyCallback(ConforaEventCallback callback) override;
    void StartHidDevice(KvhidButtonCallback callback, KvhidFeedbackFunction* slot) override;
    void ToggleButtonProperty(LONG endpointType, LONG direction, const std::u16string& name, LONG* state,
                              BOOL toggle) override;
    void ButtonToProperty(const ButtonDescription* button, LONG* endpointType, LONG* direction,
                          std::u16string* name) override;
    void SyncButtons() override { Record("SyncButtons"); }
    LONG CloseHidDevice() override;
    LONG SetProperty(LPCWSTR name, const void* value, LONG valueType, LONG valueSize, const void* parameter,
                     LONG parameterType, LONG parameterSize) override;
    LONG SetPropertyByType(LONG endpointType, LPCWSTR name, const void* value, LONG valueType, LONG valueSize,
                           const void* parameter, LONG parameterType, LONG parameterSize) override;
    LONG SetMainProperty(LPCWSTR name, const void* value, LONG valueType, LONG valueSize, const void* parameter,
                         LONG parameterType, LONG parameterSize) override;
    std::vector<LONG>& AddDefaultRenderType(std::vector<LONG>& types) override { return types; }
    LONG GetProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter, LONG parameterType,
                     LONG parameterSize, BOOL storeInCache, BOOL fromCache) override;
    LONG GetPropertyByType(LONG endpointType, LPCWSTR name, void* value, LONG valueType, LONG valueSize,
                           void* parameter, LONG parameterType, LONG parameterSize, BOOL storeInCache,
                           BOOL fromCache) override;
    LONG GetMainProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter,
                         LONG parameterType, LONG parameterSize, BOOL storeInCache, BOOL fromCache) override;
    LONG GetDefaultRenderProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter,
                                  LONG parameterType, LONG parameterSize, BOOL storeInCache, BOOL fromCache) override;
    LONG GetDefaultCaptureProperty(LPCWSTR, void*, LONG, LONG, void*, LONG, LONG, BOOL, BOOL) override { return 100; }
    LONG GetEndpointState(const std::u16string& typeName) override;
    LONG IsFeatureSupported(const std::u16string& name) override { return supported.count(name) != 0 ? 1 : 0; }
    LONG IsAsioSupported() override { return asioSupported; }
    int SetDefaultRenderEndpoint(const std::u16string& typeName) override;
    int SetDefaultCaptureEndpoint(const std::u16string& typeName) override;
    int SelectEndpoint(const std::u16string& pageName) override;
    int HasMainEndpoint() override { return hasMainEndpoint; }
    int HasSpeakerEndpoint() override { return 0; }
    int PlayTestSound(const std::u16string& wavePath, int channel) override;
    int StopTestSound() override;
    int CloseTestSound() override;
    void GetDefaultRenderTypeName(std::u16string& name) override { name = defaultRenderType; }
    void GetDefaultCaptureTypeName(std::u16string& name) override { name = defaultCaptureType; }
    void GetCurrentTypeName(std::u16string& name) override { name = currentType; }
    void GetMainTypeName(std::u16string& name) override { name = mainType; }
    void GetSpeakerTypeName(std::u16string& name) override { name.clear(); }
    LONG GetMaxChannels(BOOL) override { return 2; }
    // The type name followed by "Vol"; empty for an unknown type.
    void GetEndpointPageName(std::u16string& pageName, const std::u16string& typeName) override;
    void ShowAsioPanel() override { Record("AsioPanel"); }
    LONG RunListenToDevice(const EndpointRecord*) override { return 0; }
    LONG StopListenToDevice(const EndpointRecord*) override { return 0; }
    void RestoreListenToDevice() override { Record("RestoreListenToDevice"); }
    void StopAllListenToDevice(BOOL markAll) override;
    int SetListenToDevice(LONG endpointType, BOOL enable) override;
    void GetDeviceIdOfType(DeviceId*, LONG) override {}
    LONG EndpointTypeFromName(const std::u16string& name) override;
    LONG EndpointTypeFromNamePrefix(const std::u16string& name) override;
    void EndpointTypeName(std::u16string& name, LONG endpointType) override;
    DWORD GetLastSetTime() override { return 0; }
    HANDLE InitEndpointFeatureDefaults() override;
    LONG CountUsableEndpoints() override { return usable; }
    LONG GetEndpointCount() override { return endpoints; }
    LONG GetActiveEndpointCount() override { return active; }
    void Release() override { Record("Release"); }

private:
    void Record(std::string line);
    LONG AnswerQuery(const std::string& line, LPCWSTR name, const void* parameter, void* value);

    mutable std::mutex lock_;
    std::vector<std::string> log_;
};

}  // namespace shell_fake
