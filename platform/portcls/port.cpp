/*
 * Holds the behaviour that port types share through PortBase, and creates ports for adapter
 * drivers. A port goes from PcNewPort through one successful Init, which stores the miniport,
 * counts the references it took back on the port and publishes the filter descriptor, to
 * ReleaseChildren, which undoes that. childLock_ covers the miniport pointer and that count during
 * teardown, eventLock_ the event list. Event handlers and miniport releases run with neither lock
 * held, so they may call back into the port.
 */
#include "platform/portcls/port.h"

#include <utility>

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/object_manager.h"
#include "platform/portcls/injected_failures.h"
#include "platform/portcls/wave_cyclic_port.h"

namespace portcls {
namespace {

// Answers QueryInterface with the PortBase itself, for port class's own use.
constexpr GUID kIidPortBase = base::GuidFromText("{6A1C2F1E-0B3D-4C55-9E37-2D4F5A6B7C8D}");

class PortTopology final : public TypedPort<IPortTopology> {
public:
    PortTopology() : TypedPort(IID_IPortTopology, IID_IMiniportTopology) {}

protected:
    NTSTATUS InitMiniport(PUNKNOWN unknownAdapter, PRESOURCELIST resourceList) override {
        // The cast is valid because InitPort asked the miniport for exactly the IID given to the
        // constructor above.
        return static_cast<PMINIPORTTOPOLOGY>(miniport_)->Init(unknownAdapter, resourceList, this);
    }
};

}  // namespace

PortBase::PortBase() { InitializeListHead(&events_); }

PortBase::~PortBase() { ReleaseChildren(); }

// Can run more than once: a second call finds an empty list and a null miniport and does nothing.
void PortBase::ReleaseChildren() {
    // Entries are unlinked under the lock but told about it afterwards, since a handler that calls
    // GenerateEventList would deadlock on the non-recursive eventLock_.
    std::vector<PKSEVENT_ENTRY> gone;
    {
        std::lock_guard guard(eventLock_);
        while (!IsListEmpty(&events_))
            gone.push_back(CONTAINING_RECORD(RemoveHeadList(&events_), KSEVENT_ENTRY, ListEntry));
    }
    // Must come before miniport_ is cleared, because RemoveEventEntry calls the handler only while
    // the port still has its miniport.
    for (PKSEVENT_ENTRY entry : gone) RemoveEventEntry(*this, entry, nullptr);
    PMINIPORT miniport = nullptr;
    {
        std::lock_guard guard(childLock_);
        descriptor_ = nullptr;
        miniportHeldReferences_ = 0;
        // The exchange lets one caller take the pointer, so the port's single reference is dropped
        // once even if two teardowns meet.
        miniport = std::exchange(miniport_, nullptr);
    }
    // Outside the lock: the miniport's release may release this port too.
    if (miniport != nullptr) miniport->Release();
}

ULONG PortBase::ReleasePort() {
    // A registered port is also held by its subdevice, so only a port that
    // never got registered can come down to its miniport's references.
    bool onlyMiniportLeft = false;
    {
        std::lock_guard guard(childLock_);
        // The reference being released is taken off first: with 3 references, 2 of them kept by
        // Init, 3 - 1 == 2 means nobody else holds the port.
        onlyMiniportLeft =
            miniport_ != nullptr && miniportHeldReferences_ > 0 && References() - 1 == miniportHeldReferences_;
    }
    // Runs after the block because ReleaseChildren takes childLock_ itself. The miniport's own
    // releases come back through here, find miniport_ null and go straight to ReleaseObject.
    if (onlyMiniportLeft) ReleaseChildren();  // our reference keeps the port alive meanwhile
    return ReleaseObject();
}

// AddRef happens under the lock, so ReleaseChildren cannot drop the last reference between the
// null check and the AddRef.
PMINIPORT PortBase::ReferenceMiniport(const PCFILTER_DESCRIPTOR** descriptor) {
    std::lock_guard guard(childLock_);
    const PCFILTER_DESCRIPTOR* described = descriptor_.load(std::memory_order_acquire);
    if (miniport_ == nullptr || described == nullptr) return nullptr;
    miniport_->AddRef();
    if (descriptor != nullptr) *descriptor = described;
    return miniport_;
}

NTSTATUS PortBase::CommonInterface(REFIID iid, PVOID* object) {
    if (iid == kIidPortBase && object != nullptr) {
        *object = this;
        // PortFromUnknown gives this reference back at once.
        AddRefObject();
        return STATUS_SUCCESS;
    }
    return FindInterface(iid, object,
                         {{&IID_IPortEvents, static_cast<IPortEvents*>(this)},
                          {&IID_IPortClsVersion, static_cast<IPortClsVersion*>(this)},
                          {&IID_IUnregisterSubdevice, static_cast<IUnregisterSubdevice*>(this)},
                          {&IID_IUnregisterPhysicalConnection, static_cast<IUnregisterPhysicalConnection*>(this)}});
}

// Ties the port to its miniport in a fixed order: typed interface, the miniport's Init, then its
// descriptor. Any failure leaves miniport_ null again, so Init may be tried once more.
NTSTATUS PortBase::InitPort(PDEVICE_OBJECT deviceObject, PUNKNOWN unknownMiniport, PUNKNOWN unknownAdapter,
                            PRESOURCELIST resourceList, const IID& miniportIid) {
    PAGED_CODE();
    if (deviceObject == nullptr || unknownMiniport == nullptr) return STATUS_INVALID_PARAMETER;
    if (miniport_ != nullptr) return STATUS_INVALID_DEVICE_REQUEST;  // initialised once
    deviceObject_ = deviceObject;
    PVOID typed = nullptr;
    // The reference this query adds becomes the one the port holds in miniport_.
    NTSTATUS status = unknownMiniport->QueryInterface(miniportIid, &typed);
    if (!NT_SUCCESS(status)) return status;
    miniport_ = static_cast<PMINIPORT>(typed);
    const LONG referencesBefore = References();
    status = InitMiniport(unknownAdapter, resourceList);
    // If the count goes from 1 to 3 during Init, the miniport kept 2 references, the number
    // ReleasePort later compares with.
    miniportHeldReferences_ = NT_SUCCESS(status) ? References() - referencesBefore : 0;
    PPCFILTER_DESCRIPTOR described = nullptr;
    if (NT_SUCCESS(status)) status = miniport_->GetDescription(&described);
    // A null descriptor must fail even on a success status, since Initialized() and
    // ReferenceMiniport read null as no miniport.
    if (NT_SUCCESS(status) && described == nullptr) status = STATUS_UNSUCCESSFUL;
    // Published last; the release store pairs with the acquire loads, so a reader that sees the
    // pointer also sees the set-up before it.
    if (NT_SUCCESS(status)) descriptor_.store(described, std::memory_order_release);
    if (!NT_SUCCESS(status)) {
        miniport_->Release();
        miniport_ = nullptr;
        descriptor_ = nullptr;
        miniportHeldReferences_ = 0;
    }
    return status;
}

NTSTATUS PortBase::CreatePin(FilterContext&, const MiniportInUse&, const KSPIN_CONNECT&, PKSDATAFORMAT, ULONG,
                             PFILE_OBJECT, PVOID*) {
    return STATUS_INVALID_DEVICE_REQUEST;  // a topology filter has no streaming pins
}

void PortBase::AddEventToEventList(PKSEVENT_ENTRY EventEntry) {
    // Linking an entry that is already listed would corrupt the list.
    if (EventEntry == nullptr || EventEntry->Listed) return;
    std::lock_guard guard(eventLock_);
    InsertTailList(&events_, &EventEntry->ListEntry);
    EventEntry->Listed = true;
}

// Signals the listed events that match and leaves them listed, so they can fire again. A null Set
// matches every set.
void PortBase::GenerateEventList(GUID* Set, ULONG EventId, BOOL PinEvent, ULONG PinId, BOOL NodeEvent,
                                 ULONG NodeId) {
    (void)PinId;
    std::lock_guard guard(eventLock_);
    for (PLIST_ENTRY link = events_.Flink; link != &events_; link = link->Flink) {
        auto* entry = CONTAINING_RECORD(link, KSEVENT_ENTRY, ListEntry);
        if (Set != nullptr && entry->Set != *Set) continue;
        if (entry->Id != EventId) continue;
        if (NodeEvent && entry->NodeId != NodeId) continue;
        // With neither a pin nor a node named, just filter events match, those whose NodeId is
        // ULONG(-1).
        if (!NodeEvent && !PinEvent && entry->NodeId != ULONG(-1)) continue;
        if (entry->Event != nullptr) KeSetEvent(entry->Event, 0, FALSE);
    }
}

void PortBase::RemoveEventsOf(PFILE_OBJECT file) {
    std::vector<PKSEVENT_ENTRY> gone;
    {
        std::lock_guard guard(eventLock_);
        for (PLIST_ENTRY link = events_.Flink; link != &events_;) {
            auto* entry = CONTAINING_RECORD(link, KSEVENT_ENTRY, ListEntry);
            // Steps on before unlinking, because the entry's links are no use for the walk once it
            // is off the list.
            link = link->Flink;
            if (entry->FileObject != file) continue;
            RemoveEntryList(&entry->ListEntry);
            gone.push_back(entry);
        }
    }
    for (PKSEVENT_ENTRY entry : gone) RemoveEventEntry(*this, entry, nullptr);
}

// Hands the entry to the caller, who then has to free it or list it again; null when the pair of
// file and data matches nothing.
PKSEVENT_ENTRY PortBase::TakeEvent(PFILE_OBJECT file, PKSEVENTDATA data) {
    std::lock_guard guard(eventLock_);
    for (PLIST_ENTRY link = events_.Flink; link != &events_; link = link->Flink) {
        auto* entry = CONTAINING_RECORD(link, KSEVENT_ENTRY, ListEntry);
        if (entry->FileObject != file || entry->EventData != data) continue;
        RemoveEntryList(&entry->ListEntry);
        entry->Listed = false;
        return entry;
    }
    return nullptr;
}

void RemoveEventEntry(PortBase& port, PKSEVENT_ENTRY entry, PIRP irp) {
    // Lives until the function returns, so the miniport and the EventItem table it owns outlast
    // the handler call.
    const MiniportInUse miniport(port);
    // A miniport that went with its subdevice meanwhile has no one left to
    // tell, and a handler finds its target through the request's miniport.
    if (miniport.Miniport() != nullptr && entry->EventItem != nullptr && entry->EventItem->Handler != nullptr) {
        // Zeroed, so the handler sees a null MinorTarget.
        PCEVENT_REQUEST request{};
        request.MajorTarget = miniport.Miniport();
        request.Node = entry->NodeId;
        request.EventItem = entry->EventItem;
        request.EventEntry = entry;
        request.Verb = PCEVENT_VERB_REMOVE;
        request.Irp = irp;
        entry->EventItem->Handler(&request);  // port class ignores what the handler says here
    }
    FreeEventEntry(entry);
}

void FreeEventEntry(PKSEVENT_ENTRY entry) {
    if (entry->EventReferenced) ObDereferenceObject(entry->Event);
    delete entry;
}

// The result carries no reference of its own; the caller's hold on the IUnknown has to keep the
// port alive.
PortBase* PortFromUnknown(PUNKNOWN unknown) {
    if (unknown == nullptr) return nullptr;
    PVOID port = nullptr;
    if (!NT_SUCCESS(unknown->QueryInterface(kIidPortBase, &port))) return nullptr;
    // Valid because CommonInterface stored the pointer as a PortBase*, so no base offset is lost
    // through the PVOID.
    auto* base = static_cast<PortBase*>(port);
    base->Unknown()->Release();
    return base;
}

PUNKNOWN NewTopologyPort() { return (new PortTopology())->Unknown(); }

}  // namespace portcls

NTSTATUS PcNewPort(PPORT* OutPort, REFCLSID ClassId) {
    PAGED_CODE();
    if (OutPort == nullptr) return STATUS_INVALID_PARAMETER;
    *OutPort = nullptr;
    if (NTSTATUS injected = portcls::InjectedFailure(portcls::PortClassCall::NewPort); !NT_SUCCESS(injected))
        return injected;
    PUNKNOWN port = nullptr;
    if (ClassId == CLSID_PortTopology) port = portcls::NewTopologyPort();
    else if (ClassId == CLSID_PortWaveCyclic) port = portcls::NewWaveCyclicPort();
    else return STATUS_INVALID_PARAMETER;  // no other port type is modelled
    PVOID asPort = nullptr;
    const NTSTATUS status = port->QueryInterface(IID_IPort, &asPort);
    // The query took the caller's reference, so the creation reference goes; if the query failed,
    // this frees the port.
    port->Release();
    *OutPort = NT_SUCCESS(status) ? static_cast<PPORT>(asPort) : nullptr;
    return status;
}

namespace portcls {

}  // namespace portcls
