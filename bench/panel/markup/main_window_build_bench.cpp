// Building a 300-element main window from markup: ten canvases of twelve
// buttons, eight labels, five check boxes and four sliders, styled by a
// "Control" and a "Button" dictionary, with the skin demo's images. Once
// with the real toolkit into a skinned dialog (window, layers, images), once
// with the recording fake of the toolkit's interfaces. Goal: the fake run
// under a quarter of the real one, so element tables stay cheap to run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

#include "panel/markup/kvl_controller.h"
#include "panel/markup/kvl_host.h"
#include "panel/skin/skin_dialog.h"
#include "platform/base/text_conversion.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "platform/ui/afx_dialog.h"
#include "platform/ui/gdiplus.h"
#include "tests/fakes/fake_kvl_host.h"
#include "tests/fakes/fake_skin_controls.h"
#include "tools/skindemo/demo_skin_folder.h"

namespace {

// The id under which Skin registers the dialog resource and with which each dialog is constructed
// and created; all three must agree.
constexpr UINT kTemplate = 503;

// Each page is one canvas with 12 + 8 + 5 + 4 = 29 controls, so ten pages make 300 elements, the
// outer Window not counted. The "elements" counters below repeat that figure by hand, so change
// them together with these loops.
std::string MainWindowDocument() {
    std::string out = "<Window Name=\"MainWindow\" Width=\"980\" Height=\"600\" CornerRadius=\"10\">";
    for (int page = 0; page < 10; ++page) {
        // The page digit goes into each name, so "b3_7" is button 7 of page 3 and no two elements
        // share a name.
        const std::string p = std::to_string(page);
        // Each canvas sits 2 lower than the one before; the last spans 18 to 598, still inside the
        // window's height of 600.
        out += "<Canvas Name=\"Page" + p + "\" Left=\"0\" Top=\"" + std::to_string(page * 2) +
               "\" Width=\"980\" Height=\"580\">";
        // Style "Face" must match the Key in Button.kvl, which supplies the button images.
        for (int i = 0; i < 12; ++i)
            out += "<Button Name=\"b" + p + "_" + std::to_string(i) + "\" Left=\"" + std::to_string(20 + 70 * i) +
                   "\" Top=\"60\" Width=\"64\" Height=\"32\" Style=\"Face\" Text=\"ml_Button\"/>";
        for (int i = 0; i < 8; ++i)
            out += "<TextBlock Name=\"l" + p + "_" + std::to_string(i) + "\" Left=\"700\" Top=\"" +
                   std::to_string(60 + 40 * i) + "\" Width=\"200\" Height=\"30\" Text=\"Equaliser band\" "
                   "Foreground=\"#FFE0E0E0\" FontSize=\"10\"/>";
        for (int i = 0; i < 5; ++i)
            out += "<CheckBox Name=\"c" + p + "_" + std::to_string(i) + "\" Left=\"" + std::to_string(20 + 40 * i) +
                   "\" Top=\"170\" Width=\"20\" Height=\"20\" Image.Uncheck.Normal=\"check_unchecked.png\" "
                   "Image.Check.Normal=\"check_checked.png\"/>";
        for (int i = 0; i < 4; ++i)
            out += "<Slider Name=\"s" + p + "_" + std::to_string(i) + "\" Left=\"20\" Top=\"" +
                   std::to_string(240 + 50 * i) + "\" Width=\"200\" Height=\"24\" Orientation=\"Horizontal\" "
                   "Image.Bar.Normal=\"slider_bar.png\" Image.Bar.Color=\"slider_fill.png\" "
                   "Image.Thumb.Normal=\"slider_thumb.png\" Minimum=\"0\" Maximum=\"100\" Pos=\"50\"/>";
        out += "</Canvas>";
    }
    return out + "</Window>";
}

// Documents and the demo skin's images from the machine's C:\skin.
class BenchHost final : public IKvlHost {
public:
    // Names are relative to the skin folder: "slider_bar.png" becomes C:\skin\slider_bar.png.
    std::u16string ResolveSkinPath(std::u16string_view name) override { return u"C:\\skin\\" + std::u16string(name); }
    // Text keys come back unchanged, so a button's text stays "ml_Button" and no lookup is timed.
    std::u16string TranslateText(std::u16string_view text) override { return std::u16string(text); }
    // No page gets a handler, and the start page and profile list below stay empty, so the build
    // covers just the markup's own elements.
    IHandler* CreateHandler(std::u16string_view) override { return nullptr; }
    void LoadStartPage(IxSkinObject*, const RECT&) override {}
    void LoadProfileList(IxSkinObject*, const RECT&) override {}
    LONG GetDotsPerInch() override { return 96; }
};

// Sets up the machine, GDI+ and a skin folder on disk for one benchmark run, and takes them down
// again. Declare it before whatever uses them, so that it is destroyed last.
class Skin {
public:
    Skin() : scope_(machine_) {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token_, &input, nullptr);
        // Static, so the table stays valid after the constructor returns.
        static const ui::DialogResource kResources[] = {{kTemplate, WS_POPUP, 0, {0, 0, 10, 10}}};
        ui::RegisterDialogResources(kResources);
        // The process id keeps benchmark processes running at the same time out of each other's
        // folder.
        root_ = std::filesystem::temp_directory_path() / ("orv_bench_kvl_" + std::to_string(::getpid()));
        // The demo skin goes in before the first Write, which opens files under C/skin but creates
        // no directories.
        skindemo::InstallDemoSkin(root_);
        machine_.Get<kernel::FileSystem>().SetRoot(root_);
        // The root dictionary merges the other two by file name, so the names written below must
        // match its Source values.
        Write("DesignDictResource.kvl",
              "<ResourceDictionary.MergedDictionaries><R Source=\"Control.kvl\"/><R Source=\"Button.kvl\"/>"
              "</ResourceDictionary.MergedDictionaries>");
        Write("Control.kvl", "<ControlDictionary><Setter Property=\"FontFamily\" Value=\"DejaVu Sans\"/>"
                             "</ControlDictionary>");
        Write("Button.kvl",
              "<ButtonDictionary><Style Key=\"Face\"><Setter Property=\"Image.Normal\" Value=\"button_normal.png\"/>"
              "<Setter Property=\"Image.MouseOver\" Value=\"button_over.png\"/></Style></ButtonDictionary>");
        Write("MainWindow.kvl", MainWindowDocument());
    }
    // GDI+ shuts down while the machine still exists, since members are destroyed after this body.
    // The error code keeps a failed removal from throwing out of the destructor.
    ~Skin() {
        Gdiplus::GdiplusShutdown(token_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    void Write(const std::string& name, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // window is loaded.
        std::ofstream(root_ / "C" / "skin" / name, std::ios::binary) << text;
    }
    kernel::Machine& Machine() { return machine_; }

private:
    kernel::Machine machine_;
    // Declared after machine_, which it is constructed from, so it is also destroyed first.
    kernel::MachineScope scope_;
    ULONG_PTR token_ = 0;
    std::filesystem::path root_;
};

void BM_BuildMainWindow_Toolkit(benchmark::State& state) {
    Skin skin;
    BenchHost host;
    // One controller serves all iterations, so its creation is not timed.
    CKvlController* controller = CKvlController::CreateInstance(&host);
    for (auto _ : state) {
        auto* dialog = new CxSkinDialog(kTemplate, nullptr);
        // The qualified name calls CDialog's own Create directly, without virtual dispatch.
        // Creating the dialog counts in the timing, along with LoadWindow.
        dialog->CDialog::Create(kTemplate, nullptr);
        if (!controller->LoadWindow(u"C:\\skin\\MainWindow.kvl", dialog, nullptr))
            state.SkipWithError("the main window did not build");
        state.PauseTiming();
        dialog->DestroyWindow();
        delete dialog;
        // Emptied outside the timing, so debug output does not pile up from one iteration to the
        // next.
        skin.Machine().Get<kernel::DebugOutput>().Clear();
        state.ResumeTiming();
    }
    controller->Release();
    state.counters["elements"] = 300;
}
BENCHMARK(BM_BuildMainWindow_Toolkit)->Unit(benchmark::kMillisecond);

void BM_BuildMainWindow_Fake(benchmark::State& state) {
    Skin skin;
    markup_fake::CallLog hostLog;
    markup_fake::FakeKvlHost host(hostLog, u"C:\\skin\\");
    for (auto _ : state) {
        state.PauseTiming();
        // The factory is handed to the controller at creation, so each iteration makes a fresh
        // pair, and the timing covers LoadWindow alone.
        auto* factory = new markup_fake::FakeControlFactory();
        CKvlController* controller = CKvlController::CreateInstance(&host, factory);
        markup_fake::FakeSkinControl* dialog = factory->MakeTarget(markup_fake::FakeKind::Dialog);
        state.ResumeTiming();
        if (!controller->LoadWindow(u"C:\\skin\\MainWindow.kvl", dialog, nullptr))
            state.SkipWithError("the main window did not build");
        state.PauseTiming();
        // The controller was given the factory, so it is released before the factory is deleted.
        controller->Release();
        delete factory;
        state.ResumeTiming();
    }
    state.counters["elements"] = 300;
}
BENCHMARK(BM_BuildMainWindow_Fake)->Unit(benchmark::kMillisecond);

}  // namespace
