#pragma once
// What the page fuzzers share: one machine for the process with GDI+, the
// skin toolkit's dialog template and the panel installed, its skin's images
// shared as the program shares them; a page's dialog,
// left hidden, and the installed skin's markup of the page loaded into it
// (with the markup's host of installed_skin_host.h).
#include <cstdlib>
#include <string>

#include "fuzz/panel/device/fuzz_machine.h"
#include "fuzz/panel/handlers/installed_skin_host.h"
#include "fuzz/panel/skin/skin_fuzz_desktop.h"
#include "panel/markup/kvl_controller.h"
#include "panel/skin/skin_image_cache.h"
#include "panel/skin/skin_object.h"
#include "platform/ui/gdiplus.h"
#include "tools/panel_machine/panel_machine.h"

namespace page_fuzz {

// The machine with the panel installed; a failure to install is the
// fuzzer's own fault, not a finding.
struct InstalledPanel {
    InstalledPanel() {
        kernel::MachineScope scope(host.machine);
        Gdiplus::GdiplusStartupInput startup;
        Gdiplus::GdiplusStartup(&token, &startup, nullptr);
        static const ui::DialogResource kResources[] = {{skin_fuzz::kTemplate, WS_POPUP, 0, {0, 0, 10, 10}}};
        ui::RegisterDialogResources(kResources);
        std::string error;
        if (!panel_machine::InstallPanel(host.machine, "", error)) std::abort();
        // The program's start does the same: each image of the installed
        // skin is decoded once and copied for every page that shows it.
        ShareSkinImagesUnder(panel_machine::kSkinFolder);
    }

    fuzz::FuzzMachine host;
    ULONG_PTR token = 0;
};

// A skinned dialog as the skin fuzzers make it, left hidden: nothing here
// looks at the screen, so no publish of the page composes it; a page's
// changes are gathered and painted where a target checks
// (skin_fuzz::GatheringDialog).
using HiddenPageDialog = skin_fuzz::GatheringDialog;

inline HiddenPageDialog* MakeHiddenPageDialog() {
    return skin_fuzz::CreateHidden(new HiddenPageDialog, 420, 392);
}

// The installed skin's markup of page `name` loaded into `wrapper`; its
// root, or null when it does not load.
inline CxSkinObject* LoadPageInto(CKvlController& controller, IKvlObject* wrapper, const char16_t* name) {
    const std::u16string path = std::u16string(panel_machine::kSkinFolder) + u"apo" + name + u".kvl";
    return dynamic_cast<CxSkinObject*>(controller.LoadInto(path.c_str(), wrapper, RECT{0, 0, 420, 392}));
}

}  // namespace page_fuzz
