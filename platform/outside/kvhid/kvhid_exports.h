#pragma once
// The lighting library's exports as the panel fetches them by name, with the
// button record that crosses the boundary. Shared by the panel's device layer
// and the stand-in library; it holds no code.
#include <cstddef>

#include "platform/base/hresult.h"
#include "platform/base/windows_types.h"

// One headset button, 32 bytes of little-endian integers.
struct ButtonDescription {
    LONG buttonCode;    // 105 headphone virtualiser, 108 noise suppression
    LONG reserved1[2];
    LONG state;         // written by the panel: 1 when the button's feature is on
    LONG endpointType;  // the endpoint the button acts on
    LONG direction;     // 0 render, 1 capture
    LONG feedback;      // non-zero: the library wants the state back
    LONG reserved2;
};
static_assert(sizeof(ButtonDescription) == 32 && offsetof(ButtonDescription, state) == 12 &&
              offsetof(ButtonDescription, feedback) == 24);

// Called on the library's own thread for each press, with the pressed button.
using KvhidButtonCallback = void (*)(ButtonDescription* button);
// The library's feedback function, handed out through GetCallBack.
using KvhidFeedbackFunction = LONG (*)(ButtonDescription* button, LONG reserved);

// 0 is success; other results are the library's failure codes.
using PFN_StartDevice = LONG (*)(KvhidButtonCallback callback, LPCWSTR vendor, LPCWSTR product);
using PFN_CloseDevice = LONG (*)();
// With no buffer: E_INVALIDARG and the bytes needed (a multiple of 32);
// with a buffer of at least that many bytes: S_OK and the records.
using PFN_GetButtonDescription = HRESULT (*)(ButtonDescription* buffer, ULONG* bytes);
using PFN_GetCallBack = LONG (*)(KvhidFeedbackFunction* slot);
using PFN_GetLEDSupport = LONG (*)(LONG* supported);
using PFN_SetLEDStatus = LONG (*)(LONG status);
using PFN_SetLEDConfiguration = LONG (*)(LONG mode, LONG arraySize, LONG intervalMs);
using PFN_SetLEDColorArray = LONG (*)(LONG count, const BYTE* red, const BYTE* green, const BYTE* blue);

// The stand-in's failure codes.
constexpr LONG kKvhidNotOpen = 1;
constexpr LONG kKvhidWrongDevice = 2;
constexpr LONG kKvhidBadArgument = 3;
constexpr LONG kKvhidNoLighting = 4;

// Lighting state as the stand-in holds it (test hook KvhidTestLedState).
struct KvhidLedState {
    LONG status;
    LONG mode;
    LONG arraySize;
    LONG intervalMs;
    BYTE red[128];
    BYTE green[128];
    BYTE blue[128];
};

// Test hooks: exports the panel never fetches.
// Presses a button of the model: the callback runs on the library's thread
// and the hook returns after it; -1 when the device is not open or the code
// is no button of the model.
using PFN_KvhidTestPress = LONG (*)(LONG buttonCode);
using PFN_KvhidTestLedState = void (*)(KvhidLedState* state);
using PFN_KvhidTestScriptFault = LONG (*)(const char* exportName, LONG result, LONG skip, LONG count);
using PFN_KvhidTestCallLog = ULONG (*)(char* buffer, ULONG capacity);
using PFN_KvhidTestClearLog = void (*)();
using PFN_KvhidTestThreadRunning = LONG (*)();
// The library as a fresh load over the model now beside it, without an
// unload: the device closed and its thread stopped, the model read again,
// and the lighting, faults and log as they start.
using PFN_KvhidTestReset = void (*)();
