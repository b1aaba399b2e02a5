/*
 * Copies a list out under a caller-supplied room count, and searches a list linearly for one
 * value.
 */
#include "driver/adapter/value_list.h"

#include <algorithm>
#include <cstring>

NTSTATUS CopyValuesOut(const ULONG* values, ULONG count, PULONG room, PULONG out) {
    if (room == nullptr || out == nullptr) return STATUS_INVALID_PARAMETER;
    // Saved first, since *room receives the needed count even when the call then fails.
    const ULONG available = *room;
    *room = count;
    if (available < count) return STATUS_INVALID_PARAMETER;
    if (count != 0) std::memcpy(out, values, count * sizeof(ULONG));
    return STATUS_SUCCESS;
}

bool ListContains(const ULONG* values, ULONG count, ULONG value) {
    return values != nullptr && std::find(values, values + count, value) != values + count;
}
