#pragma once
// A toy port-class adapter driver: one topology filter "ToyTopo" with a
// volume node between a bridge input pin and a speaker output pin. Its
// property and event handlers record what reached them.
#include <vector>

#include "platform/portcls/portcls.h"

namespace toy {

constexpr GUID kToyCategory = base::GuidFromText("{0C3E58A1-6B2D-4F7E-8A19-3D5C7B9E1F20}");

struct SeenRequest {
    ULONG verb;
    ULONG node;
    ULONG instanceSize;
    ULONG valueSize;
};

// What the toy's handlers saw, and the values they keep.
struct ToyState {
    std::vector<SeenRequest> requests;
    LONG volume[2] = {-6 * 65536, -6 * 65536};
    PPORTEVENTS events = nullptr;  // of the topology port, while started
    PDEVICE_OBJECT fdo = nullptr;
};

ToyState& State();
NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

}  // namespace toy
