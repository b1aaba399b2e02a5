#pragma once
// What the topology filter offers, by table: the pin category and name of
// each terminal type, and the KS node type, name and automation table of each
// node kind.
#include "driver/adapter/port_class.h"

struct TopologyPinRow {
    const GUID* category = nullptr;
    const GUID* name = nullptr;  // fixed name, or the default when no registry value is read
    PCWSTR outputNameValue = nullptr;  // registry value prefix for output terminals, or null
    PCWSTR inputNameValue = nullptr;   // registry value prefix for input terminals, or null
    const GUID* inputDefault = nullptr;  // the default of input terminals where it differs
};

// Null for a type without a pin (above 17).
const TopologyPinRow* TopologyPinRowOf(ULONG endpointType);

struct TopologyNodeRow {
    const GUID* type;
    const GUID* name;  // null for kind 23, named by its unit
    const PCAUTOMATION_TABLE* automation;
};

// Null for a kind that is not exposed as a KS node. A selector's row depends
// on its source count.
const TopologyNodeRow* TopologyNodeRowOf(ULONG kind, ULONG sourceCount);

// The filter's own automation table.
const PCAUTOMATION_TABLE* TopologyFilterAutomation();
// Every wave filter's own table (its private items).
const PCAUTOMATION_TABLE* WaveFilterAutomation();
// The single data range every topology pin carries.
const PKSDATARANGE* TopologyPinDataRanges();
// KSCATEGORY_AUDIO, KSCATEGORY_TOPOLOGY and the enumeration interface.
const GUID* TopologyCategories();
constexpr ULONG kTopologyCategoryCount = 3;
