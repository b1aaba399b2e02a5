/*
 * Property requests enter at DispatchFilterProperty, event requests at EnableEvent and
 * DisableEvent. A property or enable request has its fixed header copied out of the client's input
 * buffer, is matched by set and id against the automation table of the filter or of the named
 * node, and ends in the item's handler, which gets a request record built on the stack. Filter
 * properties without the topology flag are offered to DispatchPortClassProperty before the tables
 * are searched. An enabled event outlives its request as a heap KSEVENT_ENTRY, which DisableEvent
 * takes back from the port.
 */
#include "platform/portcls/ks_dispatch.h"

#include <cstring>
#include <vector>

#include "platform/io/irp.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/object_manager.h"
#include "platform/portcls/adapter_device.h"

namespace portcls {
namespace {

// Masking with these bits drops modifiers before the verb is compared: 0x10000001 (a GET on a
// node) becomes 1. GET and SET together become 3, which equals no single verb and is refused.
constexpr ULONG kVerbs = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_BASICSUPPORT;

// The index is not checked here, so callers bound it by the table's count first. An item size of 0
// means the items are exactly of type Item; a larger declared size lets a table carry longer
// items.
template <typename Item>
const Item* ItemAt(const Item* items, ULONG itemSize, ULONG index) {
    const ULONG stride = itemSize == 0 ? sizeof(Item) : itemSize;
    // The product is formed in 64 bits, so a large index cannot wrap round to an earlier item.
    // With a stride of 40, index 3 lies 120 bytes in.
    return reinterpret_cast<const Item*>(reinterpret_cast<const UCHAR*>(items) + uint64_t{stride} * index);
}

// The first item with the same set and id wins. A null table or no match both give null, which the
// caller turns into STATUS_NOT_FOUND.
const PCPROPERTY_ITEM* FindProperty(const PCAUTOMATION_TABLE* table, const KSPROPERTY& property) {
    if (table == nullptr) return nullptr;
    for (ULONG i = 0; i < table->PropertyCount; ++i) {
        const PCPROPERTY_ITEM* item = ItemAt(table->Properties, table->PropertyItemSize, i);
        if (item->Set != nullptr && *item->Set == property.Set && item->Id == property.Id) return item;
    }
    return nullptr;
}

const PCEVENT_ITEM* FindEvent(const PCAUTOMATION_TABLE* table, const KSEVENT& event) {
    if (table == nullptr) return nullptr;
    for (ULONG i = 0; i < table->EventCount; ++i) {
        const PCEVENT_ITEM* item = ItemAt(table->Events, table->EventItemSize, i);
        if (item->Set != nullptr && *item->Set == event.Set && item->Id == event.Id) return item;
    }
    return nullptr;
}

// What port class answers for basic support of an item whose handler does
// not offer it: the access flags, or a description without members.
NTSTATUS DefaultBasicSupport(const PCPROPERTY_ITEM& item, const KsRequest& request, ULONG_PTR& information) {
    const ULONG access = item.Flags & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET);
    // The answer depends on the room given: 40 bytes or more get the description, 4 to 39 get just
    // the access flags, 1 to 3 are too small, and 0 asks for the size and is told 4.
    if (request.outputLength >= sizeof(KSPROPERTY_DESCRIPTION)) {
        KSPROPERTY_DESCRIPTION description{};
        description.AccessFlags = access;
        // The size covers this structure alone and MembersListCount stays 0, so a client looks for
        // no member lists behind it.
        description.DescriptionSize = sizeof(description);
        description.PropTypeSet.Set = KSPROPTYPESETID_General;
        std::memcpy(request.output, &description, sizeof(description));
        information = sizeof(description);
        return STATUS_SUCCESS;
    }
    return AnswerValue(request, &access, sizeof(access), information);
}

// Client-given node ids and pin ids are checked against the descriptor
// before anything is looked up.
NTSTATUS ResolveNodeTable(const PCFILTER_DESCRIPTOR& descriptor, const KsRequest& request, ULONG topologyFlag,
                          ULONG flags, ULONG& node, ULONG& instanceOffset, const PCAUTOMATION_TABLE*& table) {
    // Without the flag the outputs keep what the caller put there: the filter's own table, node
    // ULONG(-1) and an instance offset just past the plain header.
    if ((flags & topologyFlag) == 0) return STATUS_SUCCESS;
    // NodeId lies at offset 24, past the 24 bytes the callers have checked, so the length is
    // tested again before it is read.
    if (request.inputLength < sizeof(KSNODEPROPERTY)) return STATUS_INVALID_BUFFER_SIZE;
    std::memcpy(&node, static_cast<UCHAR*>(request.input) + offsetof(KSNODEPROPERTY, NodeId), sizeof(node));
    // Node ids count from 0: with a NodeCount of 3, ids 0 to 2 pass. ULONG(-1) is refused as well,
    // so it stays free to mean the filter itself.
    if (node >= descriptor.NodeCount) return STATUS_INVALID_DEVICE_REQUEST;
    table = NodeAt(descriptor, node)->AutomationTable;
    instanceOffset = sizeof(KSNODEPROPERTY);
    return STATUS_SUCCESS;
}

}  // namespace

