// Any bytes as a skin: the part before the first NUL is a style dictionary
// (the only one the design dictionary lists), the rest a markup document.
// The document is loaded into a dialog, a panel and a menu of the recording
// fake, and built into a rectangle under a canvas; nothing may crash, every
// control ends joined to its owner or freed, and the run frees all it took.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

#include "fuzz/scratch_folder.h"
#include "panel/markup/kvl_canvas.h"
#include "panel/markup/kvl_controller.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "tests/fakes/fake_kvl_host.h"
#include "tests/fakes/fake_skin_controls.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

struct Workplace {
    Workplace() : scope(machine) {
        root = fuzz::ScratchFolder("orv_fuzz_kvl");
        std::filesystem::create_directories(root / "C" / "skin");
        machine.Get<kernel::FileSystem>().SetRoot(root);
        Write("DesignDictResource.kvl",
              "<ResourceDictionary.MergedDictionaries><R Source=\"Styles.kvl\"/>"
              "</ResourceDictionary.MergedDictionaries>");
    }
    ~Workplace() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    void Write(const std::string& name, std::string_view bytes) {
        std::ofstream(root / "C" / "skin" / name, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    kernel::Machine machine;
    kernel::MachineScope scope;
    std::filesystem::path root;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Workplace workplace;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    workplace.Write("Styles.kvl", input.substr(0, split));
    workplace.Write("Doc.kvl", split == std::string_view::npos ? std::string_view() : input.substr(split + 1));
    {
        markup_fake::FakeControlFactory factory;
        markup_fake::FakeKvlHost host(factory.log);
        host.handlerNames = {u"Main", u"Page"};
        CKvlController* controller = CKvlController::CreateInstance(&host, &factory);
        Check(controller->HasParser());
        markup_fake::FakeSkinControl* dialog = factory.MakeTarget(markup_fake::FakeKind::Dialog);
        markup_fake::FakeSkinControl* panel = factory.MakeTarget(markup_fake::FakeKind::Panel);
        markup_fake::FakeSkinControl* menu = factory.MakeTarget(markup_fake::FakeKind::Menu);
        controller->LoadWindow(u"C:\\skin\\Doc.kvl", dialog, nullptr);
        controller->LoadWindow(u"C:\\skin\\Doc.kvl", panel, nullptr);
        controller->LoadWindow(u"C:\\skin\\Doc.kvl", menu, nullptr);
        IKvlObject* parent = CKvlCanvas::CreateInstance(controller->Context(), panel);
        controller->LoadInto(u"C:\\skin\\Doc.kvl", parent, RECT{-5, 7, 300, 200});
        parent->Release();
        controller->Release();
        for (const auto& control : factory.Controls()) {
            // A menu item is joined only when a menu took it.
            Check(control->Kind() != markup_fake::FakeKind::MenuItem || control->joinedMenu || control->destroyed);
            Check(control->destroyed || control.get() == dialog || control.get() == panel || control.get() == menu ||
                  control->owner != nullptr);
        }
    }
    workplace.machine.Get<kernel::DebugOutput>().Clear();
    return 0;
}
