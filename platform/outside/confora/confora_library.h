#pragma once
// The configuration library stand-in's state: the model it answers from, the
// endpoints as they stand now (state, default flags, remembered writes), the
// list the last CreateDeviceList built, the client's callback, the scripted
// faults, the call log and the library's thread.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/outside/common/call_log.h"
#include "platform/outside/common/fault_script.h"
#include "platform/outside/common/headset_model.h"
#include "platform/outside/common/kept_values.h"
#include "platform/outside/common/library_thread.h"
#include "platform/outside/confora/confora_exports.h"

namespace outside {

struct LiveEndpoint {
    const EndpointModel* model;
    LONG state;
    bool isDefault;
    std::map<std::pair<std::u16string, std::string>, std::u16string> values;  // (name, raw key) -> text
};

class ConforaLibrary {
public:
    ConforaLibrary() : thread_(imports_) {}

    void Bind(const OrvLibraryImports* imports);
    void Detach() { thread_.Stop(); }
    // As a fresh load leaves it, without the unload and load: the thread
    // stopped, the model read again from the library's folder, and whatever
    // a client or a test did (values, the values the device kept, list,
    // callback, faults, log) dropped.
    void Reset();

    LONG Init(const GUID* guid);
    LONG UnInit();
    LONG RegisterCallback(ConforaEventCallback callback, void* context);
    LONG CreateDeviceList();
    LONG GetDeviceCount(LONG direction, LONG* count);
    LONG GetDeviceById(LONG direction, LONG index, DeviceId* record);
    LONG PropertyControl(const DeviceId* device, LPCWSTR name, void** value, void** parameter, BYTE write);
    LONG EndpointCall(const char* exportName, const DeviceId* device, const std::string& detail);
    LONG ContextCall(const char* exportName);
    // A started sound ends by itself after the model's length: one event of
    // type 8 from the library's thread. Stopping or closing it first (with
    // success) means it never ends by itself.
    LONG PlayTestSound(const DeviceId* device, const std::string& detail);
    LONG EndTestSoundCall(const char* exportName);
    LONG ShowAsioPanel(const GUID* guid);

    // Test hooks.
    LONG SetState(ULONG endpointId, LONG state);
    LONG RaiseEvent(ULONG endpointId, LONG eventType, LONG eventKind);
    LONG SetValue(ULONG endpointId, std::u16string_view name, std::u16string_view text);
    LONG GetValue(ULONG endpointId, std::u16string_view name, std::u16string& text);
    FaultScript& Faults() { return faults_; }
    CallLog& Log() { return log_; }
    bool ThreadRunning() const { return thread_.Running(); }

private:
    // The callback an event goes to, with the event logged; null when none.
    std::pair<ConforaEventCallback, void*> EventTarget(ULONG endpointId, LONG eventType, LONG eventKind);
    // The model in the library's folder, with its endpoints as they start:
    // the values the device keeps for that model, its defaults otherwise.
    void ReadModelLocked();
    // The device keeps its values: written to the library's folder when
    // they differ from what it kept last. False when they would pass what a
    // start reads back, and nothing was written (logged).
    bool KeepValuesLocked();
    void RestoreKeptValuesLocked();
    LiveEndpoint* FindLocked(LONG id);
    // The output terminal chosen now, 0 when no endpoint has one.
    int32_t OutputTerminalLocked() const;
    LONG ReadLocked(LiveEndpoint& endpoint, const std::u16string& name, void** value, void** parameter);
    LONG WriteLocked(LiveEndpoint& endpoint, const std::u16string& name, void** value, void** parameter);
    // "DevFormatControl": 12 bytes setting the three format properties.
    LONG WriteFormatLocked(LiveEndpoint& endpoint, const void* value);
    // The property's text at the key: written, else keyed, else its default.
    static std::u16string ValueTextLocked(const LiveEndpoint& endpoint, const PropertyModel& property,
                                          const std::string& key);
    // Keeps the text at the key and, for a coupled level, the other view;
    // false (nothing kept) for a channel the level does not have.
    static bool StoreLocked(LiveEndpoint& endpoint, const PropertyModel& property, const std::string& key,
                            std::u16string text);

    const OrvLibraryImports* imports_ = nullptr;
    mutable std::mutex lock_;
    std::optional<HeadsetModel> model_;
    uint64_t modelFingerprint_ = 0;
    KeptValues kept_;  // as the library's folder keeps them
    std::vector<LiveEndpoint> endpoints_;
    std::vector<LONG> listed_[2];  // endpoint ids of the last list, by direction
    bool initialised_ = false;
    unsigned soundEnd_ = 0;  // the library thread's work that ends the playing sound
    ConforaEventCallback callback_ = nullptr;
    void* context_ = nullptr;
    FaultScript faults_;
    CallLog log_;
    LibraryThread thread_;
};

}  // namespace outside
