#pragma once
// CAudioHal: the base of the driver's hardware layers. One object per device
// keeps the device's control nodes and stream engines (one counted reference
// each), the engine information record, the device objects and the named
// callback object on which control changes are published, and gives every
// operation of the HAL interface its default. The HAL variants and the USB
// device object derive from it.
//
// Everything runs at PASSIVE_LEVEL. The node and engine lists change only in
// Init and destruction, so readers take no lock.
#include "driver/adapter/adapter_common.h"
#include "driver/adapter/driver_object.h"
#include "driver/adapter/kernel_mutex.h"
#include "driver/adapter/ptr_list.h"

class CAudioHal : public CUnknown, public IAdapterCommon, public IAdapterPowerManagement {
public:
    // Callback-object names are formatted into a buffer of this many bytes,
    // of which at most 49 characters are used.
    static constexpr ULONG kCallbackNameBytes = 102;

    explicit CAudioHal(PUNKNOWN outerUnknown);
    ~CAudioHal() override;

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // IAdapterCommon
    NTSTATUS GetEngineInfoByIndex(ULONG engineIndex, EngineInfo* info) override;
    NTSTATUS GetComponentId(KSCOMPONENTID* componentId) override;
    ULONG GetEngineCount() override;
    NTSTATUS GetEngine(ULONG index, IStreamEngine** engine) override;
    ULONG GetNodeCount() override;
    NTSTATUS GetNode(ULONG index, IAudioNode** node) override;
    PDEVICE_OBJECT GetDeviceObject() override;
    NTSTATUS Init(PRESOURCELIST resourceList, PDEVICE_OBJECT functionalDeviceObject,
                  PDEVICE_OBJECT lowerDeviceObject, PDEVICE_OBJECT physicalDeviceObject) override;
    NTSTATUS Start() override;
    NTSTATUS Stop() override;
    NTSTATUS RegisterCallback(PCALLBACK_FUNCTION routine, PVOID context, PVOID* registration) override;
    NTSTATUS UnregisterCallback(PVOID registration) override;
    NTSTATUS WaitReady() override;
    NTSTATUS DetectCapabilities() override;
    NTSTATUS PostInit() override;
    NTSTATUS GetEngineInfo(ULONG direction, ULONG endpointType, EngineInfo* info) override;

    // IAdapterPowerManagement
    void PowerChangeState(POWER_STATE newState) override;
    NTSTATUS QueryPowerChangeState(POWER_STATE newStateQuery) override;
    NTSTATUS QueryDeviceCapabilities(PDEVICE_CAPABILITIES capabilities) override;

    // The node list's last node with that id (no reference added).
    NTSTATUS FindNodeById(ULONG id, IAudioNode** node);
    // Each adds one reference and appends; used by the variants' builders.
    NTSTATUS AddNode(IAudioNode* node);
    NTSTATUS AddEngine(IStreamEngine* engine);

    // Held over whatever changes the engines' wave filters after start: an
    // output-type selection from its device request to its re-registration,
    // the status path's terminal re-read and filter update, and the update
    // on return to D0. Each takes a filter away and installs it again in
    // several steps; two interleaved would register a name twice, release a
    // port twice, or leave a filter under the old type's name. PASSIVE_LEVEL;
    // the owner may take it again, as a selection made by the status path does.
    CKernelMutex& SubdeviceLock() { return subdeviceLock_; }

protected:
    // Selector wiring and engine wiring of PostInit (audio_hal_wiring.cpp).
    void WireSelectors();
    void WireSelectorInput(IAudioMux* selector, ULONG sourceId, ULONG inputNumber);
    void WireEngines();
    // ApplyAll on every node with its index.
    enum class ApplyFailure { Stop, Continue };
    NTSTATUS ApplyAllNodes(ApplyFailure onFailure);

    PDEVICE_OBJECT functionalDeviceObject_ = nullptr;
    PDEVICE_OBJECT lowerDeviceObject_ = nullptr;
    PDEVICE_OBJECT physicalDeviceObject_ = nullptr;
    DEVICE_POWER_STATE powerState_ = PowerDeviceUnspecified;
    PCALLBACK_OBJECT callbackObject_ = nullptr;
    CPtrList* nodes_ = nullptr;
    CPtrList* engines_ = nullptr;
    EngineInfo engineInfo_{};  // filled by the variants; only stored and copied here

private:
    NTSTATUS CreateCallbackObject();
    void ReleaseLists();

    CKernelMutex subdeviceLock_;
};
