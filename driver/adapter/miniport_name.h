#pragma once
// What the subdevice installation asks of both kinds of miniport: the bridge
// terminal that joins a wave filter to the topology filter, and the name the
// subdevice is registered under.
#include "driver/adapter/port_class.h"

inline constexpr GUID IID_IMiniportName = base::GuidFromText("{1C704CEB-6111-4878-A9AF-0575E1C79F76}");

struct IMiniportName : IUnknown {
    // The wave miniport writes its engine's streaming-terminal id; the
    // topology miniport turns that id, read from the same word, into its pin.
    STDMETHOD(GetBridgeTerminal)(PULONG terminal) = 0;
    STDMETHOD(GetSubdeviceName)(PWSTR* name) = 0;
};
