// A full repaint of an 800 x 600 skinned dialog holding the toolkit's
// controls (buttons with captions, labels, check boxes, sliders, a repeat
// button, a text box and a combo box over a background image): every layer
// drawn and the window published. Beside it the same images and texts drawn
// straight onto an 800 x 600 surface with cairo, the floor such a repaint
// could reach. Goal: 200 repaints a second. Each publish of a shown window
// also makes the emulated desktop compose the screen again (the system
// compositor's work, not the program's); the run with a hidden window
// leaves that out.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "panel/shell/base_handler.h"
#include "panel/skin/skin_checkbox.h"
#include "panel/skin/skin_combo_box.h"
#include "panel/skin/skin_dialog.h"
#include "panel/skin/skin_repeat_button.h"
#include "panel/skin/skin_slider.h"
#include "panel/skin/skin_static.h"
#include "panel/skin/skin_text_box.h"
#include "platform/base/text_conversion.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "platform/ui/gdiplus.h"
#include "tools/skindemo/demo_skin_folder.h"
#include "tools/skindemo/place_control.h"

namespace {

constexpr UINT kTemplate = 503;
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// What the page shows, one row per control: the image stretched over its
// rectangle and the text in it (both drawn again by the cairo yardstick).
enum class Kind { Button, Label, Check, Slider, Repeat, TextBox, Combo };
struct Item {
    Kind kind;
    RECT rect;
    const char* image;  // demo skin file; null for none
    const char16_t* text;
};

std::vector<Item> PageItems() {
    std::vector<Item> items;
    for (int i = 0; i < 12; ++i)
        items.push_back({Kind::Button, {20 + 126 * (i % 6), 60 + 48 * (i / 6), 116 + 126 * (i % 6), 92 + 48 * (i / 6)},
                         "button_normal.png", u"Button"});
    for (int i = 0; i < 8; ++i)
        items.push_back({Kind::Label, {560, 180 + 40 * i, 780, 206 + 40 * i}, nullptr, u"Equaliser band"});
    for (int i = 0; i < 6; ++i)
        items.push_back({Kind::Check, {20 + 40 * i, 170, 40 + 40 * i, 190}, "check_unchecked.png", nullptr});
    for (int i = 0; i < 5; ++i)
        items.push_back({Kind::Slider, {20, 220 + 50 * i, 260, 244 + 50 * i}, "slider_bar.png", nullptr});
    for (int i = 0; i < 2; ++i)
        items.push_back({Kind::Repeat, {280 + 110 * i, 220, 376 + 110 * i, 252}, "button_normal.png", u"Step"});
    items.push_back({Kind::TextBox, {280, 280, 500, 310}, "panel_background.png", u"Profile name"});
    items.push_back({Kind::Combo, {280, 340, 500, 372}, "button_normal.png", u"48000 Hz"});
    return items;
}

// The host's copy, for cairo; the panel reads the machine's, in C:\skin.
std::string SkinFile(const char* file) { return std::string(ORV_DEMO_SKIN_DIR) + "/" + file; }
std::u16string SkinPath(const char* file) { return u"C:\\skin\\" + base::Utf8ToUtf16(file); }

template <typename Control>
Control* Place(IxSkinObject* owner, const RECT& rect, const std::u16string& name, Control* control) {
    return skindemo::SetPlacement(owner, rect, name.c_str(), control);
}

void Create(IxSkinObject* control) { control->Create(); }

class Page {
public:
    explicit Page(bool visible) : scope_(machine_) {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token_, &input, nullptr);
        static const ui::DialogResource kResources[] = {{kTemplate, WS_POPUP, 0, {0, 0, 10, 10}}};
        ui::RegisterDialogResources(kResources);
        root_ = std::filesystem::temp_directory_path() / ("orv_bench_repaint_" + std::to_string(::getpid()));
        skindemo::InstallDemoSkin(root_);
        machine_.Get<kernel::FileSystem>().SetRoot(root_);
        dialog_ = new CxSkinDialog(kTemplate, nullptr);
        dialog_->CDialog::Create(kTemplate, nullptr);
        dialog_->SetSurfaceSize(kWidth, kHeight);
        dialog_->SetBackgroundImage(SkinPath("background.png").c_str());
        dialog_->AttachHandler(new CBaseHandler);
        Create(dialog_);
        int index = 0;
        for (const Item& item : PageItems()) {
            std::u16string name = u"c";
            name += static_cast<char16_t>(u'A' + index++);
            Add(item, name);
        }
        if (visible) dialog_->ShowWindow(SW_SHOW);
        dialog_->GetRoot()->Invalidate(TRUE);
    }
    ~Page() {
        dialog_->DestroyWindow();
        delete dialog_;
        Gdiplus::GdiplusShutdown(token_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    void Repaint() { dialog_->GetRoot()->Invalidate(TRUE); }

private:
    void Add(const Item& item, const std::u16string& name) {
        const std::u16string image = item.image != nullptr ? SkinPath(item.image) : u"";
        switch (item.kind) {
            case Kind::Button:
            case Kind::Repeat: {
                CxSkinButton* button = item.kind == Kind::Repeat ? new CxSkinRepeatButton : new CxSkinButton;
                Place(dialog_, item.rect, name, button);
                button->SetNormalSkin(image.c_str());
                button->SetText(item.text);
                Create(button);
                break;
            }
            case Kind::Label: {
                auto* label = Place(dialog_, item.rect, name, new CxSkinStatic);
                label->SetText(item.text);
                label->SetForeColor(0xFFE0E0E0);
                Create(label);
                break;
            }
            case Kind::Check: {
                auto* box = Place(dialog_, item.rect, name, new CxSkinCheckbox);
                box->SetUncheckNormal(image);
                box->SetCheckNormal(SkinPath("check_checked.png"));
                Create(box);
                break;
            }
            case Kind::Slider: {
                auto* slider = Place(dialog_, item.rect, name, new CxSkinSlider);
                slider->SetBarNormalImage(image.c_str());
                slider->SetBarColorImage(SkinPath("slider_fill.png").c_str());
                slider->SetThumbNormalImage(SkinPath("slider_thumb.png").c_str());
                Create(slider);
                slider->SetPos(50, FALSE);
                break;
            }
            case Kind::TextBox: {
                auto* box = Place(dialog_, item.rect, name, new CxSkinTextBox);
                box->SetBackgroundImage(image.c_str());
                Create(box);
                box->SetText(item.text, FALSE);
                break;
            }
            case Kind::Combo: {
                auto* combo = Place(dialog_, item.rect, name, new CxSkinComboBox);
                combo->SetLabelBkImage(image.c_str());
                combo->SetLabelRect(6, 0, 180, 32);
                combo->SetDropButtonRect(RECT{190, 6, 210, 26});
                combo->SetDropButtonNormalImage(SkinPath("check_unchecked.png").c_str());
                Create(combo);
                for (const char16_t* rate : {u"44100 Hz", u"48000 Hz", u"96000 Hz"}) combo->AddString(rate);
                combo->SetCurSel(1, FALSE);
                break;
            }
        }
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_;
    std::filesystem::path root_;
    ULONG_PTR token_ = 0;
    CxSkinDialog* dialog_ = nullptr;
};

// Argument 1: the window is shown.
void BM_DialogFullRepaint(benchmark::State& state) {
    Page page(state.range(0) != 0);
    for (auto _ : state) page.Repaint();
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DialogFullRepaint)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same background, images and texts straight onto a cairo surface:
// images stretched with bilinear filtering, texts in a 9-point sans face.
void BM_CairoSameImagesAndTexts(benchmark::State& state) {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_surface_t* background = cairo_image_surface_create_from_png(SkinFile("background.png").c_str());
    struct Drawn {
        RECT rect;
        cairo_surface_t* image;
        std::string text;
    };
    std::vector<Drawn> drawn;
    for (const Item& item : PageItems()) {
        std::string text;
        for (const char16_t* c = item.text; c != nullptr && *c != 0; ++c) text += static_cast<char>(*c);
        drawn.push_back({item.rect,
                         item.image != nullptr ? cairo_image_surface_create_from_png(SkinFile(item.image).c_str())
                                               : nullptr,
                         text});
    }
    const auto paintStretched = [](cairo_t* cr, cairo_surface_t* image, double x, double y, double w, double h) {
        const double iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
        if (iw <= 0 || ih <= 0) return;
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_scale(cr, w / iw, h / ih);
        cairo_set_source_surface(cr, image, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        cairo_restore(cr);
    };
    for (auto _ : state) {
        cairo_t* cr = cairo_create(target);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        paintStretched(cr, background, 0, 0, kWidth, kHeight);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
        cairo_set_font_size(cr, 12);
        for (const Drawn& item : drawn) {
            const double x = item.rect.left, y = item.rect.top;
            const double w = item.rect.right - item.rect.left, h = item.rect.bottom - item.rect.top;
            if (item.image != nullptr) paintStretched(cr, item.image, x, y, w, h);
            if (!item.text.empty()) {
                cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
                cairo_move_to(cr, x + 6, y + h / 2 + 4);
                cairo_show_text(cr, item.text.c_str());
            }
        }
        cairo_destroy(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    for (const Drawn& item : drawn)
        if (item.image != nullptr) cairo_surface_destroy(item.image);
    cairo_surface_destroy(background);
    cairo_surface_destroy(target);
}
BENCHMARK(BM_CairoSameImagesAndTexts)->Unit(benchmark::kMillisecond);

}  // namespace
