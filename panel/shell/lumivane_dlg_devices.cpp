// The main window's device side: arrival and removal, the headset presses,
// the system's device broadcasts and, before Vista, the mixer.
#include <cstring>

#include "panel/device/driver_instance_interface.h"
#include "panel/shell/lumivane_app.h"
#include "panel/shell/lumivane_dlg.h"
#include "panel/shell/main_dialog_handler.h"
#include "panel/shell/main_window_messages.h"
#include "panel/shell/main_window_state.h"
#include "platform/base/format.h"
#include "platform/ui/device_notification_api.h"
#include "platform/ui/message_box_api.h"

namespace {

// The audio device interface class.
constexpr GUID kAudioInterfaceClass = base::GuidFromText("{6994AD04-93EF-11D0-A3CC-00A0C9223196}");
// Device arrival waits this long for the endpoints to settle.
constexpr DWORD kArrivalSettleMs = 500;
constexpr int kAsioTitleUnits = 100;

BOOL CALLBACK CloseAsioWindow(HWND window, LPARAM mainWindow) {
    if (::GetWindow(window, GW_OWNER) != reinterpret_cast<HWND>(mainWindow)) return TRUE;
    WCHAR title[kAsioTitleUnits + 1] = {};
    ::GetWindowTextW(window, title, kAsioTitleUnits + 1);
    if (std::u16string_view(title).find(u"ASIO") != std::u16string_view::npos) ::PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

void CLumivaneDlg::OnEndpointArrived(WPARAM, LPARAM) {
    OnDeviceListChanged(true, 0);
    if (IDriverInstance* driver = Driver()) driver->StartHidDevice(&OnHeadsetButtonEvent, &state_.feedback);
}

void CLumivaneDlg::OnEndpointRemoved(WPARAM wParam, LPARAM) {
    OnDeviceListChanged(false, wParam);
    if (IDriverInstance* driver = Driver()) driver->CloseHidDevice();
}

void CLumivaneDlg::OnDeviceListChanged(bool arrived, WPARAM) {
    if (mainHandler_ == nullptr || Driver() == nullptr) return;
    if (arrived) OnArrival();
    else OnRemoval();
}

void CLumivaneDlg::OnArrival() {
    IDriverInstance& driver = *Driver();
    Sleep(kArrivalSettleMs);
    driver.StopAllListenToDevice(FALSE);
    if (driver.CountUsableEndpoints() == 0) return;
    if (driver.GetEndpointCount() == 0) CloseChildDialogs();
    driver.RefreshEndpoints();
    driver.InitEndpointFeatureDefaults();
    if (app_.terminalTypeChanged == 1) {
        // After a terminal type change the device's default is set again.
        LONG value = 0;
        LONG parameter = 1;
        if (driver.GetMainProperty(u"DefaultDeviceControl", &value, 0, 4, &parameter, 0, 4, TRUE, FALSE) == 0) {
            const LONG zero = 0;
            driver.SetMainProperty(u"DefaultDeviceControl", &zero, 0, 4, &parameter, 0, 4);
        }
        std::u16string mainType, currentType;
        driver.GetMainTypeName(mainType);
        driver.GetCurrentTypeName(currentType);
        if (mainType != currentType) {
            std::u16string page;
            driver.GetEndpointPageName(page, mainType);
            mainHandler_->ShowPage(page, false);
        }
        app_.terminalTypeChanged = 0;
    }
    mainHandler_->RefreshPanels(TRUE);
    if (SystemTrayOn()) ShowTrayIcon(true);
    mainHandler_->ReloadStartPage();
    driver.RestoreListenToDevice();
}

void CLumivaneDlg::OnRemoval() {
    IDriverInstance& driver = *Driver();
    if (driver.CountUsableEndpoints() >= driver.GetEndpointCount()) return;
    std::u16string remembered;
    driver.GetCurrentTypeName(remembered);
    if (driver.CountUsableEndpoints() == 0) driver.StopAllListenToDevice(TRUE);
    driver.RefreshEndpoints();
    if (driver.CountUsableEndpoints() > 0) {
        if (driver.GetEndpointState(remembered) != 1) {
            std::u16string current, page;
            driver.GetCurrentTypeName(current);
            driver.GetEndpointPageName(page, current);
            mainHandler_->ShowPage(page, false);
        }
        mainHandler_->RefreshPanels(TRUE);
        return;
    }
    // No device left: the program waits, invisible, for one to arrive.
    CloseAsioWindows();
    OnHideToTray();
    ShowTrayIcon(false);
}

void CLumivaneDlg::CloseAsioWindows() { ::EnumWindows(&CloseAsioWindow, reinterpret_cast<LPARAM>(m_hWnd)); }

void CLumivaneDlg::OnHeadsetButtons(WPARAM, LPARAM) {
    std::vector<ButtonDescription> presses = state_.presses.TakeAll();
    IDriverInstance* driver = Driver();
    // Presses that arrive during the exit are dropped.
    if (state_.exiting.load() || driver == nullptr) return;
    for (ButtonDescription& button : presses) {
        LONG type = 0, direction = 0;
        std::u16string name;
        driver->ButtonToProperty(&button, &type, &direction, &name);
        LONG state = 0;
        driver->ToggleButtonProperty(type, direction, name, &state, TRUE);
        if (button.feedback != 0) {
            button.state = state == 1 ? 1 : 0;
            if (state_.feedback != nullptr) state_.feedback(&button, 0);
        }
        RefreshControl(name);
    }
}

void CLumivaneDlg::OnDeviceChange(WPARAM event, LPARAM broadcast) {
    if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(broadcast);
    if (header == nullptr || header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size < sizeof(DEV_BROADCAST_DEVICEINTERFACE_W))
        return;
    const auto* device = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(broadcast);
    if (device->dbcc_classguid != kAudioInterfaceClass) return;
    if (event == DBT_DEVICEARRIVAL) {
        if (!app_.IsVistaOrLater()) OpenMixer();
        PostUniqueMessage(kMsgEndpointArrived, 0, 0);
    } else {
        PostUniqueMessage(kMsgEndpointRemoved, 0, 0);
    }
}

void CLumivaneDlg::OnMixerChange() {
    if (mainHandler_ == nullptr) return;
    if (mainHandler_->IsMuteOrVolumeModified()) {
        mainHandler_->OnVolumeEvent();
        if (tray_ != nullptr) tray_->RefreshPopup();
        return;
    }
    if (!mainHandler_->RefreshPageIfNamed(u"AGC")) mainHandler_->RefreshPageIfNamed(u"Boost");
    mainHandler_->RefreshPageIfNamed(u"HWEQ");
}

bool CLumivaneDlg::OpenMixer() {
    CloseMixer();
    mixerCount_ = mixerGetNumDevs();
    if (mixerCount_ == 0) return false;
    if (mixerOpen(&mixer_, 0, reinterpret_cast<DWORD_PTR>(m_hWnd), 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR) {
        mixer_ = nullptr;
        return false;
    }
    return mixerGetDevCapsW(0, &mixerCaps_, sizeof(mixerCaps_)) == MMSYSERR_NOERROR;
}

void CLumivaneDlg::CloseMixer() {
    if (mixer_ != nullptr) mixerClose(mixer_);
    mixer_ = nullptr;
}

bool CLumivaneDlg::RegisterAudioDeviceNotification() {
    if (deviceNotification_ != nullptr) UnregisterDeviceNotification(deviceNotification_);
    DEV_BROADCAST_DEVICEINTERFACE_W filter;
    std::memset(&filter, 0, sizeof(filter));
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kAudioInterfaceClass;
    deviceNotification_ = RegisterDeviceNotificationW(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    if (deviceNotification_ != nullptr) return true;
    const std::u16string text = base::FormatString(u"RegisterDeviceNotification failed: %d\n", GetLastError());
    ::MessageBoxW(nullptr, text.c_str(), u"Registration", MB_OK);
    return false;
}
