#pragma once
// The ports behind PcNewPort: a topology port and a WaveCyclic port over one
// base that keeps the miniport, its filter descriptor, the registration of
// the subdevice and the port's event list.
#include <memory>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/list_entry.h"
#include "platform/kernel/machine.h"
#include "platform/portcls/portcls.h"
#include "platform/portcls/unknown_base.h"

// What kernel streaming keeps for an enabled event. Drivers only pass it on
// (AddEventToEventList); the port signals it when its event is generated.
struct KSEVENT_ENTRY {
    LIST_ENTRY ListEntry;
    PVOID Object;
    PKSEVENTDATA EventData;
    ULONG NotificationType;
    GUID Set;
    ULONG Id;
    ULONG NodeId;  // ULONG(-1) for a filter event
    PFILE_OBJECT FileObject;
    PKEVENT Event;  // referenced when it came from a handle
    bool EventReferenced;
    bool Listed;
    const PCEVENT_ITEM* EventItem;  // whose handler hears PCEVENT_VERB_REMOVE when the event goes
};

namespace portcls {

class FilterContext;
class MiniportInUse;

class PortBase : public UnknownBase,
                 public IPortEvents,
                 public IPortClsVersion,
                 public IUnregisterSubdevice,
                 public IUnregisterPhysicalConnection {
public:
    PortBase();
    ~PortBase() override;

    // IPortEvents
    void AddEventToEventList(PKSEVENT_ENTRY EventEntry) override;
    void GenerateEventList(GUID* Set, ULONG EventId, BOOL PinEvent, ULONG PinId, BOOL NodeEvent,
                           ULONG NodeId) override;
    // IPortClsVersion
    DWORD GetVersion() override { return kernel::CurrentMachine().Get<portcls::InstalledVersion>().value; }
    // IUnregisterSubdevice
    NTSTATUS UnregisterSubdevice(PDEVICE_OBJECT DeviceObject, PUNKNOWN Unknown) override;
    // IUnregisterPhysicalConnection
    NTSTATUS UnregisterPhysicalConnection(PDEVICE_OBJECT DeviceObject, PUNKNOWN FromUnknown, ULONG FromPin,
                                          PUNKNOWN ToUnknown, ULONG ToPin) override;

    // The port's own IUnknown (the interface PcNewPort hands out).
    virtual PUNKNOWN Unknown() = 0;
    PMINIPORT Miniport() const { return miniport_; }
    const PCFILTER_DESCRIPTOR* Descriptor() const { return descriptor_.load(std::memory_order_acquire); }
    PDEVICE_OBJECT DeviceObject() const { return deviceObject_; }
    bool Initialized() const { return Descriptor() != nullptr; }
    // The miniport with a reference for the caller, who releases it, and
    // its descriptor; null once the subdevice went away.
    PMINIPORT ReferenceMiniport(const PCFILTER_DESCRIPTOR** descriptor = nullptr);

    // A pin of this port's filter is being created from a client's
    // KSPIN_CONNECT and format; null context and a status when refused.
    virtual NTSTATUS CreatePin(FilterContext& filter, const MiniportInUse& miniport, const KSPIN_CONNECT& connect,
                               PKSDATAFORMAT format, ULONG formatBytes, PFILE_OBJECT file, PVOID* context);

    // Unregistration breaks the cycle a miniport makes by holding its port:
    // the port lets go of the miniport (and the miniport then of the port).
    // The filter's files left open answer STATUS_DEVICE_REMOVED from then on.
    void ReleaseChildren();
    // A port whose subdevice was never registered (its registration failed)
    // is deleted when the adapter releases it, as the subdevice-creation
    // pattern relies on: when the last reference other than those its
    // miniport took during Init goes, the port first lets go of the miniport.
    ULONG ReleasePort();

    // Drops the events enabled through `file` (its handle is closing).
    void RemoveEventsOf(PFILE_OBJECT file);
    // Removes one enabled event by the KSEVENTDATA it was enabled with.
    PKSEVENT_ENTRY TakeEvent(PFILE_OBJECT file, PKSEVENTDATA data);

protected:
    NTSTATUS InitPort(PDEVICE_OBJECT deviceObject, PUNKNOWN unknownMiniport, PUNKNOWN unknownAdapter,
                      PRESOURCELIST resourceList, const IID& miniportIid);
    NTSTATUS CommonInterface(REFIID iid, PVOID* object);
    // Calls the miniport's own Init; the derived port knows its interface.
    virtual NTSTATUS InitMiniport(PUNKNOWN unknownAdapter, PRESOURCELIST resourceList) = 0;

    PMINIPORT miniport_ = nullptr;  // the typed interface, referenced
    LONG miniportHeldReferences_ = 0;  // what the miniport's Init kept on this port
    // Guards miniport_ and miniportHeldReferences_ once the port is in use:
    // an unregistration and the last release of a service DPC may meet.
    std::mutex childLock_;
    // Read without the lock by requests on the filter's files, which may
    // arrive while the subdevice is unregistered on another thread.
    std::atomic<PPCFILTER_DESCRIPTOR> descriptor_{nullptr};
    PDEVICE_OBJECT deviceObject_ = nullptr;

private:
    std::mutex eventLock_;
    LIST_ENTRY events_;
};

// What a create or a property request works with: the port's miniport,
// referenced for the whole request, and its filter descriptor, which the
// miniport owns. An unregistration on another thread meanwhile lets go of
// the port's reference only, so nothing the request reads is freed under
// it. Empty when the subdevice went away first (the request is refused
// with STATUS_DEVICE_REMOVED).
class MiniportInUse {
public:
    explicit MiniportInUse(PortBase& port) : port_(port), miniport_(port.ReferenceMiniport(&descriptor_)) {}
    ~MiniportInUse() {
        if (miniport_ != nullptr) miniport_->Release();
    }
    MiniportInUse(const MiniportInUse&) = delete;
    MiniportInUse& operator=(const MiniportInUse&) = delete;

