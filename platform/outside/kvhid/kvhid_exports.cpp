// The exports of KVHID_X64.dll (the stand-in): the calls the panel makes and
// the test hooks, each forwarding to the library's one state object.
#include "platform/outside/common/model_file.h"
#include "platform/outside/kvhid/kvhid_library.h"

namespace {
outside::KvhidLibrary gLibrary;
}

ORV_OUTSIDE_EXPORT void OrvBindImports(const OrvLibraryImports* imports) { gLibrary.Bind(imports); }

ORV_OUTSIDE_EXPORT BOOL DllMain(void*, DWORD reason, void*) {
    if (reason == DLL_PROCESS_DETACH) gLibrary.Detach();
    return TRUE;
}

ORV_OUTSIDE_EXPORT LONG StartDevice(KvhidButtonCallback callback, LPCWSTR vendor, LPCWSTR product) {
    return gLibrary.StartDevice(callback, vendor, product);
}
ORV_OUTSIDE_EXPORT LONG CloseDevice() { return gLibrary.CloseDevice(); }
ORV_OUTSIDE_EXPORT HRESULT GetButtonDescription(ButtonDescription* buffer, ULONG* bytes) {
    return gLibrary.GetButtonDescription(buffer, bytes);
}
ORV_OUTSIDE_EXPORT LONG GetCallBack(KvhidFeedbackFunction* slot) { return gLibrary.GetCallBack(slot); }
ORV_OUTSIDE_EXPORT LONG GetLEDSupport(LONG* supported) { return gLibrary.GetLedSupport(supported); }
ORV_OUTSIDE_EXPORT LONG SetLEDStatus(LONG status) { return gLibrary.SetLedStatus(status); }
ORV_OUTSIDE_EXPORT LONG SetLEDConfiguration(LONG mode, LONG arraySize, LONG intervalMs) {
    return gLibrary.SetLedConfiguration(mode, arraySize, intervalMs);
}
ORV_OUTSIDE_EXPORT LONG SetLEDColorArray(LONG count, const BYTE* red, const BYTE* green, const BYTE* blue) {
    return gLibrary.SetLedColorArray(count, red, green, blue);
}

// ---- Test hooks ----

ORV_OUTSIDE_EXPORT LONG KvhidTestPress(LONG buttonCode) { return gLibrary.Press(buttonCode); }
ORV_OUTSIDE_EXPORT void KvhidTestLedState(KvhidLedState* state) {
    if (state != nullptr) *state = gLibrary.LedState();
}
ORV_OUTSIDE_EXPORT LONG KvhidTestScriptFault(const char* exportName, LONG result, LONG skip, LONG count) {
    if (exportName == nullptr) return -1;
    gLibrary.Faults().ScriptExport(exportName, result, skip, count);
    return 0;
}
ORV_OUTSIDE_EXPORT ULONG KvhidTestCallLog(char* buffer, ULONG capacity) { return gLibrary.Log().CopyOut(buffer, capacity); }
ORV_OUTSIDE_EXPORT void KvhidTestClearLog() { gLibrary.Log().Clear(); }
ORV_OUTSIDE_EXPORT LONG KvhidTestThreadRunning() { return gLibrary.ThreadRunning() ? 1 : 0; }
ORV_OUTSIDE_EXPORT void KvhidTestReset() { gLibrary.Reset(); }
