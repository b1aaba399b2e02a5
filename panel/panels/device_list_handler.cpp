#include "panel/panels/device_list_handler.h"

#include <string_view>
#include <utility>

#include "panel/device/driver_instance.h"
#include "panel/device/driver_instance_interface.h"
#include "panel/markup/kvl_controller_interface.h"
#include "panel/shell/imain_handler.h"
#include "panel/shell/main_handler.h"
#include "panel/shell/shell_host.h"
#include "panel/shell/user_settings.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_menu_item.h"
#include "panel/skin/skin_panel.h"
#include "panel/skin/skin_radio_button.h"
#include "platform/ui/process.h"

const std::array<DeviceListRow, 13> kDeviceListRows = {{
    {u"Speaker", u"PanelSpeaker", u"MenuSpeakers", u"DefaultSpeakers"},
    {u"SpeakerQuarter", u"PanelSpeakerQuarter", u"MenuSpeakersQuarter", u"DefaultSpeakersQuarter"},
    {u"HeadPhone", u"PanelHeadPhone", u"MenuHeadPhone", u"DefaultHeadPhone"},
    {u"Headset", u"PanelHeadset", u"MenuHeadset", u"DefaultHeadset"},
    {u"HDMI", u"PanelHDMI", u"MenuHDMI", u"DefaultHDMI"},
    {u"SPDIFOut", u"PanelSPDIFOut", u"MenuSPDIFOut", u"DefaultSPDIFOut"},
    {u"MicIn", u"PanelMicIn", u"MenuMicIn", u"DefaultMicIn"},
    {u"DesktopMic", u"PanelDesktopMic", u"MenuDesktopMic", u"DefaultDesktopMic"},
    {u"LineIn", u"PanelLineIn", u"MenuLineIn", u"DefaultLineIn"},
    {u"SPDIFIn", u"PanelSPDIFIn", u"MenuSPDIFIn", u"DefaultSPDIFIn"},
    {u"SPDIFInRCA", u"PanelSPDIFInRCA", u"MenuSPDIFInRCA", u"DefaultSPDIFInRCA"},
    {u"StereoMix", u"PanelStereoMixer", u"MenuStereoMixer", u"DefaultStereoMixer"},
    {u"LEDLight", u"PanelLEDLight", u"MenuLEDLight", u"DefaultLEDLight"},
}};

namespace {

// The distance between two entries, the same for every instance and
// measured once per run of the program.
struct DeviceListEntryStep {
    int pixels = 0;
};

constexpr LONG kEndpointActive = 1;
// The jack menus' items that start the outside effect programs: they stay
// whatever the device offers.
constexpr std::u16string_view kOutsideProgramItems[] = {u"NahimicAudioEffects", u"NahimicMicEffects"};
constexpr std::u16string_view kLightingPage = u"PanelLEDLight";

bool EndpointStateShowsEntry(LONG state) {
    return state == 1 || state == 2 || state == 3 || state == 4 || state == 8;
}

bool IsOutsideProgramItem(std::u16string_view name) {
    for (std::u16string_view item : kOutsideProgramItems)
        if (name == item) return true;
    return false;
}

RECT DeviceListRectOf(CLayerWnd* layer) {
    RECT rect{};
    if (layer != nullptr) layer->GetRect(&rect);
    return rect;
}

void SetDeviceListMark(CxSkinCtrl* control, bool redraw) {
    if (auto* radio = dynamic_cast<CxSkinRadioButton*>(control)) radio->CheckInGroup(redraw ? TRUE : FALSE);
    else if (auto* button = dynamic_cast<IxSkinButton*>(control)) button->SetCheck(TRUE, redraw ? TRUE : FALSE);
}

}  // namespace

int CPanelDeviceListHandler::EntryStep() { return ui::CurrentProcess().Get<DeviceListEntryStep>().pixels; }

CPanelDeviceListHandler::CPanelDeviceListHandler() { name_ = u"PanelDeviceListHandler"; }

