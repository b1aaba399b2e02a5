/*
 * Fills the two export structs from a loaded library, looking up each entry by its exported name.
 * Both Bind methods go through Fetch, which overwrites whatever the entry held before.
 */
#include "panel/device/library_exports.h"

namespace {

template <typename Proc>
void Fetch(HMODULE library, const char* name, Proc& entry) {
    // Proc is deduced from the field, so the cast takes the field's signature unchecked. The
    // string and the field must name the same export, as a mismatch compiles and fails only when
    // called.
    entry = reinterpret_cast<Proc>(GetProcAddress(library, name));
}

}  // namespace

void ConforaExports::Bind(HMODULE library) {
    Fetch(library, "ConforaInit", ConforaInit);
    Fetch(library, "ConforaInitWithGUID", ConforaInitWithGUID);
    Fetch(library, "GetDeviceById", GetDeviceById);
    Fetch(library, "PropertyControl", PropertyControl);
    Fetch(library, "RegisterCallbackFunction", RegisterCallbackFunction);
    Fetch(library, "GetDeviceCount", GetDeviceCount);
    Fetch(library, "CreateDeviceList", CreateDeviceList);
    Fetch(library, "PlayTestSound", PlayTestSound);
    Fetch(library, "StopTestSound", StopTestSound);
    Fetch(library, "CloseTestSound", CloseTestSound);
    Fetch(library, "ShowAsioPanel", ShowAsioPanel);
    Fetch(library, "StopListen2Device", StopListen2Device);
    Fetch(library, "RunListen2Device", RunListen2Device);
    Fetch(library, "ConforaUnInit", ConforaUnInit);
}

// The export names are case-sensitive, so they have to keep this exact spelling.
void KvhidExports::Bind(HMODULE library) {
    Fetch(library, "StartDevice", StartDevice);
    Fetch(library, "CloseDevice", CloseDevice);
    Fetch(library, "GetButtonDescription", GetButtonDescription);
    Fetch(library, "GetCallBack", GetCallBack);
    Fetch(library, "GetLEDSupport", GetLEDSupport);
    Fetch(library, "SetLEDStatus", SetLEDStatus);
    Fetch(library, "SetLEDConfiguration", SetLEDConfiguration);
    Fetch(library, "SetLEDColorArray", SetLEDColorArray);
}
