/*
 * Sets the calling contract between the panel and the device layer as an abstract class without
 * data, which CDriverInstance implements. RefreshEndpoints comes first in practice, because
 * selecting an endpoint and changing a default work on the records it builds. Property calls then
 * address an endpoint by its type or by a role such as main, default render or default capture.
 * Release ends the object's life, after which the pointer must not be used.
 */
#pragma once
// The panel's one way to the headset, in slot order. Every page handler, the
// application and the main window reach the device through it. Property
// operations answer 0 on success, -1 when the library, an export or the
// endpoint is missing, else the library's code (the wrappers of the main and
// default endpoints, and the writes, answer 100 when there is no endpoint).
// Value types: 0 integer, 1 integer or boolean, 2 float, 3 wide text, 4 raw
// bytes; a size of 0 with types 0 to 2 means 4 bytes.
#include <string>
#include <vector>

#include "panel/device/endpoint_record.h"
#include "platform/outside/kvhid/kvhid_exports.h"

// The value type of an integer or boolean property.
inline constexpr LONG kIntegerOrBoolean = 1;

// The declaration order fixes the slot numbers written beside the methods. Inserting, removing or
// moving a virtual method shifts the slots after it, so code built against the old order would
// call the wrong method.
class IDriverInstance {
public:
    virtual int IsReady() = 0;                                               // 1
    virtual int IsJackEmpty() = 0;                                           // 2
    // A successful refresh destroys the old records, so an EndpointRecord pointer kept from before
    // it is no longer valid. When the library cannot build its list, the old records stay.
    virtual void RefreshEndpoints() = 0;                                     // 3
    // Answers 1 when the default render or capture endpoint changed, else 0. It asks the records
    // already held, so an endpoint that has just appeared needs RefreshEndpoints.
    virtual int RefreshDefaultEndpoints() = 0;                               // 4
    virtual LONG RegisterNotifyCallback(ConforaEventCallback callback) = 0;  // 5
    // The slot is the caller's variable. If it is still held when the libraries are freed, null is
    // written through it, so it must live at least that long.
    virtual void StartHidDevice(KvhidButtonCallback callback, KvhidFeedbackFunction* feedbackSlot) = 0;  // 6
    virtual void ToggleButtonProperty(LONG endpointType, LONG direction, const std::u16string& name, LONG* state,
                                      BOOL toggle) = 0;  // 7
    virtual void ButtonToProperty(const ButtonDescription* button, LONG* endpointType, LONG* direction,
                                  std::u16string* name) = 0;  // 8
    virtual void SyncButtons() = 0;      // 9
    virtual LONG CloseHidDevice() = 0;   // 10
    // 11-14: reserved; they do nothing.
    virtual void Reserved11() {}
    // The reserved methods have empty bodies instead of being pure, so an implementing class can
    // leave them out while slot 15 and those after it keep their places.
    virtual void Reserved12(int, int, int) {}
    virtual void Reserved13(int) {}
    virtual void Reserved14(int) {}
    virtual LONG SetProperty(LPCWSTR name, const void* value, LONG valueType, LONG valueSize, const void* parameter,
                             LONG parameterType, LONG parameterSize) = 0;  // 15
    virtual LONG SetPropertyByType(LONG endpointType, LPCWSTR name, const void* value, LONG valueType, LONG valueSize,
                                   const void* parameter, LONG parameterType, LONG parameterSize) = 0;  // 16
    virtual LONG SetMainProperty(LPCWSTR name, const void* value, LONG valueType, LONG valueSize,
                                 const void* parameter, LONG parameterType, LONG parameterSize) = 0;  // 17
    virtual std::vector<LONG>& AddDefaultRenderType(std::vector<LONG>& types) = 0;  // 18
    // Sizes count bytes, not characters: a buffer of 256 wide characters is passed as 512.
    virtual LONG GetProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter,
                             LONG parameterType, LONG parameterSize, BOOL storeInCache, BOOL fromCache) = 0;  // 19
    virtual LONG GetPropertyByType(LONG endpointType, LPCWSTR name, void* value, LONG valueType, LONG valueSize,
                                   void* parameter, LONG parameterType, LONG parameterSize, BOOL storeInCache,
                                   BOOL fromCache) = 0;  // 20
    virtual LONG GetMainProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter,
                                 LONG parameterType, LONG parameterSize, BOOL storeInCache, BOOL fromCache) = 0;  // 21
    virtual LONG GetDefaultRenderProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter,
                                          LONG parameterType, LONG parameterSize, BOOL storeInCache,
                                          BOOL fromCache) = 0;  // 22
    virtual LONG GetDefaultCaptureProperty(LPCWSTR name, void* value, LONG valueType, LONG valueSize, void* parameter,
                                           LONG parameterType, LONG parameterSize, BOOL storeInCache,
                                           BOOL fromCache) = 0;  // 23
    virtual LONG GetEndpointState(const std::u16string& typeName) = 0;         // 24
    virtual LONG IsFeatureSupported(const std::u16string& name) = 0;           // 25: non-zero when supported
    virtual LONG IsAsioSupported() = 0;                                        // 26
    // Answers 1 after a switch. A 0 is not always a failure: it also comes back when the endpoint
    // is already the default, besides an unsuitable type, a missing record or a refused write.
    virtual int SetDefaultRenderEndpoint(const std::u16string& typeName) = 0;  // 27
    // Follows the rules of the render call, except that the LED light's type name answers 1 at
    // once without touching a device.
    virtual int SetDefaultCaptureEndpoint(const std::u16string& typeName) = 0; // 28
    // Answers 1 when the page's endpoint type was found and was not already current, even if that
    // endpoint is inactive; there is then no current endpoint. Callers should therefore not read 1
    // as "an endpoint is now selected".
    virtual int SelectEndpoint(const std::u16string& pageName) = 0;            // 29
    virtual int HasMainEndpoint() = 0;                                         // 30
    virtual int HasSpeakerEndpoint() = 0;                                      // 31
    virtual int PlayTestSound(const std::u16string& wavePath, int channel) = 0;  // 32
    virtual int StopTestSound() = 0;                                           // 33
    virtual int CloseTestSound() = 0;                                          // 34
    virtual void GetDefaultRenderTypeName(std::u16string& name) = 0;           // 35
    virtual void GetDefaultCaptureTypeName(std::u16string& name) = 0;          // 36
    virtual void GetCurrentTypeName(std::u16string& name) = 0;                 // 37
    virtual void GetMainTypeName(std::u16string& name) = 0;                    // 38
    virtual void GetSpeakerTypeName(std::u16string& name) = 0;                 // 39
    virtual LONG GetMaxChannels(BOOL useCurrent) = 0;                          // 40
    virtual void GetEndpointPageName(std::u16string& pageName, const std::u16string& typeName) = 0;  // 41
    virtual void ShowAsioPanel() = 0;                                          // 42
    virtual LONG RunListenToDevice(const EndpointRecord* record) = 0;          // 43
    virtual LONG StopListenToDevice(const EndpointRecord* record) = 0;         // 44
    virtual void RestoreListenToDevice() = 0;                                  // 45
    virtual void StopAllListenToDevice(BOOL markAll) = 0;                      // 46
    virtual int SetListenToDevice(LONG endpointType, BOOL enable) = 0;         // 47
    virtual void GetDeviceIdOfType(DeviceId* deviceId, LONG endpointType) = 0; // 48
    virtual LONG EndpointTypeFromName(const std::u16string& name) = 0;         // 49
    virtual LONG EndpointTypeFromNamePrefix(const std::u16string& name) = 0;   // 50
    virtual void EndpointTypeName(std::u16string& name, LONG endpointType) = 0;  // 51
    virtual DWORD GetLastSetTime() = 0;                                        // 52
    // Starts the DirectX-version worker, which the instance owns and joins.
    virtual HANDLE InitEndpointFeatureDefaults() = 0;                          // 53
    // Counts the endpoints in state 1 that answer the probe. The panel's own records are left
    // alone, but the library is made to rebuild its device list.
    virtual LONG CountUsableEndpoints() = 0;                                   // 54
    virtual LONG GetEndpointCount() = 0;                                       // 55
    virtual LONG GetActiveEndpointCount() = 0;                                 // 56
    virtual void Release() = 0;                                                // 57
    // Deleting through this base would compile, but it would skip the step in Release that empties
    // the process's slot and leave that slot pointing at freed memory. Release is the way to end
    // an instance.
    virtual ~IDriverInstance() = default;                                      // 58
};
