/*
 * Keeps success or failure in the sign of a 32-bit value, with the facility and code in the bits
 * below.
 */
#pragma once
// HRESULT basics for the panel side and the COM-style interfaces.
#include "platform/base/windows_types.h"

using HRESULT = LONG;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Going through ULONG keeps the bit pattern, so 0x80004005 ends up as a negative LONG.
#define ORV_HRESULT(value) static_cast<HRESULT>(static_cast<ULONG>(value))

#define S_OK           ORV_HRESULT(0x00000000)
#define S_FALSE        ORV_HRESULT(0x00000001)
#define E_NOTIMPL      ORV_HRESULT(0x80004001)
#define E_NOINTERFACE  ORV_HRESULT(0x80004002)
#define E_POINTER      ORV_HRESULT(0x80004003)
#define E_ABORT        ORV_HRESULT(0x80004004)
#define E_FAIL         ORV_HRESULT(0x80004005)
#define E_UNEXPECTED   ORV_HRESULT(0x8000FFFF)
#define E_ACCESSDENIED ORV_HRESULT(0x80070005)
#define E_HANDLE       ORV_HRESULT(0x80070006)
#define E_OUTOFMEMORY  ORV_HRESULT(0x8007000E)
#define E_INVALIDARG   ORV_HRESULT(0x80070057)

#define FACILITY_WIN32 7
// Zero and values already negative as an HRESULT pass unchanged, so converting twice is harmless.
// Error 5 becomes 0x80070005, the value of E_ACCESSDENIED.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    return static_cast<HRESULT>(error) <= 0
               ? static_cast<HRESULT>(error)
               : static_cast<HRESULT>((error & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}
constexpr DWORD HRESULT_CODE(HRESULT hr) { return static_cast<DWORD>(hr) & 0xFFFFu; }
// The mask drops the failure bit: 0x80070005 shifts to 0x8007 and yields 7.
constexpr DWORD HRESULT_FACILITY(HRESULT hr) { return (static_cast<DWORD>(hr) >> 16) & 0x1FFFu; }
