#include "platform/portcls/filter_graph.h"

#include "platform/base/text_conversion.h"
#include "platform/portcls/adapter_device.h"
#include "platform/portcls/ks_dispatch.h"

namespace portcls {
namespace {

SubdeviceView ViewOf(const Subdevice& subdevice) {
    SubdeviceView view{subdevice.name, {}, {}, {}, {}};
    const PCFILTER_DESCRIPTOR* descriptor = subdevice.port->Descriptor();
    if (descriptor == nullptr) return view;
    view.categories.assign(descriptor->Categories, descriptor->Categories + descriptor->CategoryCount);
    for (ULONG i = 0; i < descriptor->PinCount; ++i) {
        const KSPIN_DESCRIPTOR& pin = PinAt(*descriptor, i)->KsPinDescriptor;
        view.pins.push_back({pin.DataFlow, pin.Communication, pin.Category == nullptr ? GUID_NULL : *pin.Category,
                             pin.DataRangesCount});
    }
    for (ULONG i = 0; i < descriptor->NodeCount; ++i) {
        const GUID* type = NodeAt(*descriptor, i)->Type;
        view.nodeTypes.push_back(type == nullptr ? GUID_NULL : *type);
    }
    view.connections.assign(descriptor->Connections, descriptor->Connections + descriptor->ConnectionCount);
    return view;
}

std::string Narrow(const std::u16string& text) { return base::Utf16ToUtf8(text); }

std::string NodeText(ULONG node) { return node == PCFILTER_NODE ? "filter" : "node " + std::to_string(node); }

}  // namespace

FilterGraph FilterGraphOf(PDEVICE_OBJECT adapterDevice) {
    FilterGraph graph;
    AdapterDevice* adapter = AdapterOf(adapterDevice);
    if (adapter == nullptr) return graph;
    std::lock_guard guard(adapter->lock);
    for (const auto& subdevice : adapter->subdevices) graph.subdevices.push_back(ViewOf(*subdevice));
    for (const PhysicalConnection& connection : adapter->connections) {
        const Subdevice* from = FindSubdevice(*adapter, connection.from);
        const Subdevice* to = FindSubdevice(*adapter, connection.to);
        graph.physicalConnections.push_back({from == nullptr ? u"?" : from->name, connection.fromPin,
                                             to == nullptr ? u"?" : to->name, connection.toPin});
    }
    return graph;
}

std::string FormatFilterGraph(const FilterGraph& graph) {
    std::string text;
    for (const SubdeviceView& subdevice : graph.subdevices) {
        text += "filter " + Narrow(subdevice.name) + "\n";
        for (const GUID& category : subdevice.categories) text += "  category " + base::FormatGuid(category) + "\n";
        for (size_t i = 0; i < subdevice.pins.size(); ++i) {
            const PinView& pin = subdevice.pins[i];
            text += "  pin " + std::to_string(i) + (pin.dataFlow == KSPIN_DATAFLOW_IN ? " in" : " out") +
                    (pin.communication == KSPIN_COMMUNICATION_SINK ? " sink" : " none") + " category " +
                    base::FormatGuid(pin.category) + " ranges " + std::to_string(pin.dataRanges) + "\n";
        }
        for (size_t i = 0; i < subdevice.nodeTypes.size(); ++i)
            text += "  node " + std::to_string(i) + " " + base::FormatGuid(subdevice.nodeTypes[i]) + "\n";
        for (const PCCONNECTION_DESCRIPTOR& c : subdevice.connections)
            text += "  connection " + NodeText(c.FromNode) + " pin " + std::to_string(c.FromNodePin) + " -> " +
                    NodeText(c.ToNode) + " pin " + std::to_string(c.ToNodePin) + "\n";
    }
    for (const PhysicalConnectionView& c : graph.physicalConnections)
        text += "physical " + Narrow(c.from) + " pin " + std::to_string(c.fromPin) + " -> " + Narrow(c.to) + " pin " +
                std::to_string(c.toPin) + "\n";
    return text;
}

}  // namespace portcls
