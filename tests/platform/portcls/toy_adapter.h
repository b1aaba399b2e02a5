#pragma once
// A toy port-class adapter driver: one topology filter "ToyTopo" with a
// volume node between a bridge input pin and a speaker output pin. Its
// property and event handlers record what reached them.
#include <functional>
#include <vector>

#include "platform/portcls/portcls.h"

namespace toy {

constexpr GUID kToyCategory = base::GuidFromText("{0C3E58A1-6B2D-4F7E-8A19-3D5C7B9E1F20}");
// The name GUID of the speaker pin, registered under the media categories by
// the tests that want its text.
constexpr GUID kToyPinName = base::GuidFromText("{5A7C1E92-3B4D-4C6F-9E08-1D2B3C4D5E6F}");

struct SeenRequest {
    ULONG verb;
    ULONG node;
    ULONG instanceSize;
    ULONG valueSize;
};

// What the toy's handlers saw, and the values they keep.
struct ToyState {
    std::vector<SeenRequest> requests;
    std::vector<ULONG> eventVerbs;  // PCEVENT_VERB_* the control-change handler heard
    LONG volume[2] = {-6 * 65536, -6 * 65536};
    PPORTEVENTS events = nullptr;  // of the topology port, while started
    PDEVICE_OBJECT fdo = nullptr;
    PPORT wave = nullptr;     // the wave port once registered (not held: the registration holds it)
    std::vector<UCHAR> sink;  // every byte the toy wave stream's "device" played
    ULONG streams = 0;        // toy streams alive
    std::vector<DEVICE_POWER_STATE> powerNotified;  // the topology miniport's IPowerNotify calls
    // Runs as a call into the wave miniport begins (DataRangeIntersection,
    // NewStream), on the caller's thread: a test holds a request there.
    std::function<void()> waveMiniportCall;
    // Runs as the control-change handler hears an enable, on the caller's
    // thread: a test holds the enable there.
    std::function<void()> controlChangeAdd;
    PPORT topology = nullptr;          // the topology port once registered (not held)
    bool removeWithoutTarget = false;  // the handler heard a disable with no miniport to name
};

// The toy wave stream plays 10 ms of its 50 ms cyclic buffer every 10 ms.
constexpr ULONG kToyBufferBytes = 9600;
constexpr ULONG kToyPeriodBytes = 1920;

ToyState& State();
// Another instance of the toy's topology miniport, with one reference.
PUNKNOWN NewTopologyMiniport();
NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);

}  // namespace toy
