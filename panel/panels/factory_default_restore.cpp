// The factory default restore ("/i"): "FactoryDefault.xml" of the program
// folder applied to every endpoint it names, once for each output terminal
// the device offers (the endpoints change with the terminal), then the
// output terminal and the default endpoint set from the document.
#include "panel/device/driver_instance_interface.h"
#include "panel/device/endpoint_types.h"
#include "panel/framework/app_services.h"
#include "panel/markup/profile_control.h"
#include "panel/panels/panel_profile_handler.h"
#include "panel/shell/main_window_messages.h"
#include "panel/skin/layer_wnd.h"
#include "platform/ui/debug_api.h"
#include "platform/ui/sync_api.h"

namespace {

constexpr DWORD kFactoryTerminalSettleMs = 300;
constexpr const char16_t* kFactoryOutputTerminal = u"OutputTerminalTypeControl";
// The terminals the device offers, as bits of the terminal read with
// parameter 2, in the order they are applied.
constexpr LONG kFactoryOfferedTerminals[] = {1, 2};
constexpr LONG kFactorySpeakersTerminal = 1;

struct FactoryTerminalOfType {
    LONG endpointType;
    LONG terminal;
};
constexpr FactoryTerminalOfType kFactoryTerminalOfType[] = {{1, 1}, {12, 1}, {7, 2}, {4, 3}};

// The terminal of a default playback endpoint; other types keep `previous`.
LONG FactoryTerminalOf(LONG endpointType, LONG previous) {
    for (const FactoryTerminalOfType& row : kFactoryTerminalOfType)
        if (row.endpointType == endpointType) return row.terminal;
    return previous;
}

LONG WriteFactoryMainInteger(IDriverInstance& driver, const char16_t* name, LONG value) {
    LONG parameter = 0;
    return driver.SetMainProperty(name, &value, 0, 0, &parameter, 0, 0);
}

}  // namespace

bool CPanelProfileHandler::RestoreFactoryDefault() {
    IDriverInstance* driver = GetAppDriverInstance();
    IAppServices* app = GetAppServices();
    CProfileControl* controller = CProfileControl::GetInstance();
    applyNow_ = false;
    if (controller == nullptr || driver == nullptr || app == nullptr || !engine_.OnOwnerThread()) return false;
    const std::u16string path = app->ProgramFolder() + u"FactoryDefault.xml";
    // The answer is the last load's: the terminal that pass left is the one
    // the endpoints now show.
    bool applied = false;
    // Each load sets the listener again: something between two loads (a
    // page's rotation flag saved to the device-info store) may have taken it.
    const auto applyPass = [&](const char16_t* pass) {
        controller->SetListener(this);
        applyNow_ = true;
        applyNowApplied_ = false;
        const int loaded = controller->Load(path.c_str());
        controller->SetListener(nullptr);
        applyNow_ = false;
        applied = loaded != 0 && applyNowApplied_;
        if (!applied) {
            OutputDebugStringW((u"Profile: the factory settings were not applied (" + std::u16string(pass) + u")\n").c_str());
        }
    };
    LONG original = 0;
    LONG parameter = 0;
    if (driver->GetMainProperty(kFactoryOutputTerminal, &original, 0, 0, &parameter, 0, 0, TRUE, FALSE) != 0) {
        // No switchable terminal: one pass over what the device has.
        applyPass(u"one terminal");
        return applied;
    }
    std::vector<LONG>& pending = engine_.PendingDefaultEndpoints();
    pending.clear();
    LONG offered = 0;
    LONG offeredParameter = 2;
    if (driver->GetMainProperty(kFactoryOutputTerminal, &offered, 0, 0, &offeredParameter, 0, 0, FALSE, FALSE) != 0) offered = 0;
    for (const LONG terminal : kFactoryOfferedTerminals) {
        if ((offered & terminal) == 0) continue;
        WriteFactoryMainInteger(*driver, kFactoryOutputTerminal, terminal);
        Sleep(kFactoryTerminalSettleMs);
        driver->RefreshEndpoints();
        driver->InitEndpointFeatureDefaults();
        WriteFactoryMainInteger(*driver, u"DefaultDeviceControl", 1);
        applyPass(terminal == 1 ? u"speakers terminal" : u"headphone terminal");
    }
    if (pending.empty()) {
        WriteFactoryMainInteger(*driver, kFactoryOutputTerminal, original);
        Sleep(kFactoryTerminalSettleMs);
    } else {
        // The last default playback endpoint the document named is tried first.
        LONG terminal = kFactorySpeakersTerminal;
        bool written = false;
        while (!pending.empty() && !written) {
            terminal = FactoryTerminalOf(pending.back(), terminal);
            pending.pop_back();
            written = WriteFactoryMainInteger(*driver, kFactoryOutputTerminal, terminal) == 0;
            if (!written) {
                driver->RefreshEndpoints();
                written = WriteFactoryMainInteger(*driver, kFactoryOutputTerminal, terminal) == 0;
            }
        }
        if (!written) WriteFactoryMainInteger(*driver, kFactoryOutputTerminal, kFactorySpeakersTerminal);
        Sleep(kFactoryTerminalSettleMs);
    }
    Sleep(kFactoryTerminalSettleMs);
    driver->RefreshEndpoints();
    NotifyDefaultDeviceChanged();
    return applied;
}
