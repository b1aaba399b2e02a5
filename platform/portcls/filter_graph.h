#pragma once
// The filter graph of an adapter device as tests and the host tool see it:
// every registered subdevice with its pins, nodes and connections, and the
// physical connections between subdevices.
#include <string>
#include <vector>

#include "platform/portcls/portcls.h"

namespace portcls {

struct PinView {
    KSPIN_DATAFLOW dataFlow;
    KSPIN_COMMUNICATION communication;
    GUID category;  // GUID_NULL when none
    ULONG dataRanges;
};

struct SubdeviceView {
    std::u16string name;
    std::vector<GUID> categories;
    std::vector<PinView> pins;
    std::vector<GUID> nodeTypes;
    std::vector<PCCONNECTION_DESCRIPTOR> connections;
};

struct PhysicalConnectionView {
    std::u16string from;
    ULONG fromPin;
    std::u16string to;
    ULONG toPin;
};

struct FilterGraph {
    std::vector<SubdeviceView> subdevices;
    std::vector<PhysicalConnectionView> physicalConnections;
};

// Empty for a device object that port class did not create.
FilterGraph FilterGraphOf(PDEVICE_OBJECT adapterDevice);
// One line per subdevice, pin, node, connection and physical connection.
std::string FormatFilterGraph(const FilterGraph& graph);

}  // namespace portcls
