#pragma once
// The configuration library's exports as the panel fetches them by name
// (GetProcAddress), with the records that cross the boundary. The panel's
// device layer and the stand-in library both build on this header; it holds
// no code.
#include "platform/base/guid.h"
#include "platform/base/windows_types.h"

// The first 16 bytes of an endpoint record, passed by pointer to every call.
struct DeviceId {
    LONG id;            // given by the library; the panel only copies it
    LONG endpointType;  // the panel's endpoint type code
    LONG direction;     // 0 render, 1 capture
    LONG state;         // 1 active; 2, 3, 4, 8 present but not active
};
static_assert(sizeof(DeviceId) == 16);

// Called on the library's own thread: (context given at registration, the
// endpoint's id, event type, event kind).
using ConforaEventCallback = void (*)(void* context, ULONG endpointId, LONG eventType, LONG eventKind);

// 0 is success everywhere; any other result is the library's failure code.
using PFN_ConforaInitWithGUID = LONG (*)(const GUID* enumerationInterface);
using PFN_ConforaInit = LONG (*)();
using PFN_ConforaUnInit = LONG (*)();
using PFN_RegisterCallbackFunction = LONG (*)(ConforaEventCallback callback, void* context);
using PFN_CreateDeviceList = LONG (*)();
using PFN_GetDeviceCount = LONG (*)(LONG direction, LONG* count);
using PFN_GetDeviceById = LONG (*)(LONG direction, LONG index, DeviceId* record);
// `value` and `parameter` point at the caller's pointers to its 1,024-byte
// buffers (either may be null). A read leaves terminated wide text (decimal
// for numbers) in the value buffer; a write finds the value's bytes there.
// `write` is 1 for a write, 0 for a read.
using PFN_PropertyControl = LONG (*)(const DeviceId* device, LPCWSTR name, void** value, void** parameter,
                                     BYTE write);
using PFN_PlayTestSound = LONG (*)(LPCWSTR wavePath, ULONG speakerMask, const DeviceId* device, LONG reserved);
using PFN_StopTestSound = LONG (*)(void* context, LONG reserved);
using PFN_CloseTestSound = LONG (*)(void* context, LONG reserved);
using PFN_RunListen2Device = LONG (*)(const DeviceId* device);
using PFN_StopListen2Device = LONG (*)(const DeviceId* device);
using PFN_ShowAsioPanel = LONG (*)(const GUID* asioDriver);

// The event type of a test sound that played to its end.
constexpr LONG kConforaTestSoundEnded = 8;

// The stand-in's failure codes (the real library's are its own).
constexpr LONG kConforaUnknownProperty = 1;
constexpr LONG kConforaNoEndpoint = 2;
constexpr LONG kConforaReadOnly = 3;
constexpr LONG kConforaBadArgument = 4;
constexpr LONG kConforaNotInitialised = 5;
// A write the device cannot keep: its kept values would pass what a start
// reads back (see kept_values.h). Nothing of the write is taken.
constexpr LONG kConforaCannotKeep = 6;

// Test hooks of the stand-in: exports the panel never fetches. The ones that
// reach the callback run it on the library's thread and return after it.
using PFN_ConforaTestSetState = LONG (*)(ULONG endpointId, LONG state);  // raises the arrival or removal event
using PFN_ConforaTestRaiseEvent = LONG (*)(ULONG endpointId, LONG eventType, LONG eventKind);
// A keyed property's value for parameter 0, as a read without parameter.
using PFN_ConforaTestSetValue = LONG (*)(ULONG endpointId, LPCWSTR name, LPCWSTR text);
using PFN_ConforaTestGetValue = LONG (*)(ULONG endpointId, LPCWSTR name, WCHAR* text, ULONG capacity);
// After `skip` calls pass, `count` calls fail with `result` (count < 0: every
// call; 0 clears).
using PFN_ConforaTestScriptFault = LONG (*)(const char* exportName, LONG result, LONG skip, LONG count);
// `access`: 1 reads, 2 writes, 3 both.
using PFN_ConforaTestScriptPropertyFault = LONG (*)(LPCWSTR name, LONG access, LONG result, LONG skip, LONG count);
// The call log as UTF-8 lines; returns the bytes the whole log needs with its
// terminating zero, and copies what fits.
using PFN_ConforaTestCallLog = ULONG (*)(char* buffer, ULONG capacity);
using PFN_ConforaTestClearLog = void (*)();
// 1 while the library's thread runs.
using PFN_ConforaTestThreadRunning = LONG (*)();
// The library as a fresh load over the model now beside it, without an
// unload: its thread stopped, the model read again, and the client's
// callback, the values written, the list, the faults and the log dropped.
using PFN_ConforaTestReset = void (*)();
