#pragma once
// The COM calls the panel makes: GUID text conversions and the per-thread
// initialisation, which here only counts (nothing is apartment-bound).
#include "platform/base/guid.h"
#include "platform/base/hresult.h"
#include "platform/base/windows_types.h"

#define CO_E_CLASSSTRING ORV_HRESULT(0x800401F3)

using LPCOLESTR = const WCHAR*;
using LPCLSID = CLSID*;
using UUID = GUID;
using RPC_STATUS = LONG;
using RPC_WSTR = WCHAR*;

constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_INVALID_STRING_UUID = 1705;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" only (program ids are not
// served): NOERROR, or CO_E_CLASSSTRING with the all-zero CLSID.
HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
// The same text without braces; a null text is the all-zero UUID. A text
// that does not convert gives RPC_S_INVALID_STRING_UUID and the zero UUID.
RPC_STATUS UuidFromStringW(RPC_WSTR text, UUID* uuid);

// S_OK on a thread's first call, S_FALSE on later ones; balanced by
// CoUninitialize.
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();
