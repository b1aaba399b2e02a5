#pragma once
// The skin demo's window, built in code as the markup would build it: a
// rounded, image-skinned dialog with buttons, a check box, a radio group,
// labels, a scrolling panel and a slider, from the demo skin's images. The
// skin demo shows it; the whole-road test drives it.
#include <memory>
#include <string>

#include "panel/skin/skin_checkbox.h"
#include "panel/skin/skin_dialog.h"
#include "panel/skin/skin_panel.h"
#include "panel/skin/skin_radio_button.h"
#include "panel/skin/skin_slider.h"
#include "panel/skin/skin_static.h"
#include "tools/skindemo/demo_layout.h"

namespace skindemo {

constexpr UINT kDialogTemplate = 501;

struct DemoDialog {
    CxSkinDialog* dialog = nullptr;  // owns the controls below through its layer tree
    CxSkinButton* ok = nullptr;
    CxSkinButton* apply = nullptr;
    CxSkinCheckbox* surround = nullptr;
    CxSkinRadioButton* low = nullptr;
    CxSkinRadioButton* high = nullptr;
    CxSkinPanel* list = nullptr;
    CxSkinSlider* volume = nullptr;
};

// Registers the dialog template, makes the window (centred on the screen),
// attaches the handler (which the dialog releases when its window goes) and
// builds every control from the images in skinFolder, a folder of the
// machine (InstallDemoSkin gives one). The window is shown.
// Throws a CxSkinControlsException pointer when an image cannot be loaded.
DemoDialog BuildDemoDialog(const std::u16string& skinFolder, IHandler* handler);

// The screen point at the centre of the slider's thumb.
POINT VolumeThumbOnScreen(const DemoDialog& demo);
// A dialog point on screen.
POINT OnScreen(const DemoDialog& demo, POINT client);

}  // namespace skindemo
