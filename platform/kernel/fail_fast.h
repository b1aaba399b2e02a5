#pragma once
// RtlFailFast: ends the machine's process at once, as a fast-fail exception
// ends a Windows system, for state that must never be trusted again.
#include "platform/base/windows_types.h"

constexpr ULONG FAST_FAIL_CORRUPT_LIST_ENTRY = 3;
constexpr ULONG FAST_FAIL_INVALID_ARG = 5;

[[noreturn]] VOID RtlFailFast(ULONG code);
