#pragma once
// The two default bodies that fill many virtual-table slots of the driver:
// whatever the arguments, NotImplemented answers STATUS_NOT_IMPLEMENTED and
// ReturnZero answers 0 as the slot's type reads it (STATUS_SUCCESS, false, a
// null pointer, a zero count).
#include "platform/base/ntstatus.h"

template <typename... Arguments>
constexpr NTSTATUS NotImplemented(Arguments&&...) {
    return STATUS_NOT_IMPLEMENTED;
}

template <typename Result = NTSTATUS, typename... Arguments>
constexpr Result ReturnZero(Arguments&&...) {
    return Result{};
}