CPanelDeviceListHandler::~CPanelDeviceListHandler() { CloseJackMenu(); }

CxSkinPanel* CPanelDeviceListHandler::IconList() const {
    return dynamic_cast<CxSkinPanel*>(FindControl(u"PanelDeviceIconList"));
}

const DeviceListRow* CPanelDeviceListHandler::RowOfRadio(LPCWSTR name) {
    if (name == nullptr) return nullptr;
    const std::u16string_view wanted(name);
    for (const DeviceListRow& row : kDeviceListRows)
        if (wanted == row.radio) return &row;
    return nullptr;
}

bool CPanelDeviceListHandler::ShowsEntry(size_t row) {
    if (row == kDeviceListLightingRow) return lightingSupport_ == 1;
    IDriverInstance* driver = GetAppDriverInstance();
    return driver != nullptr && EndpointStateShowsEntry(driver->GetEndpointState(kDeviceListRows[row].endpoint));
}

void CPanelDeviceListHandler::LayoutIcons(RECT& slot, int step) {
    IDriverInstance* driver = GetAppDriverInstance();
    const bool anyEndpoint = driver != nullptr && driver->GetEndpointCount() >= 1;
    CxSkinPanel* list = IconList();
    int count = 0;
    if (list != nullptr && anyEndpoint) {
        for (size_t row = 0; row < kDeviceListRows.size(); ++row) {
            if (FindControl(kDeviceListRows[row].panel) == nullptr) continue;
            if (row == kDeviceListLightingRow) {
                // Only a clear "supported" answer shows the lighting entry.
                LONG supported = 0;
                if (auto* device = dynamic_cast<CDriverInstance*>(driver)) device->GetLedSupport(&supported);
                lightingSupport_ = supported;
            }
            if (ShowsEntry(row)) ++count;
        }
    }
    if (list != nullptr) {
        RECT area{};
        list->GetClientRect(&area);
        const int height = area.bottom - area.top;
        if (count * step < height) {
            const int slotHeight = slot.bottom - slot.top;
            slot.top = (height - count * step) / 2;
            slot.bottom = slot.top + slotHeight;
        }
    }
    if (!anyEndpoint) return;
    for (size_t row = 0; row < kDeviceListRows.size(); ++row) {
        CxSkinCtrl* entry = FindControl(kDeviceListRows[row].panel);
        if (entry == nullptr) continue;
        if (!ShowsEntry(row)) {
            entry->SetVisible(FALSE, FALSE);
            continue;
        }
        if (row != kDeviceListLightingRow) {
            const bool active = driver->GetEndpointState(kDeviceListRows[row].endpoint) == kEndpointActive;
            entry->EnableWindow(active ? TRUE : FALSE, FALSE);
        }
        entry->SetVisible(TRUE, FALSE);
        entry->SetRect(slot, FALSE);
        slot.top += step;
        slot.bottom += step;
    }
}

