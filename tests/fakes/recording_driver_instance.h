#pragma once
// A driver instance that answers from tables and records what the panel
// asks of it: the current endpoint's integer properties and their cache,
// the default render endpoint's, features, endpoint states, and every write,
// selection and listening call as a line of text in order.
#include <map>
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
    std::map<std::u16string, LONG> endpointStates;  // by type name; 1 active
    std::u16string defaultRenderType = u"HeadPhone", defaultCaptureType = u"MicIn", currentType = u"HeadPhone";
    LONG endpointCount = 2;
    LONG asioSupported = 0;
    int defaultsChanged = 0;
    // "Set <name>=<value>", "Select <page>", "Listen <type> <on>", "RestoreListen",
    // "StopAllListen", "SyncButtons", "AsioPanel", "RefreshEndpoints", ...
    std::vector<std::string> log;

    // The lines of the log that begin with the prefix.
    std::vector<std::string> Lines(const std::string& prefix) const;

    int IsReady() override { return 1; }
    int IsJackEmpty() override { return 0; }
    void RefreshEndpoints() override { log.push_back("RefreshEndpoints"); }
    int RefreshDefaultEndpoints() override;
    LONG RegisterNotifyCallback(ConforaEventCallback) override { return 0; }
    void StartHidDevice(KvhidButtonCallback, KvhidFeedbackFunction*) override {}
    void ToggleButtonProperty(LONG, LONG, const std::u16string&, LONG*, BOOL) override {}
    void ButtonToProperty(const ButtonDescription*, LONG*, LONG*, std::u16string*) override {}
    void SyncButtons() override { log.push_back("SyncButtons"); }
    LONG CloseHidDevice() override { return 0; }
    LONG SetProperty(LPCWSTR name, const void* value, LONG valueType, LONG valueSize, const void* parameter,
                     LONG parameterType, LONG parameterSize) override;
    LONG SetPropertyByType(LONG, LPCWSTR, const void*, LONG, LONG, const void*, LONG, LONG) override { return -1; }
    LONG SetMainProperty(LPCWSTR, const void*, LONG, LONG, const void*, LONG, LONG) override { return 100; }
    std::vector<LONG>& AddDefaultRenderType(std::vector<LONG>& types) override { return types; }
    LONG GetProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter, LONG parameterType,
                     LONG parameterSize, BOOL storeInCache, BOOL fromCache) override;
    LONG GetPropertyByType(LONG, LPCWSTR, void*, LONG, LONG, void*, LONG, LONG, BOOL, BOOL) override { return -1; }
    LONG GetMainProperty(LPCWSTR, void*, LONG, LONG, void*, LONG, LONG, BOOL, BOOL) override { return 100; }
    LONG GetDefaultRenderProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter,
                                  LONG parameterType, LONG parameterSize, BOOL storeInCache, BOOL fromCache) override;
    LONG GetDefaultCaptureProperty(LPCWSTR, void*, LONG, LONG, void*, LONG, LONG, BOOL, BOOL) override { return 100; }
    LONG GetEndpointState(const std::u16string& typeName) override;
    LONG IsFeatureSupported(const std::u16string& name) override { return supported.count(name) != 0 ? 1 : 0; }
    LONG IsAsioSupported() override { return asioSupported; }
    int SetDefaultRenderEndpoint(const std::u16string& typeName) override;
    int SetDefaultCaptureEndpoint(const std::u16string& typeName) override;
    int SelectEndpoint(const std::u16string& pageName) override;
    int HasMainEndpoint() override { return 1; }
    int HasSpeakerEndpoint() override { return 0; }
    int PlayTestSound(const std::u16string&, int) override { return -1; }
    int StopTestSound() override { return 0; }
    int CloseTestSound() override { return 0; }
    void GetDefaultRenderTypeName(std::u16string& name) override { name = defaultRenderType; }
    void GetDefaultCaptureTypeName(std::u16string& name) override { name = defaultCaptureType; }
    void GetCurrentTypeName(std::u16string& name) override { name = currentType; }
    void GetMainTypeName(std::u16string& name) override { name = defaultRenderType; }
    void GetSpeakerTypeName(std::u16string& name) override { name.clear(); }
    LONG GetMaxChannels(BOOL) override { return 2; }
    // The type name followed by "Vol"; empty for an unknown type.
    void GetEndpointPageName(std::u16string& pageName, const std::u16string& typeName) override;
    void ShowAsioPanel() override { log.push_back("AsioPanel"); }
    LONG RunListenToDevice(const EndpointRecord*) override { return 0; }
    LONG StopListenToDevice(const EndpointRecord*) override { return 0; }
    void RestoreListenToDevice() override { log.push_back("RestoreListen"); }
    void StopAllListenToDevice(BOOL markAll) override;
    int SetListenToDevice(LONG endpointType, BOOL enable) override;
    void GetDeviceIdOfType(DeviceId*, LONG) override {}
    LONG EndpointTypeFromName(const std::u16string& name) override;
    LONG EndpointTypeFromNamePrefix(const std::u16string& name) override;
    void EndpointTypeName(std::u16string& name, LONG endpointType) override;
    DWORD GetLastSetTime() override { return 0; }
    HANDLE InitEndpointFeatureDefaults() override { return nullptr; }
    LONG CountUsableEndpoints() override { return endpointCount; }
    LONG GetEndpointCount() override { return endpointCount; }
    LONG GetActiveEndpointCount() override { return endpointCount; }
    void Release() override {}
};

}  // namespace shell_fake
