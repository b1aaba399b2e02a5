#pragma once
// Where a device event of the configuration library goes: the private
// message the callback posts to the main window, decided by the event's
// type and, for the types without a row, by its kind.
#include "platform/base/windows_types.h"
#include "platform/ui/window_types.h"

struct DriverEventRoute {
    UINT message = 0;           // 0: the event is ignored
    WPARAM first = 0;           // the message's first parameter
    bool unique = true;         // posted with earlier copies removed
    bool requestRefresh = false;  // the next refresh tick checks the pages
};

DriverEventRoute RouteDriverEvent(LONG type, LONG kind, bool win7OrLater);