void CPanelDeviceListHandler::RefreshPage() {
    RECT slot = DeviceListRectOf(FindControl(kDeviceListRows[0].panel));
    if (slot.top > 0) {
        slot.bottom -= slot.top;
        slot.top = 0;
    }
    const int top = slot.top;
    int& step = ui::CurrentProcess().Get<DeviceListEntryStep>().pixels;
    if (step == 0) step = DeviceListRectOf(FindControl(kDeviceListRows[1].panel)).top - top;
    const int markGap = (slot.bottom - slot.top) - DeviceListRectOf(FindControl(kDeviceListRows[0].mark)).bottom;
    LayoutIcons(slot, step);
    const int next = slot.top;
    UpdateEntryTexts();
    MarkDefaultDevices(0);
    bool scrollable = false;
    if (CxSkinPanel* list = IconList()) {
        RECT area{};
        list->GetClientRect(&area);
        const int height = area.bottom - area.top;
        const int content = next - top - markGap;
        list->SetScrollSize(content - height, TRUE);
        scrollable = content > height;
        if (!scrollable) list->SetScrollPos(0, TRUE, TRUE);
    }
    for (LPCWSTR button : {u"ScrollUp", u"ScrollDown"}) {
        CxSkinCtrl* control = FindControl(button);
        if (control == nullptr) continue;
        control->SetVisible(scrollable ? TRUE : FALSE, FALSE);
        if (scrollable) SetControlState(button, FALSE);
    }
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

bool CPanelDeviceListHandler::IsElementEnabled(LPCWSTR name) {
    if (name == nullptr) return true;
    const std::u16string_view control(name);
    const bool up = control == u"ScrollUp";
    if (!up && control != u"ScrollDown") return true;
    CxSkinPanel* list = IconList();
    if (list == nullptr) return true;
    const int position = list->GetScrollPos(TRUE);
    return up ? position != 0 : position < list->GetScrollSize(TRUE);
}

void CPanelDeviceListHandler::PanelScrolled(BOOL, int) {
    SetControlState(u"ScrollUp", TRUE);
    SetControlState(u"ScrollDown", TRUE);
}

void CPanelDeviceListHandler::PageList(bool forward) {
    if (CxSkinPanel* list = IconList()) {
        if (forward) list->PageForward(TRUE);
        else list->PageBack(TRUE);
        SetControlState(u"ScrollUp", TRUE);
        SetControlState(u"ScrollDown", TRUE);
    }
    if (auto* main = dynamic_cast<CMainHandler*>(GetMainHandler())) main->RefreshAll();
}

BOOL CPanelDeviceListHandler::Click(LPCWSTR name) {
    if (name == nullptr) return FALSE;
    const std::u16string_view control(name);
    if (control == u"ScrollUp" || control == u"ScrollDown") {
        PageList(control == u"ScrollDown");
        return TRUE;
    }
    for (size_t row = 0; row < kDeviceListRows.size(); ++row) {
        if (control != kDeviceListRows[row].radio) continue;
        MakeDefaultDevice(kDeviceListRows[row], row < kDeviceListOutputRows);
        if (auto* main = dynamic_cast<CMainHandler*>(GetMainHandler())) main->RefreshAll();
        return TRUE;
    }
    return FALSE;
}

BOOL CPanelDeviceListHandler::RightClick(LPCWSTR name) {
    if (RowOfRadio(name) == nullptr) return FALSE;
    OpenJackMenu(name);
    return TRUE;
}

BOOL CPanelDeviceListHandler::DoubleClick(LPCWSTR name) { return RightClick(name); }

// A default the device refuses is not reported: the marks show the actual
// defaults at the next refresh.
void CPanelDeviceListHandler::MakeDefaultDevice(const DeviceListRow& row, bool output) {
    const std::u16string endpoint = row.endpoint;
    const bool lighting = endpoint == kDeviceListRows[kDeviceListLightingRow].endpoint;
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver != nullptr && output) {
        driver->SetDefaultRenderEndpoint(endpoint);
        driver->RestoreListenToDevice();
    } else if (driver != nullptr && !lighting) {
        // The lighting is no endpoint: there is no default to move.
        driver->SetDefaultCaptureEndpoint(endpoint);
    }
    SetDeviceListMark(FindControl(row.mark), false);
    if (IMainHandler* main = GetMainHandler()) {
        std::u16string page(kLightingPage);
        if (!lighting) {
            page.clear();
            if (driver != nullptr) driver->GetEndpointPageName(page, endpoint);
        }
        main->ShowPage(page, false);
    }
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

void CPanelDeviceListHandler::MarkSelectedDevice() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    std::u16string current;
    driver->GetCurrentTypeName(current);
    for (const DeviceListRow& row : kDeviceListRows) {
        if (current != row.endpoint) continue;
        SetDeviceListMark(FindControl(row.radio), true);
        return;
    }
}

void CPanelDeviceListHandler::CheckLedEntry() {
    SetDeviceListMark(FindControl(kDeviceListRows[kDeviceListLightingRow].radio), true);
}

