#pragma once
// Counted-string routines of the kernel runtime. Lengths are in bytes and
// buffers need not be terminated. Comparisons without case fold Latin-1
// letters (base::CaseFold::Latin1), the same fold the registry uses for names.
// Buffers these routines allocate come from paged pool with the tag "Strg"
// and are released with RtlFreeUnicodeString or RtlFreeAnsiString.
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"

// The longest a counted string can be: USHORT lengths, even for wide text.
#define UNICODE_STRING_MAX_BYTES ((USHORT)65534)

VOID RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);
VOID RtlInitAnsiString(PANSI_STRING destination, PCSTR source);

BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive);
LONG RtlCompareUnicodeString(PCUNICODE_STRING a, PCUNICODE_STRING b, BOOLEAN caseInsensitive);

// Copies as much as the destination's MaximumLength holds; terminates when
// room is left.
VOID RtlCopyUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source);

NTSTATUS RtlUpcaseUnicodeString(PUNICODE_STRING destination, PCUNICODE_STRING source, BOOLEAN allocateDestination);

// Through the ANSI code page (Windows-1252); the result is terminated. A
// caller-supplied buffer that is too small gets the part that fits and
// STATUS_BUFFER_OVERFLOW.
NTSTATUS RtlUnicodeStringToAnsiString(PANSI_STRING destination, PCUNICODE_STRING source,
                                      BOOLEAN allocateDestination);

VOID RtlFreeUnicodeString(PUNICODE_STRING text);
VOID RtlFreeAnsiString(PANSI_STRING text);

namespace kernel {
constexpr ULONG kRtlStringPoolTag = 0x67727453;  // "Strg" in memory order
}