const PCPIN_DESCRIPTOR* PinAt(const PCFILTER_DESCRIPTOR& descriptor, ULONG index) {
    return ItemAt(descriptor.Pins, descriptor.PinSize, index);
}

const PCNODE_DESCRIPTOR* NodeAt(const PCFILTER_DESCRIPTOR& descriptor, ULONG index) {
    return ItemAt(descriptor.Nodes, descriptor.NodeSize, index);
}

NTSTATUS AnswerValue(const KsRequest& request, const void* data, ULONG bytes, ULONG_PTR& information) {
    if (request.outputLength == 0) {
        // The needed size goes back with a status that fails NT_SUCCESS, so a caller must look for
        // this status by value.
        information = bytes;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (request.outputLength < bytes || request.output == nullptr) return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(request.output, data, bytes);
    information = bytes;
    return STATUS_SUCCESS;
}

// The caller must have made sure that the input holds a whole KSPROPERTY and at least
// instanceOffset bytes. The instance size is an unsigned difference and would wrap to a huge
// number otherwise.
NTSTATUS DispatchAutomationProperty(const MiniportInUse& miniport, const PCAUTOMATION_TABLE* table, ULONG node,
                                    ULONG instanceOffset, PUNKNOWN minorTarget, PIRP irp, ULONG_PTR& information) {
    const KsRequest request = RequestOf(irp);
    KSPROPERTY property;
    std::memcpy(&property, request.input, sizeof(property));
    const ULONG verb = property.Flags & kVerbs;
    if (verb != KSPROPERTY_TYPE_GET && verb != KSPROPERTY_TYPE_SET && verb != KSPROPERTY_TYPE_BASICSUPPORT)
        return STATUS_INVALID_PARAMETER;
    const PCPROPERTY_ITEM* item = FindProperty(table, property);
    if (item == nullptr) return STATUS_NOT_FOUND;
    if ((item->Flags & verb) == 0) {
        if (verb == KSPROPERTY_TYPE_BASICSUPPORT) return DefaultBasicSupport(*item, request, information);
        return STATUS_INVALID_DEVICE_REQUEST;
    }
    if (item->Handler == nullptr) return STATUS_INVALID_DEVICE_REQUEST;
    PCPROPERTY_REQUEST pcRequest{};
    pcRequest.MajorTarget = miniport.Miniport();
    pcRequest.MinorTarget = minorTarget;
    pcRequest.Node = node;
    pcRequest.PropertyItem = item;
    pcRequest.Verb = verb;
    // What lies behind the header is the instance. A 40-byte KSNODEPROPERTY_AUDIO_CHANNEL with
    // offset 32 leaves 8 bytes, starting with the channel; a bare KSPROPERTY leaves 0 and a null
    // pointer.
    pcRequest.InstanceSize = request.inputLength - instanceOffset;
    pcRequest.Instance = pcRequest.InstanceSize == 0 ? nullptr : static_cast<UCHAR*>(request.input) + instanceOffset;
    pcRequest.ValueSize = request.outputLength;
    pcRequest.Value = request.output;
    pcRequest.Irp = irp;
    const NTSTATUS status = item->Handler(&pcRequest);
    // The handler reports through ValueSize, and this is passed on for failures too, so that a
    // handler can name the size it needs along with its status.
    information = pcRequest.ValueSize;
    return status;
}

NTSTATUS DispatchFilterProperty(FilterContext& filter, const MiniportInUse& miniport, PIRP irp,
                                ULONG_PTR& information) {
    const KsRequest request = RequestOf(irp);
    if (request.input == nullptr || request.inputLength < sizeof(KSPROPERTY)) return STATUS_INVALID_BUFFER_SIZE;
    KSPROPERTY property;
    std::memcpy(&property, request.input, sizeof(property));
    // A node request goes straight to the tables; the sets port class answers concern the filter
    // as a whole.
    if ((property.Flags & KSPROPERTY_TYPE_TOPOLOGY) == 0) {
        NTSTATUS status = STATUS_NOT_FOUND;
        if (DispatchPortClassProperty(filter, miniport, property, request, information, status)) return status;
    }
    ULONG node = ULONG(-1);
    ULONG instanceOffset = sizeof(KSPROPERTY);
    const PCAUTOMATION_TABLE* table = miniport.Descriptor().AutomationTable;
    const NTSTATUS status = ResolveNodeTable(miniport.Descriptor(), request, KSPROPERTY_TYPE_TOPOLOGY, property.Flags,
                                             node, instanceOffset, table);
    if (!NT_SUCCESS(status)) return status;
    return DispatchAutomationProperty(miniport, table, node, instanceOffset, nullptr, irp, information);
}

NTSTATUS EnableEvent(const MiniportInUse& miniport, ULONG pinNode, PIRP irp, ULONG_PTR& information) {
    (void)pinNode;
    const KsRequest request = RequestOf(irp);
    if (request.input == nullptr || request.inputLength < sizeof(KSEVENT)) return STATUS_INVALID_BUFFER_SIZE;
    KSEVENT event;
    std::memcpy(&event, request.input, sizeof(event));
    ULONG node = ULONG(-1);
    ULONG instanceOffset = sizeof(KSEVENT);
    const PCAUTOMATION_TABLE* table = miniport.Descriptor().AutomationTable;
    NTSTATUS status =
        ResolveNodeTable(miniport.Descriptor(), request, KSEVENT_TYPE_TOPOLOGY, event.Flags, node, instanceOffset, table);
    if (!NT_SUCCESS(status)) return status;
    const PCEVENT_ITEM* item = FindEvent(table, event);
    if (item == nullptr || item->Handler == nullptr) return STATUS_NOT_FOUND;
    PCEVENT_REQUEST pcRequest{};
    pcRequest.MajorTarget = miniport.Miniport();
    pcRequest.Node = node;
    pcRequest.EventItem = item;
    pcRequest.Irp = irp;
    // Support is tested first, so a request that also carries the enable bit is only a question
    // and creates no entry.
    if ((event.Flags & KSEVENT_TYPE_BASICSUPPORT) != 0) {
        if ((item->Flags & PCEVENT_ITEM_FLAG_BASICSUPPORT) == 0) return STATUS_INVALID_DEVICE_REQUEST;
        pcRequest.Verb = PCEVENT_VERB_SUPPORT;
        return item->Handler(&pcRequest);
    }
    if ((event.Flags & (KSEVENT_TYPE_ENABLE | KSEVENT_TYPE_ONESHOT)) == 0 ||
        (item->Flags & (PCEVENT_ITEM_FLAG_ENABLE | PCEVENT_ITEM_FLAG_ONESHOT)) == 0)
        return STATUS_INVALID_DEVICE_REQUEST;
    if (request.output == nullptr || request.outputLength < sizeof(KSEVENTDATA)) return STATUS_INVALID_BUFFER_SIZE;
    auto* data = static_cast<PKSEVENTDATA>(request.output);
    // Until the handler has accepted it, the entry belongs to this function, and each failure
    // below must pass through FreeEventEntry.
    auto* entry = new KSEVENT_ENTRY{};
    entry->EventData = data;
    entry->NotificationType = data->NotificationType;
    entry->Set = event.Set;
    entry->Id = event.Id;
    entry->NodeId = node;
    entry->FileObject = IoGetCurrentIrpStackLocation(irp)->FileObject;
    entry->EventItem = item;
    switch (data->NotificationType) {
    case KSEVENTF_EVENT_HANDLE: {
        PVOID object = nullptr;
        // The handle is resolved with the requestor's mode and must name an event that the client
        // may set. EventReferenced records that a reference is held, which the case of an event
        // given by address never does.
        status = ObReferenceObjectByHandle(data->EventHandle.Event, EVENT_MODIFY_STATE, *ExEventObjectType,
                                           irp->RequestorMode, &object, nullptr);
        entry->Event = static_cast<PKEVENT>(object);
        entry->EventReferenced = NT_SUCCESS(status);
        break;
    }
    case KSEVENTF_EVENT_OBJECT:
        // Only kernel-mode clients may hand over an event by address.
        status = irp->RequestorMode == KernelMode && data->EventHandle.Event != nullptr ? STATUS_SUCCESS
                                                                                        : STATUS_INVALID_PARAMETER;
        entry->Event = static_cast<PKEVENT>(data->EventHandle.Event);
        break;
    default:
        status = STATUS_INVALID_PARAMETER;  // no other notification is used here
        break;
    }
    // The handler sees the entry only once its notification target has been resolved.
    if (NT_SUCCESS(status)) {
        pcRequest.EventEntry = entry;
        pcRequest.Verb = PCEVENT_VERB_ADD;
        status = item->Handler(&pcRequest);
    }
    if (!NT_SUCCESS(status)) {
        // A listed entry can still be reached through its list, so freeing it would leave a
        // dangling pointer there. The run is stopped instead.
        if (entry->Listed) kernel::Fail("an event handler listed an event entry and then failed");
        FreeEventEntry(entry);
    }
    information = 0;
    return status;
}

NTSTATUS DisableEvent(PortBase& port, PIRP irp) {
    const KsRequest request = RequestOf(irp);
    if (request.input == nullptr || request.inputLength < sizeof(KSEVENTDATA)) return STATUS_INVALID_BUFFER_SIZE;
    // The address of the client's KSEVENTDATA serves as the key, together with the file object, so
    // the client must pass the same structure it enabled the event with, not a copy.
    PKSEVENT_ENTRY entry =
        port.TakeEvent(IoGetCurrentIrpStackLocation(irp)->FileObject, static_cast<PKSEVENTDATA>(request.input));
    if (entry == nullptr) return STATUS_UNSUCCESSFUL;
    RemoveEventEntry(port, entry, irp);
    return STATUS_SUCCESS;
}

}  // namespace portcls
