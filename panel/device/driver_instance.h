#pragma once
// CDriverInstance: the process's one IDriverInstance. It binds the
// configuration and lighting libraries, owns the endpoint records, the
// property exchange buffers and locks, the device-info store and the
// lighting state, and is the only writer of the property-value cache.
//
// Threads: the libraries call back on threads of their own, and those
// callbacks touch nothing here but posting (the shell's work); the UI thread
// uses the list, the cache and the store. The get, set and list locks are
// kept (list lock first, then get or set) for the workers that still read:
// the DirectX-version worker, which the instance starts once and joins.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "panel/device/device_info_setting.h"
#include "panel/device/driver_instance_interface.h"
#include "panel/device/library_exports.h"
#include "platform/ui/sync_api.h"

class IAppServices;

// The driver's enumeration-interface GUID, given to the configuration library.
inline constexpr GUID kEnumerationInterfaceGuid = base::GuidFromText("{488FF329-C235-47B7-BDC7-FBEA7BF18FEF}");

class CDriverInstance final : public IDriverInstance {
public:
    // The process's instance, made on the first call from the application
    // services (GetAppServices); none without them or when memory runs out.
    static CDriverInstance* GetDriverInstance();

    int IsReady() override;
    int IsJackEmpty() override;
    void RefreshEndpoints() override;
    int RefreshDefaultEndpoints() override;
    LONG RegisterNotifyCallback(ConforaEventCallback callback) override;
    void StartHidDevice(KvhidButtonCallback callback, KvhidFeedbackFunction* feedbackSlot) override;
    void ToggleButtonProperty(LONG endpointType, LONG direction, const std::u16string& name, LONG* state,
                              BOOL toggle) override;
    void ButtonToProperty(const ButtonDescription* button, LONG* endpointType, LONG* direction,
                          std::u16string* name) override;
    void SyncButtons() override;
    LONG CloseHidDevice() override;
    LONG SetProperty(LPCWSTR name, const void* value, LONG valueType, LONG valueSize, const void* parameter,
                     LONG parameterType, LONG parameterSize) override;
    LONG SetPropertyByType(LONG endpointType, LPCWSTR name, const void* value, LONG valueType, LONG valueSize,
                           const void* parameter, LONG parameterType, LONG parameterSize) override;
    LONG SetMainProperty(LPCWSTR name, const void* value, LONG valueType, LONG valueSize, const void* parameter,
                         LONG parameterType, LONG parameterSize) override;
    std::vector<LONG>& AddDefaultRenderType(std::vector<LONG>& types) override;
    LONG GetProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter, LONG parameterType,
                     LONG parameterSize, BOOL storeInCache, BOOL fromCache) override;
    LONG GetPropertyByType(LONG endpointType, LPCWSTR name, void* value, LONG valueType, LONG valueSize,
                           void* parameter, LONG parameterType, LONG parameterSize, BOOL storeInCache,
                           BOOL fromCache) override;
    LONG GetMainProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter,
                         LONG parameterType, LONG parameterSize, BOOL storeInCache, BOOL fromCache) override;
    LONG GetDefaultRenderProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter,
                                  LONG parameterType, LONG parameterSize, BOOL storeInCache, BOOL fromCache) override;
    LONG GetDefaultCaptureProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter,
                                   LONG parameterType, LONG parameterSize, BOOL storeInCache, BOOL fromCache) override;
    LONG GetEndpointState(const std::u16string& typeName) override;
    LONG IsFeatureSupported(const std::u16string& name) override;
    LONG IsAsioSupported() override;
    int SetDefaultRenderEndpoint(const std::u16string& typeName) override;
    int SetDefaultCaptureEndpoint(const std::u16string& typeName) override;
    int SelectEndpoint(const std::u16string& pageName) override;
    int HasMainEndpoint() override;
    int HasSpeakerEndpoint() override;
    int PlayTestSound(const std::u16string& wavePath, int channel) override;
    int StopTestSound() override;
    int CloseTestSound() override;
    void GetDefaultRenderTypeName(std::u16string& name) override;
    void GetDefaultCaptureTypeName(std::u16string& name) override;
    void GetCurrentTypeName(std::u16string& name) override;
    void GetMainTypeName(std::u16string& name) override;
    void GetSpeakerTypeName(std::u16string& name) override;
    LONG GetMaxChannels(BOOL useCurrent) override;
    void GetEndpointPageName(std::u16string& pageName, const std::u16string& typeName) override;
    void ShowAsioPanel() override;
    LONG RunListenToDevice(const EndpointRecord* record) override;
    LONG StopListenToDevice(const EndpointRecord* record) override;
    void RestoreListenToDevice() override;
    void StopAllListenToDevice(BOOL markAll) override;
    int SetListenToDevice(LONG endpointType, BOOL enable) override;
    void GetDeviceIdOfType(DeviceId* deviceId, LONG endpointType) override;
    LONG EndpointTypeFromName(const std::u16string& name) override;
    LONG EndpointTypeFromNamePrefix(const std::u16string& name) override;
    void EndpointTypeName(std::u16string& name, LONG endpointType) override;
    DWORD GetLastSetTime() override;
    HANDLE InitEndpointFeatureDefaults() override;
    LONG CountUsableEndpoints() override;
    LONG GetEndpointCount() override;
    LONG GetActiveEndpointCount() override;
    void Release() override;

    // ---- Used by other parts of the panel ----
    LONG SetDeviceProperty(const EndpointRecord* record, LPCWSTR name, const void* value, LONG valueType,
                           LONG valueSize, const void* parameter, LONG parameterType, LONG parameterSize);
    LONG GetDeviceProperty(const EndpointRecord* record, LPCWSTR name, void* value, LONG valueType, LONG valueSize,
                           void* parameter, LONG parameterType, LONG parameterSize, BOOL storeInCache,
                           BOOL fromCache);
    // The button step of a press or a synchronisation: the button's property
    // is read (and with toggle inverted and written), and when the library
    // wants feedback the record's state is set and the feedback slot called.
    void RunButtonStep(ButtonDescription& button, BOOL toggle);
    LONG HasHPAmplifier() const { return headphoneAmplifier_; }
    std::u16string GetDirectXVersion() const;
    const std::u16string& AsioGuidText() const { return asioGuid_; }

    LONG GetLedSupport(LONG* supported);
    void GetLedState(LONG* status, LONG* mode, LONG* interval, DWORD* colour);
    LONG SetLedStatus(LONG status, BOOL keep);
    // Without keep the device gets the configuration and the record keeps
    // the lit state it had (the lighting page's dark configuration).
    LONG SetLedConfiguration(LONG mode, LONG arraySize, LONG interval, BOOL keep = TRUE);
    LONG SetLedColorArray(LONG count, const BYTE* red, const BYTE* green, const BYTE* blue, BOOL keep);
    LONG LoadLedSettings(BOOL apply);
    LONG SaveLedSettings();

    CDeviceInfoSetting& DeviceInfo() { return deviceInfo_; }

    // The largest of 8, 6, 4, 2 channels the record plays at 16 bits and
    // 44100 Hz (asked once, again while the answer is 0); 0 for none.
    LONG GetMaxChannelCount(EndpointRecord* record);
    bool ProbeEndpoint(EndpointRecord& record, bool includeInactive);

