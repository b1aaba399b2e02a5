#pragma once
// The property and event handlers of the topology filter's automation tables.
// Each finds its node or pin through the miniport first (a bad node:
// STATUS_INVALID_PARAMETER; a bad pin: STATUS_NOT_FOUND), then reaches the
// value through the node interface of its kind. PASSIVE_LEVEL, no lock.
#include "driver/adapter/port_class.h"

NTSTATUS TopologyLevelHandler(PCPROPERTY_REQUEST* request);
NTSTATUS TopologySwitchHandler(PCPROPERTY_REQUEST* request);
NTSTATUS TopologyMuxHandler(PCPROPERTY_REQUEST* request);
NTSTATUS TopologyJackHandler(PCPROPERTY_REQUEST* request);
NTSTATUS TopologyDevSpecificHandler(PCPROPERTY_REQUEST* request);
NTSTATUS TopologyPrivateFilterHandler(PCPROPERTY_REQUEST* request);
NTSTATUS TopologyPinInfoHandler(PCPROPERTY_REQUEST* request);
NTSTATUS TopologyControlChangeHandler(PCEVENT_REQUEST* request);

// The wave filter's private items: the engine information record and the
// format-supported check, for the filter's own engine.
NTSTATUS WavePrivateFilterHandler(PCPROPERTY_REQUEST* request);
