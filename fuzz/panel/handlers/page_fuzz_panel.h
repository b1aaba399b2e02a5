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
// looks at the screen, so no publish of the page composes it. Nor does a
// page's picture need painting at every change: a refresh or a click
// changes several controls, and each change would paint and publish its
// part of the page (for a whole page, that painting cost more than all the
// rest of an input). A change only joins the area to paint, as a window's
// update region gathers; Paint() paints and publishes that area once, at
// the points where a target checks what the page shows, so the painting
// code still runs over every state checked.
class HiddenPageDialog final : public CxSkinDialog {
public:
    HiddenPageDialog() : CxSkinDialog(skin_fuzz::kTemplate, nullptr) {}

    void InvalidateRect(const RECT* rect, BOOL full) override {
        stale_ = true;
        if (full || rect == nullptr) whole_ = true;
        else area_.UnionRect(area_, *rect);
    }
    void RequestRedraw(CLayerWnd* layer) override {
        CRect inRoot;
        if (layer != nullptr) layer->GetRectInRoot(&inRoot);
        InvalidateRect(&inRoot, FALSE);
    }

    // What changed since the last time, painted and published.
    void Paint() {
        if (!stale_) return;
        const CRect area = area_;
        const BOOL whole = whole_ ? TRUE : FALSE;
        stale_ = whole_ = false;
        area_.SetRectEmpty();
        CLayerDialog::InvalidateRect(whole ? nullptr : &area, whole);
    }

private:
    bool stale_ = false;
    bool whole_ = false;
    CRect area_;
};

inline HiddenPageDialog* MakeHiddenPageDialog() {
    auto* dialog = new HiddenPageDialog();
    dialog->CDialog::Create(skin_fuzz::kTemplate, nullptr);
    dialog->SetSurfaceSize(420, 392);
    static_cast<IxSkinObject*>(dialog)->Create();
    return dialog;
}

// The installed skin's markup of page `name` loaded into `wrapper`; its
// root, or null when it does not load.
inline CxSkinObject* LoadPageInto(CKvlController& controller, IKvlObject* wrapper, const char16_t* name) {
    const std::u16string path = std::u16string(panel_machine::kSkinFolder) + u"apo" + name + u".kvl";
    return dynamic_cast<CxSkinObject*>(controller.LoadInto(path.c_str(), wrapper, RECT{0, 0, 420, 392}));
}

}  // namespace page_fuzz
