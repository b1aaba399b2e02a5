/*
 * Maps the Windows names for integers, pointers and counted strings onto standard fixed-width
 * types, so a LONG stays 32 bits even where the compiler's own long has 64. Pointer-sized names
 * follow uintptr_t and intptr_t instead. The unions view one 64-bit value as two halves, and the
 * macros split and join words by masks and shifts. The asserts at the end stop the build if a size
 * or offset drifts.
 */
#pragma once
// Scalar types of 64-bit Windows (LLP64): LONG and ULONG stay 32 bits, WCHAR is
// UTF-16. Layouts the system relies on are pinned with static_asserts below.
#include <cstddef>
#include <cstdint>

using VOID = void;
using CHAR = char;
using CCHAR = char;
using UCHAR = std::uint8_t;
using BYTE = std::uint8_t;
using WCHAR = char16_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using WORD = std::uint16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using LONG32 = std::int32_t;
using ULONG32 = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using LONG64 = std::int64_t;
using ULONG64 = std::uint64_t;
using DWORD64 = std::uint64_t;
using INT64 = std::int64_t;
using UINT64 = std::uint64_t;
using INT8 = std::int8_t;
using UINT8 = std::uint8_t;
using INT16 = std::int16_t;
using UINT16 = std::uint16_t;
using INT32 = std::int32_t;
using UINT32 = std::uint32_t;
using BOOLEAN = std::uint8_t;
using BOOL = std::int32_t;
using FLOAT = float;
using DOUBLE = double;
using SIZE_T = std::size_t;
using SSIZE_T = std::ptrdiff_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using INT_PTR = std::intptr_t;
using DWORD_PTR = std::uintptr_t;
using KAFFINITY = ULONG_PTR;
using PKAFFINITY = KAFFINITY*;

using PVOID = void*;
using LPVOID = void*;
using PCVOID = const void*;
using LPCVOID = const void*;
using HANDLE = void*;
using PHANDLE = HANDLE*;
using PCHAR = CHAR*;
using PUCHAR = UCHAR*;
using PBYTE = BYTE*;
using LPBYTE = BYTE*;
using PWCHAR = WCHAR*;
using PSHORT = SHORT*;
using PUSHORT = USHORT*;
using PLONG = LONG*;
using PULONG = ULONG*;
using PDWORD = DWORD*;
using LPDWORD = DWORD*;
using PLONGLONG = LONGLONG*;
using PULONGLONG = ULONGLONG*;
using PBOOLEAN = BOOLEAN*;
using PSIZE_T = SIZE_T*;
using PULONG_PTR = ULONG_PTR*;
using PSTR = CHAR*;
using LPSTR = CHAR*;
using PCSTR = const CHAR*;
using LPCSTR = const CHAR*;
using PWSTR = WCHAR*;
using LPWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using LPCWSTR = const WCHAR*;
using PZPWSTR = PWSTR*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// LowPart comes first because x86-64 is little-endian: a QuadPart of 0x100000002 reads as LowPart
// 2 and HighPart 1. HighPart carries the sign, so -1 reads as LowPart 0xFFFFFFFF and HighPart -1.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

// Counted strings: Length and MaximumLength are in bytes, the buffer need not
// be terminated. They live here because the formatter prints them (%wZ, %Z).
struct UNICODE_STRING {
    // Five WCHARs without a terminator give a Length of 10. Divide by sizeof(WCHAR) before using
    // it as an index.
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

struct ANSI_STRING {
    USHORT Length;
    USHORT MaximumLength;
    PCHAR Buffer;
};
using PANSI_STRING = ANSI_STRING*;
using PCANSI_STRING = const ANSI_STRING*;
using STRING = ANSI_STRING;
using PSTRING = ANSI_STRING*;

#define UNREFERENCED_PARAMETER(p) ((void)(p))
// Needs a real array. A pointer also compiles but yields the pointer's size divided by the
// element's, 4 for a PWSTR.
#define ARRAYSIZE(a) (sizeof(a) / sizeof((a)[0]))
#define RTL_NUMBER_OF(a) ARRAYSIZE(a)
#define FIELD_OFFSET(type, field) offsetof(type, field)
#define MAKEWORD(lo, hi) ((WORD)(((BYTE)(lo)) | ((WORD)((BYTE)(hi))) << 8))
// The high half is widened to DWORD before the shift, so a set top bit never moves into the sign
// of an int: MAKELONG(0, 0x8000) goes through 0x80000000 and ends as the lowest LONG.
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | ((DWORD)((WORD)(hi))) << 16))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))

static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4, "LLP64: LONG is 32 bits");
static_assert(sizeof(WCHAR) == 2, "WCHAR is UTF-16");
static_assert(sizeof(LARGE_INTEGER) == 8);
// Two USHORTs fill 4 bytes and 4 bytes of padding align the pointer, hence offset 8 and size 16; a
// build with 32-bit pointers stops here.
static_assert(sizeof(UNICODE_STRING) == 16 && offsetof(UNICODE_STRING, Buffer) == 8);
static_assert(sizeof(ANSI_STRING) == 16 && offsetof(ANSI_STRING, Buffer) == 8);
