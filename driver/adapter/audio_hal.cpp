#include "driver/adapter/audio_hal.h"

#include <cstring>

#include "driver/adapter/list_element.h"
#include "driver/adapter/named_callback.h"
#include "driver/adapter/pool_tags.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/debug_print.h"

namespace {

template <typename Interface>
NTSTATUS AppendCounted(CPtrList* list, Interface* element) {
    if (element == nullptr) return STATUS_INVALID_PARAMETER;
    if (list == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    element->AddRef();
    if (list->AddTail(element) != nullptr) return STATUS_SUCCESS;
    element->Release();
    return STATUS_INSUFFICIENT_RESOURCES;
}

}  // namespace

CAudioHal::CAudioHal(PUNKNOWN outerUnknown) : CUnknown(outerUnknown) {}

CAudioHal::~CAudioHal() {
    PAGED_CODE();
    ReleaseLists();
    DropNamedCallbackObject(&callbackObject_);
}

NTSTATUS CAudioHal::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    return AnswerFromTable(iid, object,
                           {{&IID_IUnknown, static_cast<IAdapterCommon*>(this)},
                            {&IID_IAdapterCommon, static_cast<IAdapterCommon*>(this)},
                            {&IID_IAdapterPowerManagement, static_cast<IAdapterPowerManagement*>(this)}});
}

NTSTATUS CAudioHal::Init(PRESOURCELIST resourceList, PDEVICE_OBJECT functionalDeviceObject,
                         PDEVICE_OBJECT lowerDeviceObject, PDEVICE_OBJECT physicalDeviceObject) {
    PAGED_CODE();
    UNREFERENCED_PARAMETER(resourceList);
    nodes_ = new (NonPagedPool, pool_tags::kHalLists) CPtrList;
    engines_ = new (NonPagedPool, pool_tags::kHalLists) CPtrList;
    NTSTATUS status = nodes_ != nullptr && engines_ != nullptr ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    if (NT_SUCCESS(status)) status = CreateCallbackObject();
    if (NT_SUCCESS(status)) {
        functionalDeviceObject_ = functionalDeviceObject;
        lowerDeviceObject_ = lowerDeviceObject;
        physicalDeviceObject_ = physicalDeviceObject;
        powerState_ = PowerDeviceD0;
        status = DetectCapabilities();
    }
    if (NT_SUCCESS(status)) status = PostInit();
    // Whatever the builders added is given back, once per element.
    if (!NT_SUCCESS(status)) ReleaseLists();
    return status;
}

// The name must be unique per HAL; the object's address is.
NTSTATUS CAudioHal::CreateCallbackObject() {
    auto* name = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, kCallbackNameBytes, pool_tags::kHalCallbackName));
    if (name == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    const NTSTATUS status = CreateNamedCallbackObject(name, kCallbackNameBytes, u"\\Callback\\AudioHalAddr%p",
                                                      static_cast<PVOID>(this), &callbackObject_);
    ExFreePoolWithTag(name, pool_tags::kHalCallbackName);
    return status;
}

void CAudioHal::ReleaseLists() {
    ReleaseEachAndDelete(nodes_);
    ReleaseEachAndDelete(engines_);
}

NTSTATUS CAudioHal::GetEngineInfoByIndex(ULONG engineIndex, EngineInfo* info) {
    UNREFERENCED_PARAMETER(engineIndex);
    if (info == nullptr) return STATUS_INVALID_PARAMETER;
    *info = engineInfo_;
    return STATUS_SUCCESS;
}

NTSTATUS CAudioHal::GetEngineInfo(ULONG direction, ULONG endpointType, EngineInfo* info) {
    UNREFERENCED_PARAMETER(direction);
    UNREFERENCED_PARAMETER(endpointType);
    if (info == nullptr) return STATUS_INVALID_PARAMETER;
    *info = engineInfo_;
    return STATUS_SUCCESS;
}