void CPanelDeviceListHandler::MarkDefaultDevices(int redraw) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    std::u16string render, capture;
    driver->GetDefaultRenderTypeName(render);
    driver->GetDefaultCaptureTypeName(capture);
    const auto markRows = [&](size_t first, size_t end, const std::u16string& type) {
        for (size_t row = first; row < end; ++row) {
            CxSkinCtrl* mark = FindControl(kDeviceListRows[row].mark);
            if (mark == nullptr) continue;
            if (type == kDeviceListRows[row].endpoint) {
                SetDeviceListMark(mark, redraw != 0);
                return;
            }
            auto* button = dynamic_cast<IxSkinButton*>(mark);
            if (button != nullptr && button->GetCheck()) button->SetCheck(FALSE, redraw != 0 ? TRUE : FALSE);
        }
    };
    markRows(0, kDeviceListOutputRows, render);
    markRows(kDeviceListOutputRows, kDeviceListRows.size(), capture);
}

void CPanelDeviceListHandler::UpdateEntryTexts() {
    IShellHost* host = GetShellHost();
    CUserSettings* settings = host != nullptr ? host->Settings() : nullptr;
    const std::u16string device = settings != nullptr ? settings->GetAudioDevice() : std::u16string();
    for (const DeviceListRow& row : kDeviceListRows) {
        CxSkinCtrl* entry = FindControl(row.panel);
        if (entry == nullptr || !entry->IsVisible()) continue;
        auto* first = dynamic_cast<CxSkinCtrl*>(entry->GetFirstChild());
        if (first == nullptr) continue;
        // The control keeps its own text: the suffix is shown, never stored.
        const std::u16string tip = first->GetToolTipText();
        if (tip.find(u'(') != std::u16string::npos) continue;
        first->UpdateToolTipText((tip + u"(" + device + u")").c_str());
    }
}

void CPanelDeviceListHandler::CloseJackMenu() {
    CxSkinMenu* menu = std::exchange(jackMenu_, nullptr);
    delete menu;  // its window first, then its handler
}

void CPanelDeviceListHandler::OpenJackMenu(const std::u16string& radioName) {
    CloseJackMenu();
    IShellHost* host = GetShellHost();
    auto* radio = FindControl(radioName.c_str());
    CWnd* owner = window_ != nullptr ? window_->GetOwnerWnd() : nullptr;
    if (host == nullptr || owner == nullptr) return;
    auto* menu = new CxSkinMenu();
    jackMenu_ = menu;
    // The menu owns its handler and releases it as it goes; the handler is
    // attached to the main window, where it finds the main handler.
    if (IHandler* handler = host->CreateHandler(u"PanelJackMenu")) {
        handler->Attach(window_->GetRootLayer());
        menu->AttachHandler(handler);
    }
    menu->SetReleaseTreeAfterWindow(TRUE);
    IKvlController* markup = host->MarkupController();
    const std::u16string path = host->ResolveSkinPath(radioName + u".kvl");
    const bool loaded = menu->CreateWindowFor(owner) && markup != nullptr &&
                        markup->LoadWindow(path.c_str(), static_cast<CxSkinObject*>(menu), nullptr);
    if (!loaded) {
        CloseJackMenu();
        return;
    }
    if (CUserSettings* settings = host->Settings()) menu->SetTransparency(settings->uiTransparent, FALSE);
    IDriverInstance* driver = GetAppDriverInstance();
    for (int index = 0; CxSkinMenuItem* item = menu->GetItem(index);) {
        const std::u16string name = item->GetName();
        const bool keep = IsOutsideProgramItem(name) || (driver != nullptr && driver->IsFeatureSupported(name) != 0);
        if (keep) ++index;
        else menu->RemoveItem(index);
    }
    RECT box{};
    if (radio != nullptr) radio->GetRectInRoot(&box);
    POINT at{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    CWnd* top = radio != nullptr ? radio->GetOwnerWnd() : owner;
    if (top != nullptr) top->ClientToScreen(&at);
    menu->TrackPopup(at.x, at.y);
}
