// Any bytes as a skin over the real controls: the part before the first NUL
// is the style dictionary, the rest a markup document, loaded into a shown
// skinned dialog and into a skin menu by the markup's own control factory,
// then built under a canvas of the dialog. Nothing may crash or leak; the
// dialog is painted and torn down with every control the document made.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/panel/skin/skin_fuzz_desktop.h"
#include "fuzz/scratch_folder.h"
#include "panel/markup/kvl_canvas.h"
#include "panel/markup/kvl_controller.h"
#include "panel/markup/kvl_host.h"
#include "panel/shell/base_handler.h"
#include "panel/skin/skin_menu.h"
#include "platform/kernel/debug_print.h"

namespace {

class Host final : public IKvlHost {
public:
    std::u16string ResolveSkinPath(std::u16string_view name) override { return u"C:\\skin\\" + std::u16string(name); }
    std::u16string TranslateText(std::u16string_view text) override { return std::u16string(text); }
    IHandler* CreateHandler(std::u16string_view name) override {
        return name == u"Main" || name == u"Page" ? new CBaseHandler : nullptr;
    }
    void LoadStartPage(IxSkinObject*, const RECT&) override {}
    void LoadProfileList(IxSkinObject*, const RECT&) override {}
    LONG GetDotsPerInch() override { return 96; }
};

// A file of the machine's C:\skin; the paths of the two an input rewrites
// are made once.
std::string SkinFile(const std::filesystem::path& root, const char* name) {
    return (root / "C" / "skin" / name).string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static skin_fuzz::Desktop desktop;
    static const bool dictionary = [] {
        fuzz::ReplaceFile(SkinFile(desktop.root, "DesignDictResource.kvl"),
              "<ResourceDictionary.MergedDictionaries><R Source=\"Styles.kvl\"/>"
              "</ResourceDictionary.MergedDictionaries>");
        // An image the documents may name.
        desktop.Image("a.png", 8, 8, 0xFF336699);
        return true;
    }();
    (void)dictionary;
    static const std::string styles = SkinFile(desktop.root, "Styles.kvl");
    static const std::string document = SkinFile(desktop.root, "Doc.kvl");
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    fuzz::ReplaceFile(styles, input.substr(0, split));
    fuzz::ReplaceFile(document, split == std::string_view::npos ? std::string_view() : input.substr(split + 1));
    {
        Host host;
        CKvlController* controller = CKvlController::CreateInstance(&host);
        CxSkinDialog* dialog = skin_fuzz::MakeDialog(400, 300);
        controller->LoadWindow(u"C:\\skin\\Doc.kvl", dialog, nullptr);
        auto* menu = new CxSkinMenu;
        if (menu->CreateWindowFor(dialog)) controller->LoadWindow(u"C:\\skin\\Doc.kvl", menu, nullptr);
        IKvlObject* parent = CKvlCanvas::CreateInstance(controller->Context(), dialog);
        controller->LoadInto(u"C:\\skin\\Doc.kvl", parent, RECT{-5, 7, 300, 200});
        parent->Release();
        dialog->GetRoot()->Invalidate(TRUE);
        skin_fuzz::Pump();
        delete menu;
        skin_fuzz::CloseDialog(dialog);
        controller->Release();
        skin_fuzz::Pump();
    }
    desktop.machine.Get<kernel::DebugOutput>().Clear();
    return 0;
}