private:
    struct LightingState {
        std::u16string vendor, product;
        std::array<BYTE, 128> red{}, green{}, blue{};
        LONG status = 0, mode = 0, arraySize = 0, interval = 0;
    };

    explicit CDriverInstance(IAppServices& app);
    ~CDriverInstance() override;

    void LoadLibraries();
    void FreeLibraries();
    void ClassifyRecord(EndpointRecord& record, LONG pass);
    void ClearEndpoints();
    int SelectEndpointByType(LONG type);
    int SelectDefaultAsCurrent();
    bool ReadDefaultFlag(EndpointRecord& record);
    int SetDefaultEndpoint(const std::u16string& typeName, bool render);
    EndpointRecord* FirstOfType(LONG type, bool activeOnly);
    EndpointRecord* FirstPresentOfType(LONG type);
    void ReadAsioGuid();
    LONG FeatureOf(const EndpointRecord& record, const std::u16string& feature);
    void WaitForDirectXWorker();
    static DWORD DirectXVersionWorker(LPVOID instance);
    void SetLightingDefaults();
    std::u16string SettingsPath() const;

    IAppServices& app_;
    HMODULE confora_ = nullptr;
    HMODULE kvhid_ = nullptr;
    ConforaExports conforaExports_;
    KvhidExports kvhidExports_;

    EndpointRecord* current_ = nullptr;
    EndpointRecord* defaultRender_ = nullptr;
    EndpointRecord* defaultCapture_ = nullptr;
    EndpointRecord* main_ = nullptr;
    EndpointRecord* speaker_ = nullptr;
    EndpointRecord* micIn_ = nullptr;
    EndpointRecord* lineIn_ = nullptr;
    EndpointRecord* auxIn_ = nullptr;
    std::vector<std::unique_ptr<EndpointRecord>> endpoints_;

    std::unique_ptr<std::array<BYTE, 1024>> getValue_, getParameter_, setValue_, setParameter_;
    CRITICAL_SECTION getLock_{}, setLock_{}, listLock_{};
    CDeviceInfoSetting deviceInfo_;
    DWORD lastSetTime_ = 0;
    mutable CRITICAL_SECTION directXLock_{};
    std::u16string directXVersion_;
    HANDLE directXWorker_ = nullptr;
    LONG headphoneAmplifier_ = 0;
    LONG jackEmpty_ = 0;
    std::u16string asioGuid_;
    LONG micListenStopped_ = 1, lineListenStopped_ = 1, auxListenStopped_ = 1;
    std::map<std::u16string, std::array<LONG, 3>, std::less<>> surroundBlocks_;
    LightingState lighting_;
    KvhidFeedbackFunction* feedbackSlot_ = nullptr;
};
