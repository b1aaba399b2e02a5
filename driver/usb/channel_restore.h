#pragma once
// The per-channel walks the switch and level nodes share: the stored values
// of an endpoint-type hint loaded and applied, and every value sent again.
// The restore walks the channels the node reports for its hint (the ones a
// set takes); the re-send every channel the node holds, so that the device
// keeps the node's values on the others too. The caller holds the node's
// device lock around either.
#include "driver/adapter/channel_values.h"
#include "driver/usb/unit_persistence.h"

// Channels 0 .. count − 1: the value stored for (node, hint, channel) over
// the held one, then `set` with it (which sends and persists).
template <typename Value, typename Set>
void RestoreChannels(PDEVICE_OBJECT device, ULONG nodeId, ULONG hint, ULONG count, ChannelValues<Value>& values,
                     Set set) {
    for (ULONG c = 0; c < count; ++c) {
        Value value{};
        values.Get(c, &value);
        unit_persistence::ReadChannelValue(device, nodeId, hint, c, &value, sizeof(value));
        values.Set(c, value);
        set(c, value);
    }
}

// Every held value through `set`; refusals do not stop the walk. Count 0:
// STATUS_INVALID_PARAMETER.
template <typename Value, typename Set>
NTSTATUS ApplyChannels(const ChannelValues<Value>& values, Set set) {
    const ULONG count = values.ChannelCount();
    if (count == 0) return STATUS_INVALID_PARAMETER;
    for (ULONG c = 0; c < count; ++c) {
        Value value{};
        values.Get(c, &value);
        set(c, value);
    }
    return STATUS_SUCCESS;
}
