#pragma once
// The kernel's bounded string routines. Their contract, which callers rely on:
// - the destination is always terminated inside its buffer;
// - output that does not fit is cut and STATUS_BUFFER_OVERFLOW returned;
// - a destination of zero characters or above NTSTRSAFE_MAX_CCH, or a string
//   with no terminator within the limit, or a null pointer, gives
//   STATUS_INVALID_PARAMETER and leaves the destination untouched.
// "Cb" forms count bytes (a wide buffer holds cb / 2 characters), "Cch" forms
// characters. Formats go through the one formatter of platform/base.
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"

#define NTSTRSAFE_MAX_CCH 2147483647
#define NTSTRSAFE_MAX_LENGTH (NTSTRSAFE_MAX_CCH - 1)

NTSTATUS RtlStringCbPrintfW(PWSTR destination, size_t cbDestination, PCWSTR format, ...);
NTSTATUS RtlStringCchPrintfW(PWSTR destination, size_t cchDestination, PCWSTR format, ...);
NTSTATUS RtlStringCbPrintfA(PSTR destination, size_t cbDestination, PCSTR format, ...);

NTSTATUS RtlStringCbCopyW(PWSTR destination, size_t cbDestination, PCWSTR source);
NTSTATUS RtlStringCbCatW(PWSTR destination, size_t cbDestination, PCWSTR source);
NTSTATUS RtlStringCbCatA(PSTR destination, size_t cbDestination, PCSTR source);

// Length in bytes without the terminator; *cbLength is 0 on failure.
NTSTATUS RtlStringCbLengthW(PCWSTR text, size_t cbMax, size_t* cbLength);
