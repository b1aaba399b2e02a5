// Fuzzed typing into the enhancer pages' text boxes: the input, read as
// UTF-16 (two bytes a unit, little-endian), is confirmed with Enter in each
// box of the four pages, then left with a focus loss. Whatever was typed,
// each box afterwards shows exactly its page's value, and a value typed in
// is one inside its range. The four pages are built once from the
// installed default skin over the real driver instance and the default
// headset model, whose headphone has every enhancer. Virtual time: the
// machine's clock moves only when asked.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/panel/handlers/page_fuzz_panel.h"
#include "panel/device/driver_instance.h"
#include "panel/framework/wide_format.h"
#include "panel/handlers/playback/enhancer_handler.h"
#include "panel/markup/kvl_window.h"
#include "panel/shell/base_handler.h"
#include "panel/skin/ix_skin_text_box.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/kernel/debug_print.h"

namespace {

constexpr const char16_t* kEnhancerTextPages[] = {u"HeadPhoneUlvoGlintra", u"HeadPhoneUlvoDynamicBass",
                                                  u"HeadPhoneUlvoSmartVolume", u"HeadPhoneUlvoVoiceClarity"};

struct EnhancerTextPage {
    page_fuzz::HiddenPageDialog* dialog = nullptr;
    CxSkinObject* root = nullptr;
    CUlvoEnhancerPage* handler = nullptr;
};

// The machine with the panel installed, the driver instance on the default
// model's headphone, and the four pages built and refreshed.
struct EnhancerTextHost : page_fuzz::InstalledPanel {
    EnhancerTextHost() {
        kernel::MachineScope scope(host.machine);
        driver = CDriverInstance::GetDriverInstance();
        host.app.driver = driver;
        driver->IsReady();
        driver->RefreshEndpoints();
        // Every page is the headphone's.
        driver->SelectEndpoint(kEnhancerTextPages[0]);
        controller = CKvlController::CreateInstance(&skin);
        for (size_t i = 0; i < std::size(kEnhancerTextPages); ++i) pages[i] = Build(kEnhancerTextPages[i]);
    }

    EnhancerTextPage Build(const char16_t* name) {
        EnhancerTextPage page;
        page.dialog = page_fuzz::MakeHiddenPageDialog();
        IKvlObject* wrapper = CKvlWindow::CreateInstance(controller->Context(), static_cast<CxSkinObject*>(page.dialog));
        if (wrapper == nullptr) std::abort();
        page.root = page_fuzz::LoadPageInto(*controller, wrapper, name);
        wrapper->Release();
        page.handler = page.root != nullptr ? dynamic_cast<CUlvoEnhancerPage*>(page.root->GetAttachedHandler()) : nullptr;
        if (page.handler == nullptr || page.root->GetLayer() == nullptr) std::abort();
        page.handler->RefreshPage();
        return page;
    }

    CDriverInstance* driver = nullptr;
    fuzz::InstalledSkinHost skin;
    CKvlController* controller = nullptr;
    EnhancerTextPage pages[std::size(kEnhancerTextPages)];
};

// The box shows its page's value, and that value lies in the value's
// range (the model's values do, and only values in range are taken).
void CheckEnhancerBox(const EnhancerTextPage& page, int index) {
    const EnhancerValueRow& value = page.handler->Row().values[index];
    const int member = page.handler->GetValue(index);
    auto* box = dynamic_cast<IxSkinTextBox*>(FindControlByName(page.root->GetLayer(), value.textBox));
    if (box == nullptr) std::abort();
    if (box->GetText() != FormatWideString(u"%d", member)) std::abort();
    if (member < value.minimum || member > value.maximum) std::abort();
}


// The driver instance lets the stand-in libraries go inside the machine:
// left to the end of the process, their threads would stop outside any.
EnhancerTextHost* MakeEnhancerTextHost() {
    static EnhancerTextHost* made = new EnhancerTextHost();
    std::atexit([] {
        kernel::MachineScope scope(made->host.machine);
        made->host.app.driver = nullptr;
        made->driver->Release();
    });
    return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static EnhancerTextHost* enhancers = MakeEnhancerTextHost();
    kernel::MachineScope scope(enhancers->host.machine);
    std::u16string typed;
    for (size_t i = 0; i + 1 < size; i += 2) typed.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    for (const EnhancerTextPage& page : enhancers->pages) {
        for (int index = 0; index < page.handler->Row().valueCount; ++index) {
            const EnhancerValueRow& value = page.handler->Row().values[index];
            if (value.textBox == nullptr) continue;
            auto* box = dynamic_cast<IxSkinTextBox*>(FindControlByName(page.root->GetLayer(), value.textBox));
            if (box == nullptr) std::abort();
            // What the person typed stands in the box when they press Enter.
            box->SetText(typed.c_str(), FALSE);
            page.handler->Enter(value.textBox, typed.c_str());
            CheckEnhancerBox(page, index);
            box->SetText(typed.c_str(), FALSE);
            page.handler->FocusLost(value.textBox, typed.c_str());
            CheckEnhancerBox(page, index);
        }
        page.dialog->Paint();
    }
    skin_fuzz::Pump();
    enhancers->host.machine.Get<kernel::DebugOutput>().Clear();
    return 0;
}
