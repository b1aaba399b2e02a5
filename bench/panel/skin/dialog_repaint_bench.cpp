// A full repaint of the skin controls' whole road: the 800 x 600 dialog the
// road test drives, built by the same markup (tools/skindemo/road) with
// every control of the toolkit: every layer drawn and the window published.
// Beside it the road's images, shapes and texts drawn straight onto an
// 800 x 600 surface with cairo, the floor such a repaint could reach. Goal:
// 200 repaints a second. Each publish of a shown window also makes the
// emulated desktop compose the screen again (the system compositor's work,
// not the program's); the run with a hidden window leaves that out.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "panel/markup/kvl_controller.h"
#include "panel/shell/base_handler.h"
#include "panel/skin/skin_dialog.h"
#include "panel/skin/speaker_geometry.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "platform/ui/gdiplus.h"
#include "tools/skindemo/road_dialog.h"

namespace {

constexpr int kWidth = skindemo::kRoadSize.cx;
constexpr int kHeight = skindemo::kRoadSize.cy;

class Page {
public:
    explicit Page(bool visible) : scope_(machine_) {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token_, &input, nullptr);
        root_ = std::filesystem::temp_directory_path() / ("orv_bench_repaint_" + std::to_string(::getpid()));
        skindemo::InstallRoadSkin(root_);
        machine_.Get<kernel::FileSystem>().SetRoot(root_);
        controller_ = CKvlController::CreateInstance(&host_);
        dialog_ = skindemo::LoadRoadDialog(*controller_);
        if (dialog_ == nullptr) return;
        if (visible) dialog_->ShowWindow(SW_SHOW);
        dialog_->GetRoot()->Invalidate(TRUE);
    }
    ~Page() {
        if (dialog_ != nullptr) {
            dialog_->DestroyWindow();
            delete dialog_;
        }
        if (controller_ != nullptr) controller_->Release();
        Gdiplus::GdiplusShutdown(token_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    bool Loaded() const { return dialog_ != nullptr; }
    void Repaint() { dialog_->GetRoot()->Invalidate(TRUE); }

private:
    kernel::Machine machine_;
    kernel::MachineScope scope_;
    std::filesystem::path root_;
    ULONG_PTR token_ = 0;
    skindemo::RoadHost host_{[] { return new CBaseHandler; }};
    CKvlController* controller_ = nullptr;
    CxSkinDialog* dialog_ = nullptr;
};

// Argument 1: the window is shown.
void BM_DialogFullRepaint(benchmark::State& state) {
    Page page(state.range(0) != 0);
    if (!page.Loaded()) {
        state.SkipWithError("the road's markup did not load");
        return;
    }
    for (auto _ : state) page.Repaint();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DialogFullRepaint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// What the road shows, as RoadWindow.kvl places it: each image stretched
// over its rectangle and the text in it, drawn again by the cairo yardstick.
// The colour select's field stands as an image of its size, the speakers at
// their places on the panel's circle, the shapes as cairo paths.
struct Item {
    RECT rect;
    const char* image;  // demo skin file; null for none
    const char* text;
};
constexpr RECT kColorField{16, 124, 306, 304};
constexpr RECT kSpeakerPanel{360, 124, 580, 344};
constexpr RECT kGlow{600, 124, 780, 244};
constexpr RECT kBand{360, 360, 780, 460};

std::vector<Item> RoadItems() {
    std::vector<Item> items = {
        {{0, 0, kWidth, kHeight}, "road_background.png", nullptr},
        {{16, 48, 216, 72}, "road_field.png", "Your name"},
        {{16, 84, 116, 108}, "road_field.png", nullptr},
        {{240, 48, 400, 72}, "road_combo.png", "44.1 kHz"},
        {{380, 48, 400, 72}, "road_arrow.png", nullptr},
        {{240, 84, 336, 116}, "button_normal.png", "Step"},
        {{352, 84, 448, 116}, "button_normal.png", "Flip"},
        {{464, 84, 560, 116}, "button_normal.png", "Turn"},
        {kSpeakerPanel, "road_speaker_bar.png", nullptr},
        {{455, 219, 485, 249}, "road_head.png", nullptr},
        {{16, 340, 336, 460}, "road_page_a.png", "Page A"},
    };
    const RECT circle{kSpeakerPanel.left + 30, kSpeakerPanel.top + 30, kSpeakerPanel.right - 30,
                      kSpeakerPanel.bottom - 30};
    for (float angle : speaker_panel::kRestAngles) {
        const POINT at = speaker_panel::AngleToPoint(speaker_panel::CircleOf(circle), angle, 1.0f);
        items.push_back({{at.x - 10, at.y - 10, at.x + 10, at.y + 10}, "road_speaker.png", nullptr});
    }
    return items;
}

// The host's copy, for cairo; the panel reads the machine's, in C:\skin.
std::string SkinFile(const char* file) { return std::string(ORV_DEMO_SKIN_DIR) + "/" + file; }

void PaintStretched(cairo_t* cr, cairo_surface_t* image, const RECT& rect) {
    const double iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
    if (iw <= 0 || ih <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, rect.left, rect.top);
    cairo_scale(cr, (rect.right - rect.left) / iw, (rect.bottom - rect.top) / ih);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint(cr);
    cairo_restore(cr);
}

void BM_CairoSameImagesAndTexts(benchmark::State& state) {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    struct Drawn {
        RECT rect;
        cairo_surface_t* image;
        const char* text;
    };
    std::vector<Drawn> drawn;
    for (const Item& item : RoadItems())
        drawn.push_back({item.rect, cairo_image_surface_create_from_png(SkinFile(item.image).c_str()), item.text});
    cairo_surface_t* field = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kColorField.right - kColorField.left,
                                                        kColorField.bottom - kColorField.top);
    cairo_pattern_t* band = cairo_pattern_create_linear(kBand.left, 0, kBand.right, 0);
    cairo_pattern_add_color_stop_rgb(band, 0.0, 0.125, 0.25, 0.625);
    cairo_pattern_add_color_stop_rgb(band, 0.5, 0.875, 0.875, 0.875);
    cairo_pattern_add_color_stop_rgb(band, 1.0, 0.625, 0.25, 0.125);
    for (auto _ : state) {
        cairo_t* cr = cairo_create(target);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 13);
        for (const Drawn& item : drawn) {
            PaintStretched(cr, item.image, item.rect);
            if (item.text != nullptr) {
                cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
                cairo_move_to(cr, item.rect.left + 6, (item.rect.top + item.rect.bottom) / 2.0 + 4);
                cairo_show_text(cr, item.text);
            }
        }
        PaintStretched(cr, field, kColorField);
        cairo_save(cr);
        cairo_translate(cr, (kGlow.left + kGlow.right) / 2.0, (kGlow.top + kGlow.bottom) / 2.0);
        cairo_scale(cr, (kGlow.right - kGlow.left) / 2.0, (kGlow.bottom - kGlow.top) / 2.0);
        cairo_arc(cr, 0, 0, 1, 0, 6.2831853);
        cairo_restore(cr);
        cairo_set_source_rgb(cr, 0.31, 0.545, 0.79);
        cairo_fill(cr);
        cairo_rectangle(cr, kBand.left, kBand.top, kBand.right - kBand.left, kBand.bottom - kBand.top);
        cairo_set_source(cr, band);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    cairo_pattern_destroy(band);
    cairo_surface_destroy(field);
    for (const Drawn& item : drawn) cairo_surface_destroy(item.image);
    cairo_surface_destroy(target);
}
BENCHMARK(BM_CairoSameImagesAndTexts)->Unit(benchmark::kMillisecond);

}  // namespace
