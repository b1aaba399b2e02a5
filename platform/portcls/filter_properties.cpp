// The KSPROPSETID_Pin and KSPROPSETID_Topology requests port class answers
// for every filter from its miniport's descriptor: what a client reads to
// learn a filter's pins, nodes and connections.
#include <cstring>
#include <string>
#include <vector>

#include "platform/portcls/adapter_device.h"
#include "platform/portcls/ks_dispatch.h"
#include "platform/portcls/media_categories.h"

namespace portcls {
namespace {

struct PropertyContext {
    FilterContext& filter;
    const MiniportInUse& miniport;
    const PCFILTER_DESCRIPTOR& descriptor;
    const KsRequest& request;
    ULONG pinId;  // checked for the pin requests that take one
    ULONG_PTR& information;
};

using Handler = NTSTATUS (*)(PropertyContext& context);

struct PortClassProperty {
    const GUID* set;
    ULONG id;
    bool takesPin;
    Handler handler;
};

ULONG AlignUp8(ULONG value) { return (value + 7u) & ~7u; }

NTSTATUS AnswerUlong(PropertyContext& c, ULONG value) {
    return AnswerValue(c.request, &value, sizeof(value), c.information);
}

NTSTATUS AnswerGuid(PropertyContext& c, const GUID* guid) {
    if (guid == nullptr) return STATUS_NOT_FOUND;
    return AnswerValue(c.request, guid, sizeof(GUID), c.information);
}

// KSMULTIPLE_ITEM followed by `count` items of `itemBytes` each.
NTSTATUS AnswerMultiple(PropertyContext& c, const void* items, ULONG count, ULONG itemBytes) {
    std::vector<UCHAR> answer(sizeof(KSMULTIPLE_ITEM) + size_t{count} * itemBytes);
    const KSMULTIPLE_ITEM header{static_cast<ULONG>(answer.size()), count};
    std::memcpy(answer.data(), &header, sizeof(header));
    if (count != 0) std::memcpy(answer.data() + sizeof(header), items, size_t{count} * itemBytes);
    return AnswerValue(c.request, answer.data(), static_cast<ULONG>(answer.size()), c.information);
}

const KSPIN_DESCRIPTOR& KsPin(PropertyContext& c) { return PinAt(c.descriptor, c.pinId)->KsPinDescriptor; }

NTSTATUS PinCount(PropertyContext& c) { return AnswerUlong(c, c.descriptor.PinCount); }
NTSTATUS PinDataFlow(PropertyContext& c) { return AnswerUlong(c, static_cast<ULONG>(KsPin(c).DataFlow)); }
NTSTATUS PinCommunication(PropertyContext& c) {
    return AnswerUlong(c, static_cast<ULONG>(KsPin(c).Communication));
}
NTSTATUS PinCategory(PropertyContext& c) { return AnswerGuid(c, KsPin(c).Category); }
// The name text with its terminator.
NTSTATUS PinName(PropertyContext& c) {
    std::u16string text;
    const NTSTATUS status = LookUpPinName(KsPin(c).Name, KsPin(c).Category, text);
    if (!NT_SUCCESS(status)) return status;
    return AnswerValue(c.request, text.c_str(), static_cast<ULONG>((text.size() + 1) * sizeof(WCHAR)),
                       c.information);
}
NTSTATUS PinInstances(PropertyContext& c) {
    const ULONG counts[2] = {PinAt(c.descriptor, c.pinId)->MaxFilterInstanceCount, c.filter.PinInstances(c.pinId)};
    return AnswerValue(c.request, counts, sizeof(counts), c.information);
}
NTSTATUS PinGlobalInstances(PropertyContext& c) {
    const ULONG counts[2] = {PinAt(c.descriptor, c.pinId)->MaxGlobalInstanceCount, c.filter.PinInstances(c.pinId)};
    return AnswerValue(c.request, counts, sizeof(counts), c.information);
}
NTSTATUS PinNecessaryInstances(PropertyContext& c) {
    return AnswerUlong(c, PinAt(c.descriptor, c.pinId)->MinFilterInstanceCount);
}
// A pin that lists no interfaces or mediums has the standard one.
NTSTATUS AnswerIdentifiers(PropertyContext& c, const KSIDENTIFIER* items, ULONG count, const GUID& standardSet) {
    if (count != 0) return AnswerMultiple(c, items, count, sizeof(KSIDENTIFIER));
    KSIDENTIFIER standard{};
    standard.Set = standardSet;  // KSINTERFACE_STANDARD_STREAMING and KSMEDIUM_TYPE_ANYINSTANCE are both 0
    return AnswerMultiple(c, &standard, 1, sizeof(standard));
}
NTSTATUS PinInterfaces(PropertyContext& c) {
    return AnswerIdentifiers(c, KsPin(c).Interfaces, KsPin(c).InterfacesCount, KSINTERFACESETID_Standard);
}
NTSTATUS PinMediums(PropertyContext& c) {
    return AnswerIdentifiers(c, KsPin(c).Mediums, KsPin(c).MediumsCount, KSMEDIUMSETID_Standard);
}
// Each range is padded to a multiple of 8 bytes, as kernel streaming lays them out.
NTSTATUS PinDataRanges(PropertyContext& c) {
    const KSPIN_DESCRIPTOR& pin = KsPin(c);
    std::vector<UCHAR> answer(sizeof(KSMULTIPLE_ITEM));
    for (ULONG i = 0; i < pin.DataRangesCount; ++i) {
        const KSDATARANGE* range = pin.DataRanges[i];
        const size_t at = answer.size();
        answer.resize(at + AlignUp8(range->FormatSize));
        std::memcpy(answer.data() + at, range, range->FormatSize);
    }
    const KSMULTIPLE_ITEM header{static_cast<ULONG>(answer.size()), pin.DataRangesCount};
    std::memcpy(answer.data(), &header, sizeof(header));
    return AnswerValue(c.request, answer.data(), static_cast<ULONG>(answer.size()), c.information);
}

bool Matches(const GUID& client, const GUID& own) { return client == GUID_NULL || client == own; }

// KSP_PIN, then KSMULTIPLE_ITEM with the client's ranges: the first range
// the miniport can intersect with one of the pin's gives the format.
NTSTATUS PinDataIntersection(PropertyContext& c) {
    const auto* input = static_cast<const UCHAR*>(c.request.input);
    const uint64_t inputLength = c.request.inputLength;
    if (inputLength < sizeof(KSP_PIN) + sizeof(KSMULTIPLE_ITEM)) return STATUS_INVALID_BUFFER_SIZE;
    KSMULTIPLE_ITEM list;
    std::memcpy(&list, input + sizeof(KSP_PIN), sizeof(list));
    if (list.Size < sizeof(list) || list.Size > inputLength - sizeof(KSP_PIN)) return STATUS_INVALID_BUFFER_SIZE;
    const KSPIN_DESCRIPTOR& pin = KsPin(c);
    uint64_t offset = sizeof(KSP_PIN) + sizeof(list);
    const uint64_t end = sizeof(KSP_PIN) + list.Size;
    for (ULONG i = 0; i < list.Count; ++i) {
        if (end - offset < sizeof(KSDATARANGE)) return STATUS_INVALID_BUFFER_SIZE;
        auto* clientRange = reinterpret_cast<PKSDATARANGE>(const_cast<UCHAR*>(input + offset));
        if (clientRange->FormatSize < sizeof(KSDATARANGE) || clientRange->FormatSize > end - offset)
            return STATUS_INVALID_BUFFER_SIZE;
        for (ULONG r = 0; r < pin.DataRangesCount; ++r) {
            PKSDATARANGE own = pin.DataRanges[r];
            if (!Matches(clientRange->MajorFormat, own->MajorFormat) ||
                !Matches(clientRange->SubFormat, own->SubFormat) || !Matches(clientRange->Specifier, own->Specifier))
                continue;
            ULONG resultLength = 0;
            const NTSTATUS status = c.miniport.Miniport()->DataRangeIntersection(
                c.pinId, clientRange, own, c.request.outputLength, c.request.output, &resultLength);
            if (NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW || status == STATUS_BUFFER_TOO_SMALL) {
                c.information = resultLength;
                return status;
            }
        }
        offset += AlignUp8(clientRange->FormatSize);
        if (offset > end) break;
    }
    return STATUS_NO_MATCH;
}

// The pin at the other end of a physical connection, by that filter's link.
NTSTATUS PinPhysicalConnection(PropertyContext& c) {
    AdapterDevice& adapter = c.filter.Adapter();
    std::lock_guard guard(adapter.lock);
    PortBase* self = &c.filter.Port();
    for (const PhysicalConnection& connection : adapter.connections) {
        const bool isFrom = connection.from == self && connection.fromPin == c.pinId;
        const bool isTo = connection.to == self && connection.toPin == c.pinId;
        if (!isFrom && !isTo) continue;
        Subdevice* other = FindSubdevice(adapter, isFrom ? connection.to : connection.from);
        if (other == nullptr || other->links.empty()) return STATUS_NOT_FOUND;
        const UNICODE_STRING& link = other->links.front();
        std::vector<UCHAR> answer(2 * sizeof(ULONG) + link.Length + sizeof(WCHAR), 0);
        const ULONG header[2] = {static_cast<ULONG>(answer.size()), isFrom ? connection.toPin : connection.fromPin};
        std::memcpy(answer.data(), header, sizeof(header));
        std::memcpy(answer.data() + sizeof(header), link.Buffer, link.Length);
        return AnswerValue(c.request, answer.data(), static_cast<ULONG>(answer.size()), c.information);
    }
    return STATUS_NOT_FOUND;
}

NTSTATUS TopologyCategories(PropertyContext& c) {
    return AnswerMultiple(c, c.descriptor.Categories, c.descriptor.CategoryCount, sizeof(GUID));
}
NTSTATUS TopologyNodes(PropertyContext& c) {
    std::vector<GUID> types;
    for (ULONG i = 0; i < c.descriptor.NodeCount; ++i) {
        const GUID* type = NodeAt(c.descriptor, i)->Type;
        types.push_back(type == nullptr ? GUID_NULL : *type);
    }
    return AnswerMultiple(c, types.data(), static_cast<ULONG>(types.size()), sizeof(GUID));
}
NTSTATUS TopologyConnections(PropertyContext& c) {
    return AnswerMultiple(c, c.descriptor.Connections, c.descriptor.ConnectionCount,
                          sizeof(PCCONNECTION_DESCRIPTOR));
}

constexpr PortClassProperty kPortClassProperties[] = {
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_CINSTANCES, true, &PinInstances},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, false, &PinCount},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_DATAFLOW, true, &PinDataFlow},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_DATARANGES, true, &PinDataRanges},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_DATAINTERSECTION, true, &PinDataIntersection},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_INTERFACES, true, &PinInterfaces},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_MEDIUMS, true, &PinMediums},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_COMMUNICATION, true, &PinCommunication},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_GLOBALCINSTANCES, true, &PinGlobalInstances},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_NECESSARYINSTANCES, true, &PinNecessaryInstances},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_PHYSICALCONNECTION, true, &PinPhysicalConnection},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_CATEGORY, true, &PinCategory},
    {&KSPROPSETID_Pin, KSPROPERTY_PIN_NAME, true, &PinName},
    {&KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CATEGORIES, false, &TopologyCategories},
    {&KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_NODES, false, &TopologyNodes},
    {&KSPROPSETID_Topology, KSPROPERTY_TOPOLOGY_CONNECTIONS, false, &TopologyConnections},
};

}  // namespace

