#pragma once
// The record a HAL publishes on its callback object when a control value
// changed on the device (or was restored for a new output type): the
// miniports turn it into a KS control-change event.
#include <cstddef>

#include "platform/base/windows_types.h"
#include "platform/kernel/callback_object.h"

struct HalEventRecord {
    ULONG type;       // 1: a control value changed
    ULONG one;        // 1
    ULONG nodeId;
    ULONG reserved;   // not written; receivers ignore it
    ULONGLONG zero;
};
static_assert(sizeof(HalEventRecord) == 24 && offsetof(HalEventRecord, nodeId) == 8 &&
              offsetof(HalEventRecord, zero) == 16);

constexpr ULONG kHalEventControlChanged = 1;

// Publishes {1, 1, nodeId, -, 0} as the first argument; the second is null.
inline void PublishControlChange(PCALLBACK_OBJECT callbackObject, ULONG nodeId) {
    if (callbackObject == nullptr) return;
    HalEventRecord record;
    record.type = kHalEventControlChanged;
    record.one = 1;
    record.nodeId = nodeId;
    record.zero = 0;
    ExNotifyCallback(callbackObject, &record, nullptr);
}
