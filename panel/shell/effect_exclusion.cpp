// The effect-exclusion rules. Each is a fixed sequence of writes on the
// current endpoint; a failed write is neither retried nor shown, and the
// reports go out whatever the writes answered, so the status bar and the
// profile strip follow the device at their next read.
#include "panel/device/driver_instance_interface.h"
#include "panel/shell/base_handler.h"
#include "panel/shell/imain_handler.h"

namespace {


void WriteSwitch(LPCWSTR property, LONG value) {
    if (IDriverInstance* driver = CBaseHandler::GetAppDriverInstance())
        driver->SetProperty(property, &value, kIntegerOrBoolean, sizeof(value), nullptr, 0, 0);
}

}  // namespace

void CBaseHandler::Report(LPCWSTR property) {
    if (IMainHandler* main = GetMainHandler()) main->UpdateStatus(property, 1);
}

void CBaseHandler::WriteSwitchOff(LPCWSTR property, bool report) {
    WriteSwitch(property, 0);
    if (report) Report(property);
}

void CBaseHandler::TurnOffConflictsOfDTSSS() {
    WriteSwitchOff(u"Enable_DHDVS_LFX", true);
    WriteSwitchOff(u"Enable_TOVREN_HPSPK_LFX", false);
    WriteSwitchOff(u"GFSControl", false);
    Report(u"Enable_TOVREN_HPSPK_LFX");
}

void CBaseHandler::TurnOffConflictsOfDolbyHPVS() {
    WriteSwitchOff(u"Enable_SURRSENS_LFX", true);
    WriteSwitchOff(u"Enable_TOVREN_HPSPK_LFX", false);
    WriteSwitchOff(u"GFSControl", false);
    Report(u"Enable_TOVREN_HPSPK_LFX");
}

void CBaseHandler::TurnOffConflictsOfUlvoSurround() {
    WriteSwitchOff(u"Enable_DHDVS_LFX", true);
    WriteSwitchOff(u"Enable_SURRSENS_LFX", true);
    WriteSwitch(u"GFSControl", 1);
}

// Channel copy goes with the surround unless the speaker shifter needs it;
// a shifter that cannot be read counts as off.
void CBaseHandler::TurnOffGFSAndChannelCopy() {
    WriteSwitchOff(u"GFSControl", false);
    LONG shifter = 0;
    if (IDriverInstance* driver = GetAppDriverInstance())
        driver->GetProperty(u"Enable_SS_LFX", &shifter, kIntegerOrBoolean, sizeof(shifter), nullptr, 0, 0, TRUE, FALSE);
    if (shifter == 0) WriteSwitchOff(u"Enable_Channel_COPY_LFX", true);
}

void CBaseHandler::TurnOffConflictsOfNeoPC() {
    WriteSwitchOff(u"Enable_PLIIX_LFX", true);
    WriteSwitchOff(u"Enable_Channel_COPY_LFX", true);
}

void CBaseHandler::TurnOffConflictsOfChannelCopy() {
    WriteSwitchOff(u"Enable_PLIIX_LFX", true);
    WriteSwitchOff(u"Enable_NEOPC_LFX", true);
}

void CBaseHandler::TurnOffConflictsOfPLIIx() {
    WriteSwitchOff(u"Enable_NEOPC_LFX", true);
    WriteSwitchOff(u"Enable_Channel_COPY_LFX", true);
}

void CBaseHandler::TurnOffENC() { WriteSwitchOff(u"Enable_ENC_LFX", true); }
