/*
 * Puts images and markup into the machine's C:\skin, then builds the road dialog from them.
 * InstallRoadSkin has to succeed before LoadRoadDialog, which reads RoadWindow.kvl from that
 * folder. RoadHost answers with paths in the same folder.
 */
#include "tools/skindemo/road_dialog.h"

#include <system_error>

#include "panel/markup/kvl_controller.h"
#include "panel/shell/base_handler.h"
#include "panel/skin/panel_virtual_speaker.h"
#include "panel/skin/skin_color_select.h"
#include "panel/skin/skin_dialog.h"
#include "panel/skin/speaker_geometry.h"
#include "platform/ui/afx_dialog.h"
#include "tools/skindemo/demo_skin_folder.h"

namespace skindemo {

namespace {

constexpr const char* kRoadDocuments[] = {"DesignDictResource.kvl", "Control.kvl", "RoadWindow.kvl", "RoadMenu.kvl",
                                          "RoadSubMenu.kvl"};

}  // namespace

bool InstallRoadSkin(const std::filesystem::path& machineRoot) {
    if (InstallDemoSkin(machineRoot).empty()) return false;
    const std::filesystem::path skin = machineRoot / "C" / "skin";
    for (const char* document : kRoadDocuments) {
        std::error_code error;
        // Runs after the images, so a document replaces an image file of the same name.
        std::filesystem::copy_file(std::filesystem::path(ORV_ROAD_MARKUP_DIR) / document, skin / document,
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) return false;
    }
    return true;
}

std::u16string RoadHost::ResolveSkinPath(std::u16string_view name) {
    return u"C:\\skin\\" + std::u16string(name);
}

IHandler* RoadHost::CreateHandler(std::u16string_view name) {
    // The test of makeHandler_ matters because calling an empty std::function throws.
    if (name != u"RoadWindow" || !makeHandler_) return nullptr;
    return makeHandler_();
}

CxSkinDialog* LoadRoadDialog(CKvlController& controller) {
    static const ui::DialogResource kResources[] = {{kRoadTemplate, WS_POPUP, 0, {0, 0, 10, 10}}};
    ui::RegisterDialogResources(kResources);
    auto* dialog = new CxSkinDialog(kRoadTemplate, nullptr);
    // The window comes first: if Create fails, || skips LoadWindow, which is given this dialog.
    if (!dialog->CDialog::Create(kRoadTemplate, nullptr) ||
        !controller.LoadWindow(u"C:\\skin\\RoadWindow.kvl", dialog, nullptr)) {
        // A failed load can leave a live window, so it is destroyed before its object is deleted.
        if (dialog->m_hWnd != nullptr) dialog->DestroyWindow();
        delete dialog;
        return nullptr;
    }
    // What the page sets from the device once its controls stand.
    if (auto* color = dynamic_cast<CxSkinColorSelect*>(FindControlByName(dialog, u"light"))) color->SetColor(kRoadColor);
    // A control that is absent or of another type gives null and is skipped, so the dialog is
    // still returned.
    if (auto* speakers = dynamic_cast<CPanelVirtualSpeaker*>(FindControlByName(dialog, u"PanelVSRoom"))) {
        for (int i = 0; i < speaker_panel::kSpeakerCount; ++i)
            speakers->SetSpeakerPosition(i, speaker_panel::kRestAngles[static_cast<size_t>(i)], 1.0f);
    }
    return dialog;
}

}  // namespace skindemo
