// Text drawn and measured through GDI+: a page of Latin labels, as the
// panel's pages hold, and the same page in other scripts (a fallback font
// for CJK and Hangul, shaping for Thai and Arabic, reading order for Hebrew).
// Latin text must cost what it did before other scripts were drawn.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/kernel/machine.h"
#include "platform/ui/gdiplus.h"

namespace {

using namespace Gdiplus;

const std::vector<std::u16string> kLatin = {
    u"Virtual Surround", u"Equalizer", u"Microphone boost", u"Bass 31 Hz", u"Treble 16 kHz",
    u"Speaker test", u"Profiles", u"Sample rate 48000 Hz", u"Master volume", u"Environment: Concert hall",
};
const std::vector<std::u16string> kScripts = {
    u"日本語の文字", u"한글 입력기", u"ภาษาไทย ที่นี่", u"עברית ושלום", u"العربية",
    u"中文字体", u"설정 저장", u"ตั้งค่า", u"Name עברית end", u"音量 50 %",
};

struct Page {
    Page() : scope(machine) {
        GdiplusStartupInput input;
        GdiplusStartup(&token, &input, nullptr);
        bitmap = std::make_unique<Bitmap>(400, 300, PixelFormat32bppPARGB);
        graphics = std::make_unique<Graphics>(bitmap.get());
        graphics->SetTextRenderingHint(TextRenderingHintAntiAlias);
        font = std::make_unique<Font>(u"Tahoma", 9.0f, FontStyleRegular, UnitPoint);
    }
    ~Page() {
        font.reset();
        graphics.reset();
        bitmap.reset();
        GdiplusShutdown(token);
    }
    kernel::Machine machine;
    kernel::MachineScope scope;
    ULONG_PTR token = 0;
    std::unique_ptr<Bitmap> bitmap;
    std::unique_ptr<Graphics> graphics;
    std::unique_ptr<Font> font;
};

void DrawPage(benchmark::State& state, const std::vector<std::u16string>& labels) {
    Page page;
    const SolidBrush brush(Color(0xFF202020));
    StringFormat format;
    format.SetTrimming(StringTrimmingEllipsisCharacter);
    for (auto _ : state) {
        float y = 4;
        for (const std::u16string& label : labels) {
            RectF bounds;
            page.graphics->MeasureString(label.c_str(), -1, page.font.get(), PointF(0, 0), &bounds);
            page.graphics->DrawString(label.c_str(), -1, page.font.get(), RectF(8, y, 180, 20), &format, &brush);
            y += 24;
            benchmark::DoNotOptimize(bounds);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(labels.size()));
}

void BM_TextPageLatin(benchmark::State& state) { DrawPage(state, kLatin); }
void BM_TextPageOtherScripts(benchmark::State& state) { DrawPage(state, kScripts); }

BENCHMARK(BM_TextPageLatin);
BENCHMARK(BM_TextPageOtherScripts);

}  // namespace
