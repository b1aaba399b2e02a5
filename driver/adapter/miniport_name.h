#pragma once
// What a miniport tells the filters around it: the topology pin that bridges
// to a terminal, and the name of its subdevice.
#include "driver/adapter/port_class.h"

inline constexpr GUID IID_IMiniportName = base::GuidFromText("{1C704CEB-6111-4878-A9AF-0575E1C79F76}");

struct IMiniportName : IUnknown {
    // In: a terminal's entity id; out: that terminal's pin (0 when none).
    STDMETHOD(GetBridgeTerminal)(PULONG terminal) = 0;
    STDMETHOD(GetSubdeviceName)(PWSTR* name) = 0;
};
