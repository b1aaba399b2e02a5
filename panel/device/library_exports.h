#pragma once
// The exports of the two outside libraries as the driver instance holds
// them: one entry per export, none when the library did not load or does not
// export that name. Cleared when the library is freed, so nothing calls into
// a library that is gone.
#include "platform/outside/confora/confora_exports.h"
#include "platform/outside/kvhid/kvhid_exports.h"
#include "platform/ui/library_api.h"

struct ConforaExports {
    PFN_ConforaInit ConforaInit = nullptr;
    PFN_ConforaInitWithGUID ConforaInitWithGUID = nullptr;
    PFN_GetDeviceById GetDeviceById = nullptr;
    PFN_PropertyControl PropertyControl = nullptr;
    PFN_RegisterCallbackFunction RegisterCallbackFunction = nullptr;
    PFN_GetDeviceCount GetDeviceCount = nullptr;
    PFN_CreateDeviceList CreateDeviceList = nullptr;
    PFN_PlayTestSound PlayTestSound = nullptr;
    PFN_StopTestSound StopTestSound = nullptr;
    PFN_CloseTestSound CloseTestSound = nullptr;
    PFN_ShowAsioPanel ShowAsioPanel = nullptr;
    PFN_StopListen2Device StopListen2Device = nullptr;
    PFN_RunListen2Device RunListen2Device = nullptr;
    PFN_ConforaUnInit ConforaUnInit = nullptr;

    // Fetches every entry by name, in the order above.
    void Bind(HMODULE library);
};

struct KvhidExports {
    PFN_StartDevice StartDevice = nullptr;
    PFN_CloseDevice CloseDevice = nullptr;
    PFN_GetButtonDescription GetButtonDescription = nullptr;
    PFN_GetCallBack GetCallBack = nullptr;
    PFN_GetLEDSupport GetLEDSupport = nullptr;
    PFN_SetLEDStatus SetLEDStatus = nullptr;
    PFN_SetLEDConfiguration SetLEDConfiguration = nullptr;
    PFN_SetLEDColorArray SetLEDColorArray = nullptr;

    void Bind(HMODULE library);
};