    explicit operator bool() const { return miniport_ != nullptr; }
    PortBase& Port() const { return port_; }
    PMINIPORT Miniport() const { return miniport_; }
    const PCFILTER_DESCRIPTOR& Descriptor() const { return *descriptor_; }

private:
    PortBase& port_;
    const PCFILTER_DESCRIPTOR* descriptor_ = nullptr;
    PMINIPORT miniport_;
};

// What every port type shares on top of PortBase: its own interface (the
// one PcNewPort hands out), IPort::Init with the miniport interface of that
// port type, and the device properties.
template <typename PortInterface>
class TypedPort : public PortBase, public PortInterface {
public:
    TypedPort(const IID& portIid, const IID& miniportIid) : portIid_(portIid), miniportIid_(miniportIid) {}
    NTSTATUS QueryInterface(REFIID iid, PVOID* object) override { return QueryInterfaceImpl(iid, object); }
    ULONG AddRef() override { return AddRefObject(); }
    ULONG Release() override { return ReleasePort(); }
    NTSTATUS QueryInterfaceImpl(REFIID iid, PVOID* object) {
        if (iid == IID_IUnknown || iid == IID_IPort || iid == portIid_)
            return FindInterface(iid, object, {{&iid, static_cast<PortInterface*>(this)}});
        return CommonInterface(iid, object);
    }
    NTSTATUS Init(PDEVICE_OBJECT DeviceObject, PIRP, PUNKNOWN UnknownMiniport, PUNKNOWN UnknownAdapter,
                  PRESOURCELIST ResourceList) override {
        return InitPort(DeviceObject, UnknownMiniport, UnknownAdapter, ResourceList, miniportIid_);
    }
    NTSTATUS GetDeviceProperty(DEVICE_REGISTRY_PROPERTY property, ULONG length, PVOID buffer,
                               PULONG result) override {
        return PcGetDeviceProperty(deviceObject_, property, length, buffer, result);
    }
    PUNKNOWN Unknown() override { return static_cast<PortInterface*>(this); }

private:
    const IID& portIid_;
    const IID& miniportIid_;
};

// Frees an event entry (dereferencing its event).
void FreeEventEntry(PKSEVENT_ENTRY entry);
// Tells the event's handler it is being disabled (PCEVENT_VERB_REMOVE; `irp`
// is null when the file closes; no call when the miniport went away
// meanwhile), then frees the entry. The entry must already be off the port's
// list.
void RemoveEventEntry(PortBase& port, PKSEVENT_ENTRY entry, PIRP irp);

// The port object behind an IUnknown from PcNewPort, or null for any other.
PortBase* PortFromUnknown(PUNKNOWN unknown);
PUNKNOWN NewTopologyPort();

}  // namespace portcls