bool DispatchPortClassProperty(FilterContext& filter, const MiniportInUse& miniport, const KSPROPERTY& property,
                               const KsRequest& request, ULONG_PTR& information, NTSTATUS& status) {
    if (property.Set != KSPROPSETID_Pin && property.Set != KSPROPSETID_Topology) return false;
    const PCFILTER_DESCRIPTOR& descriptor = miniport.Descriptor();
    for (const PortClassProperty& row : kPortClassProperties) {
        if (*row.set != property.Set || row.id != property.Id) continue;
        if ((property.Flags & KSPROPERTY_TYPE_GET) == 0) {
            status = STATUS_INVALID_DEVICE_REQUEST;  // these are read-only
            return true;
        }
        ULONG pinId = 0;
        if (row.takesPin) {
            if (request.inputLength < sizeof(KSP_PIN)) {
                status = STATUS_INVALID_BUFFER_SIZE;
                return true;
            }
            std::memcpy(&pinId, static_cast<UCHAR*>(request.input) + offsetof(KSP_PIN, PinId), sizeof(pinId));
            if (pinId >= descriptor.PinCount) {
                status = STATUS_INVALID_PARAMETER;
                return true;
            }
        }
        PropertyContext context{filter, miniport, descriptor, request, pinId, information};
        status = row.handler(context);
        return true;
    }
    status = STATUS_NOT_FOUND;
    return true;
}

}  // namespace portcls