// Only the USB device object knows its component id.
NTSTATUS CAudioHal::GetComponentId(KSCOMPONENTID* componentId) {
    UNREFERENCED_PARAMETER(componentId);
    return STATUS_INVALID_DEVICE_REQUEST;
}

ULONG CAudioHal::GetEngineCount() { return ListCount(engines_); }
ULONG CAudioHal::GetNodeCount() { return ListCount(nodes_); }
NTSTATUS CAudioHal::GetEngine(ULONG index, IStreamEngine** engine) { return ListElement(engines_, index, engine); }
NTSTATUS CAudioHal::GetNode(ULONG index, IAudioNode** node) { return ListElement(nodes_, index, node); }
PDEVICE_OBJECT CAudioHal::GetDeviceObject() { return functionalDeviceObject_; }
NTSTATUS CAudioHal::AddNode(IAudioNode* node) { return AppendCounted(nodes_, node); }
NTSTATUS CAudioHal::AddEngine(IStreamEngine* engine) { return AppendCounted(engines_, engine); }

NTSTATUS CAudioHal::FindNodeById(ULONG id, IAudioNode** node) {
    if (node == nullptr) return STATUS_INVALID_PARAMETER;
    *node = nullptr;
    if (nodes_ == nullptr || nodes_->IsEmpty()) return STATUS_UNSUCCESSFUL;
    POSITION position = nodes_->GetHeadPosition();
    PVOID data = nullptr;
    while (nodes_->GetNext(&position, &data)) {
        auto* candidate = static_cast<IAudioNode*>(data);
        if (candidate->GetId() == id) *node = candidate;
    }
    return *node != nullptr ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

// Node results are ignored: one node that cannot start does not keep the
// others from it.
NTSTATUS CAudioHal::Start() {
    PAGED_CODE();
    for (ULONG i = 0; i < GetNodeCount(); ++i) {
        IAudioNode* node = nullptr;
        if (NT_SUCCESS(GetNode(i, &node))) node->Start();
    }
    return STATUS_SUCCESS;
}

NTSTATUS CAudioHal::Stop() {
    PAGED_CODE();
    for (ULONG i = 0; i < GetNodeCount(); ++i) {
        IAudioNode* node = nullptr;
        if (NT_SUCCESS(GetNode(i, &node))) node->Stop();
    }
    return STATUS_SUCCESS;
}

NTSTATUS CAudioHal::RegisterCallback(PCALLBACK_FUNCTION routine, PVOID context, PVOID* registration) {
    return RegisterOnCallbackObject(callbackObject_, routine, context, registration);
}

NTSTATUS CAudioHal::UnregisterCallback(PVOID registration) {
    ExUnregisterCallback(registration);
    return STATUS_SUCCESS;
}

NTSTATUS CAudioHal::WaitReady() { return STATUS_SUCCESS; }

// Each variant walks its own descriptors.
NTSTATUS CAudioHal::DetectCapabilities() { return STATUS_NOT_IMPLEMENTED; }

NTSTATUS CAudioHal::PostInit() {
    PAGED_CODE();
    WireSelectors();
    WireEngines();
    return ApplyAllNodes(ApplyFailure::Stop);
}

NTSTATUS CAudioHal::ApplyAllNodes(ApplyFailure onFailure) {
    NTSTATUS first = STATUS_SUCCESS;
    for (ULONG i = 0; i < GetNodeCount(); ++i) {
        IAudioNode* node = nullptr;
        if (!NT_SUCCESS(GetNode(i, &node))) continue;
        const NTSTATUS status = node->ApplyAll(i);
        if (NT_SUCCESS(status)) continue;
        if (onFailure == ApplyFailure::Stop) return status;
        DbgPrint("CAudioHal: node %lu (id %lu) refused its values on return to D0: %08lX\n", i, node->GetId(),
                 static_cast<ULONG>(status));
        if (NT_SUCCESS(first)) first = status;
    }
    return first;
}
