#pragma once
// The lighting library stand-in's state: the model's buttons and lighting,
// whether the device is open and for whom, the lighting as last set, the
// client's button callback, the scripted faults, the call log and the
// library's thread (started by StartDevice, ended by CloseDevice).
#include <mutex>
#include <optional>
#include <string>

#include "platform/outside/common/call_log.h"
#include "platform/outside/common/fault_script.h"
#include "platform/outside/common/headset_model.h"
#include "platform/outside/common/kept_values.h"
#include "platform/outside/common/library_thread.h"
#include "platform/outside/kvhid/kvhid_exports.h"

namespace outside {

class KvhidLibrary {
public:
    KvhidLibrary() : thread_(imports_) {}

    void Bind(const OrvLibraryImports* imports);
    void Detach() { thread_.Stop(); }
    // As a fresh load leaves it, without the unload and load: the device
    // closed and its thread stopped, the model read again from the library's
    // folder, and the lighting (the kept one too), faults and log as they
    // start.
    void Reset();

    LONG StartDevice(KvhidButtonCallback callback, LPCWSTR vendor, LPCWSTR product);
    LONG CloseDevice();
    HRESULT GetButtonDescription(ButtonDescription* buffer, ULONG* bytes);
    LONG GetCallBack(KvhidFeedbackFunction* slot);
    LONG Feedback(const ButtonDescription* button);
    LONG GetLedSupport(LONG* supported);
    LONG SetLedStatus(LONG status);
    LONG SetLedConfiguration(LONG mode, LONG arraySize, LONG intervalMs);
    LONG SetLedColorArray(LONG count, const BYTE* red, const BYTE* green, const BYTE* blue);

    // Test hooks.
    LONG Press(LONG buttonCode);
    KvhidLedState LedState() const;
    FaultScript& Faults() { return faults_; }
    CallLog& Log() { return log_; }
    bool ThreadRunning() const { return thread_.Running(); }

private:
    // The lighting is the device's: kept in the library's folder when it
    // changes, and what a load of the same model starts from.
    void KeepLightingLocked();
    void RestoreLightingLocked();

    const OrvLibraryImports* imports_ = nullptr;
    mutable std::mutex lock_;
    std::optional<HeadsetModel> model_;
    uint64_t modelFingerprint_ = 0;
    KeptValues kept_;  // the lighting as the library's folder keeps it
    bool open_ = false;
    KvhidButtonCallback callback_ = nullptr;
    KvhidLedState led_{};
    FaultScript faults_;
    CallLog log_;
    LibraryThread thread_;
};

}  // namespace outside
