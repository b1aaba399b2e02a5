// The exports of Confora.dll (the stand-in): the calls the panel makes and
// the test hooks, each forwarding to the library's one state object.
#include "platform/base/text_conversion.h"
#include "platform/outside/common/model_file.h"
#include "platform/outside/confora/confora_library.h"

namespace {
outside::ConforaLibrary gLibrary;

std::u16string Bounded(LPCWSTR text) {
    if (text == nullptr) return u"";
    size_t length = 0;
    while (length < 512 && text[length] != u'\0') ++length;
    return std::u16string(text, length);
}
}  // namespace

ORV_OUTSIDE_EXPORT void OrvBindImports(const OrvLibraryImports* imports) { gLibrary.Bind(imports); }

ORV_OUTSIDE_EXPORT BOOL DllMain(void*, DWORD reason, void*) {
    if (reason == DLL_PROCESS_DETACH) gLibrary.Detach();
    return TRUE;
}

ORV_OUTSIDE_EXPORT LONG ConforaInitWithGUID(const GUID* guid) {
    if (guid == nullptr) return kConforaBadArgument;
    return gLibrary.Init(guid);
}
ORV_OUTSIDE_EXPORT LONG ConforaInit() { return gLibrary.Init(nullptr); }
ORV_OUTSIDE_EXPORT LONG ConforaUnInit() { return gLibrary.UnInit(); }
ORV_OUTSIDE_EXPORT LONG RegisterCallbackFunction(ConforaEventCallback callback, void* context) {
    return gLibrary.RegisterCallback(callback, context);
}
ORV_OUTSIDE_EXPORT LONG CreateDeviceList() { return gLibrary.CreateDeviceList(); }
ORV_OUTSIDE_EXPORT LONG GetDeviceCount(LONG direction, LONG* count) { return gLibrary.GetDeviceCount(direction, count); }
ORV_OUTSIDE_EXPORT LONG GetDeviceById(LONG direction, LONG index, DeviceId* record) {
    return gLibrary.GetDeviceById(direction, index, record);
}
ORV_OUTSIDE_EXPORT LONG PropertyControl(const DeviceId* device, LPCWSTR name, void** value, void** parameter,
                                        BYTE write) {
    return gLibrary.PropertyControl(device, name, value, parameter, write);
}
ORV_OUTSIDE_EXPORT LONG PlayTestSound(LPCWSTR wavePath, ULONG speakerMask, const DeviceId* device, LONG) {
    char mask[16];
    std::snprintf(mask, sizeof(mask), "0x%X", static_cast<unsigned>(speakerMask));
    return gLibrary.PlayTestSound(device, std::string(",") + mask + "," + base::Utf16ToUtf8(Bounded(wavePath)));
}
ORV_OUTSIDE_EXPORT LONG StopTestSound(void*, LONG) { return gLibrary.EndTestSoundCall("StopTestSound"); }
ORV_OUTSIDE_EXPORT LONG CloseTestSound(void*, LONG) { return gLibrary.EndTestSoundCall("CloseTestSound"); }
ORV_OUTSIDE_EXPORT LONG RunListen2Device(const DeviceId* device) {
    return gLibrary.EndpointCall("RunListen2Device", device, "");
}
ORV_OUTSIDE_EXPORT LONG StopListen2Device(const DeviceId* device) {
    return gLibrary.EndpointCall("StopListen2Device", device, "");
}
ORV_OUTSIDE_EXPORT LONG ShowAsioPanel(const GUID* guid) { return gLibrary.ShowAsioPanel(guid); }

// ---- Test hooks ----

ORV_OUTSIDE_EXPORT LONG ConforaTestSetState(ULONG endpointId, LONG state) { return gLibrary.SetState(endpointId, state); }
ORV_OUTSIDE_EXPORT LONG ConforaTestRaiseEvent(ULONG endpointId, LONG eventType, LONG eventKind) {
    return gLibrary.RaiseEvent(endpointId, eventType, eventKind);
}
ORV_OUTSIDE_EXPORT LONG ConforaTestSetValue(ULONG endpointId, LPCWSTR name, LPCWSTR text) {
    return gLibrary.SetValue(endpointId, Bounded(name), Bounded(text));
}
ORV_OUTSIDE_EXPORT LONG ConforaTestGetValue(ULONG endpointId, LPCWSTR name, WCHAR* text, ULONG capacity) {
    std::u16string value;
    if (text == nullptr || capacity == 0 || gLibrary.GetValue(endpointId, Bounded(name), value) != 0) return -1;
    const size_t length = std::min<size_t>(value.size(), capacity - 1);
    std::copy_n(value.begin(), length, text);
    text[length] = u'\0';
    return 0;
}
ORV_OUTSIDE_EXPORT LONG ConforaTestScriptFault(const char* exportName, LONG result, LONG skip, LONG count) {
    if (exportName == nullptr) return -1;
    gLibrary.Faults().ScriptExport(exportName, result, skip, count);
    return 0;
}
ORV_OUTSIDE_EXPORT LONG ConforaTestScriptPropertyFault(LPCWSTR name, LONG access, LONG result, LONG skip,
                                                          LONG count) {
    if (name == nullptr || access < 1 || access > 3) return -1;
    gLibrary.Faults().ScriptProperty(Bounded(name), static_cast<outside::Access>(access), result, skip, count);
    return 0;
}
ORV_OUTSIDE_EXPORT ULONG ConforaTestCallLog(char* buffer, ULONG capacity) { return gLibrary.Log().CopyOut(buffer, capacity); }
ORV_OUTSIDE_EXPORT void ConforaTestClearLog() { gLibrary.Log().Clear(); }
ORV_OUTSIDE_EXPORT LONG ConforaTestThreadRunning() { return gLibrary.ThreadRunning() ? 1 : 0; }
ORV_OUTSIDE_EXPORT void ConforaTestReset() { gLibrary.Reset(); }
