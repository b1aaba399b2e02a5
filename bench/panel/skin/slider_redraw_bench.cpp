// A page-sized skinned dialog (980 x 600) with 30 controls from the demo
// skin: the cost of one slider drag step (redraw of the slider and publish
// of the window), of an ordinary Invalidate(0) of one slider, and of a full
// redraw of the whole surface. The goal: a slider's Invalidate(0) costs a
// third of a full redraw or less.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "panel/shell/base_handler.h"
#include "platform/base/text_conversion.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"
#include "platform/ui/gdiplus.h"
#include "tools/skin_images/demo_skin.h"
#include "tools/skindemo/demo_dialog.h"
#include "tools/skindemo/demo_skin_folder.h"
#include "tools/skindemo/place_control.h"

namespace {

constexpr UINT kTemplate = 502;
constexpr int kWidth = 980;
constexpr int kHeight = 600;

template <typename Control>
Control* Place(IxSkinObject* owner, RECT rect, const std::u16string& name, Control* control) {
    return skindemo::PlaceControl(owner, rect, name.c_str(), control);
}

// "ba", "bb", ...: built piece by piece, as GCC 12 misreads a literal plus a
// one-character string as an overlapping copy.
std::u16string ControlName(char16_t prefix, int index) {
    std::u16string name;
    name += prefix;
    name += static_cast<char16_t>(u'a' + index);
    return name;
}

// One machine with the page and its controls for every benchmark.
class Page {
public:
    Page() : scope_(machine_) {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&token_, &input, nullptr);
        static const ui::DialogResource kResources[] = {{kTemplate, WS_POPUP, 0, {0, 0, 10, 10}}};
        ui::RegisterDialogResources(kResources);
        // The demo skin's images become the machine's files in C:\skin.
        root_ = std::filesystem::temp_directory_path() / ("orv_bench_slider_" + std::to_string(::getpid()));
        const std::u16string skin = skindemo::InstallDemoSkin(root_) + u"\\";
        machine_.Get<kernel::FileSystem>().SetRoot(root_);
        const auto image = [&](const char16_t* file) { return skin + file; };
        dialog_ = new CxSkinDialog(kTemplate, nullptr);
        dialog_->CDialog::Create(kTemplate, nullptr);
        dialog_->SetSurfaceSize(kWidth, kHeight);
        dialog_->SetCornerRadius(10);
        dialog_->SetBackgroundImage(image(u"background.png").c_str());
        dialog_->AttachHandler(new CBaseHandler);
        static_cast<IxSkinObject*>(dialog_)->Create();
        int made = 0;
        for (int i = 0; i < 12; ++i, ++made) {  // buttons
            auto* button = new CxSkinButton;
            button->SetNormalSkin(image(u"button_normal.png").c_str());
            button->SetOverSkin(image(u"button_over.png").c_str());
            button->SetText(u"Button");
            Place(dialog_, RECT{20 + 110 * (i % 6), 60 + 50 * (i / 6), 116 + 110 * (i % 6), 92 + 50 * (i / 6)},
                  ControlName(u'b', i), button);
        }
        for (int i = 0; i < 8; ++i, ++made) {  // labels
            auto* label = new CxSkinStatic;
            label->SetText(u"Equaliser band");
            label->SetForeColor(0xFFE0E0E0);
            Place(dialog_, RECT{700, 60 + 40 * i, 900, 90 + 40 * i}, ControlName(u'l', i), label);
        }
        for (int i = 0; i < 5; ++i, ++made) {  // check boxes
            auto* box = new CxSkinCheckbox;
            box->SetUncheckNormal(image(u"check_unchecked.png"));
            box->SetCheckNormal(image(u"check_checked.png"));
            Place(dialog_, RECT{20 + 40 * i, 170, 40 + 40 * i, 190}, ControlName(u'c', i), box);
        }
        for (int i = 0; i < 5; ++i, ++made) {  // sliders
            auto* s = new CxSkinSlider;
            s->SetBarNormalImage(image(u"slider_bar.png").c_str());
            s->SetBarColorImage(image(u"slider_fill.png").c_str());
            s->SetThumbNormalImage(image(u"slider_thumb.png").c_str());
            s->SetThumbDownImage(image(u"slider_thumb_down.png").c_str());
            sliders_.push_back(
                Place(dialog_, RECT{20, 240 + 50 * i, 220, 264 + 50 * i}, ControlName(u's', i), s));
            s->SetPos(50, FALSE);
        }
        dialog_->ShowWindow(SW_SHOW);
        dialog_->GetRoot()->Invalidate(TRUE);
        controls_ = made;
    }
    ~Page() {
        dialog_->DestroyWindow();
        delete dialog_;
        Gdiplus::GdiplusShutdown(token_);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    CxSkinDialog* Dialog() { return dialog_; }
    CxSkinSlider* Slider() { return sliders_.front(); }
    int Controls() const { return controls_; }
    // Drags the first slider's thumb to x (dialog coordinates).
    void PressThumb() {
        const RECT thumb = Slider()->GetThumbRect();
        const int x = 20 + (thumb.left + thumb.right) / 2;
        dialog_->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 252));
    }
    void DragTo(int x) { dialog_->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, 252)); }
    void ReleaseAt(int x) { dialog_->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, 252)); }

private:
    kernel::Machine machine_;
    kernel::MachineScope scope_;
    ULONG_PTR token_ = 0;
    std::filesystem::path root_;
    CxSkinDialog* dialog_ = nullptr;
    std::vector<CxSkinSlider*> sliders_;
    int controls_ = 0;
};

void BM_SliderDragStep(benchmark::State& state) {
    Page page;
    page.PressThumb();
    int step = 0;
    for (auto _ : state) {
        page.DragTo(60 + (step++ % 2) * 80);  // every step moves the thumb
    }
    page.ReleaseAt(100);
    state.counters["controls"] = page.Controls();
}

void BM_SliderInvalidate(benchmark::State& state) {
    Page page;
    for (auto _ : state) page.Slider()->Invalidate(FALSE);
}

void BM_FullRedraw(benchmark::State& state) {
    Page page;
    for (auto _ : state) page.Dialog()->GetRoot()->Invalidate(TRUE);
}

BENCHMARK(BM_SliderDragStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SliderInvalidate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace
