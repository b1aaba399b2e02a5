/*
 * Switches the channel copy on and off and shows the result on the page. Enable flips the
 * process-wide flag, writes it, then adjusts GFSControl so that the surround's processing is off
 * under the copy and comes back after it. Click calls Enable, reports, and then calls RefreshPage,
 * which reads the flag again through the driver and redraws, so the page does not rest on the
 * attempted value. IsModified tells whether the watched values have changed under the page.
 */
#include "panel/handlers/playback/orbiqa_handler.h"

#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/imain_handler.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/process.h"

namespace {

using effect_family::Property;
using effect_family::ValueType;

constexpr Property kOrbiqaCopy = {u"Enable_Channel_COPY_LFX", ValueType::IntegerOrBoolean};
constexpr Property kOrbiqaGFS = {u"GFSControl", ValueType::IntegerOrBoolean};
constexpr Property kOrbiqaSurround = {u"Enable_TOVREN_HPSPK_LFX", ValueType::IntegerOrBoolean};
constexpr Property kOrbiqaShifter = {u"Enable_SS_LFX", ValueType::IntegerOrBoolean};
constexpr Property kOrbiqaChannels = {u"DevChannelNumControl", ValueType::IntegerOrBoolean};
constexpr effect_family::Report kOrbiqaQuiet = {effect_family::ReportWhen::Never, 0};

struct OrbiqaSwitchState {
    int on = 0;
};

// The diagram each channel count shows while the copy is on (none: no
// diagram); two channels show the eight-speaker one.
struct OrbiqaDiagramRow {
    LONG channels;
    const char16_t* diagram;
};
constexpr OrbiqaDiagramRow kOrbiqaDiagrams[] = {
    {2, u"Diagram_OQ_8"}, {4, u"Diagram_OQ_4"}, {6, u"Diagram_OQ_6"}, {8, u"Diagram_OQ_8"}};

// The value starts at 0, which the callers take as off; read becomes true when GetProperty answers
// 0, its success code.
LONG ReadDevice(IDriverInstance& driver, const Property& property, bool& read) {
    LONG value = 0;
    read = driver.GetProperty(property.name, &value, static_cast<LONG>(property.type), sizeof(value), nullptr, 0, 0,
                              FALSE, FALSE) == 0;
    return value;
}


}  // namespace

int& COrbiqaHandler::SharedSwitch() { return ui::CurrentProcess().Get<OrbiqaSwitchState>().on; }

int COrbiqaHandler::Enable() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return 0;
    // The flip changes the process's one state before the write. After a refused write it stays
    // flipped until RefreshPage reads it again, which Click does right after.
    int& on = SharedSwitch();
    on = on != 0 ? 0 : 1;
    if (!effect_family::WriteAndReport(*this, kOrbiqaCopy, on, kOrbiqaQuiet)) return 0;
    bool read = false;
    if (on != 0) {
        // The surround's own processing must not run over the copied channels.
        if (ReadDevice(*driver, kOrbiqaGFS, read) == 0) return 1;
        return effect_family::WriteAndReport(*this, kOrbiqaGFS, 0, kOrbiqaQuiet) ? 1 : 0;
    }
    // The copy is off: the surround, while on, takes its processing back.
    const LONG surround = ReadDevice(*driver, kOrbiqaSurround, read);
    // The surround's own value is written, so GFSControl gets 1 when the surround holds 1; with
    // the surround off, GFSControl is left alone.
    if (surround != 0) effect_family::WriteAndReport(*this, kOrbiqaGFS, surround, kOrbiqaQuiet);
    return read ? 1 : 0;
}

BOOL COrbiqaHandler::Click(LPCWSTR name) {
    const std::u16string_view button = name != nullptr ? name : u"";
    if (button == u"BtnEnableOQ") {
        Enable();
        if (IMainHandler* main = GetMainHandler()) main->UpdateStatus(kOrbiqaCopy.name, 1);
        RefreshPage();
    } else if (button == u"ChannelsSetting") {
        OpenSurroundPage();
    }
    return TRUE;
}

void COrbiqaHandler::UpdateDiagram() {
    for (const char16_t* diagram : {u"Diagram_OQ_4", u"Diagram_OQ_6", u"Diagram_OQ_8"})
        effect_family::SetVisible(FindControl(diagram), false, FALSE);
}

// Every value read here is kept in the cache: the change test compares the
// device with it, and a value left out would differ at every tick.
void COrbiqaHandler::RefreshPage() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return;
    const LONG channels = effect_family::ReadChannelCount(*driver);
    const LONG shifter = effect_family::ReadStoredOr(*driver, kOrbiqaShifter, 0);
    const LONG surround = effect_family::ReadStoredOr(*driver, kOrbiqaSurround, 0);
    // All three conditions must hold: 2 channels with shifter 0 and surround 1 stay usable, and 6
    // channels stay usable whatever the two switches hold.
    GreyMainContent(channels == 2 && shifter == 0 && surround == 0);
    int& on = SharedSwitch();
    on = effect_family::ReadStoredOr(*driver, kOrbiqaCopy, 0) != 0 ? 1 : 0;
    effect_family::SetCheck(*this, u"BtnEnableOQ", on != 0, FALSE);
    effect_family::SetVisible(FindControl(u"Diagram_OQ_Off"), on == 0, FALSE);
    static constexpr const char16_t* kLogo[] = {u"Orbiqa_Logo_Image"};
    effect_family::EnableControls(*this, kLogo, on != 0, FALSE);
    // The diagrams are hidden first so that a changed channel count leaves no old one showing; the
    // loop then shows at most one. A count without a row, such as 1, shows none.
    UpdateDiagram();
    for (const OrbiqaDiagramRow& row : kOrbiqaDiagrams)
        if (row.channels == channels) effect_family::SetVisible(FindControl(row.diagram), on != 0, FALSE);
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

bool COrbiqaHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    // kOrbiqaGFS is not in the list, since RefreshPage does not read it.
    const Property watched[] = {kOrbiqaCopy, kOrbiqaSurround, kOrbiqaChannels, kOrbiqaShifter};
    return effect_family::DiffersFromCache(*driver, watched, {});
}
