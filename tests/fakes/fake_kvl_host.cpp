#include "tests/fakes/fake_kvl_host.h"

#include <cstdio>

#include "platform/base/text_conversion.h"

namespace markup_fake {

FakePageHandler::FakePageHandler(std::u16string name, CallLog& log) : log_(log) { name_ = std::move(name); }

void FakePageHandler::Log(const std::string& event) { log_.Add(base::Utf16ToUtf8(name_) + "." + event); }

void FakePageHandler::Attach(CLayerWnd* window) {
    CBaseHandler::Attach(window);
    Log("Attach");
}

void FakePageHandler::RefreshPage() { Log("RefreshPage"); }

void FakePageHandler::Release() {
    Log("Release");
    delete this;
}

BOOL FakePageHandler::Click(LPCWSTR control) {
    Log("Click " + base::Utf16ToUtf8(control));
    return TRUE;
}

BOOL FakePageHandler::ValueChanged(LPCWSTR control, float value, BOOL isFinal) {
    char text[64];
    std::snprintf(text, sizeof text, " %g %d", static_cast<double>(value), isFinal);
    Log("ValueChanged " + base::Utf16ToUtf8(control) + text);
    return TRUE;
}

std::u16string FakeKvlHost::ResolveSkinPath(std::u16string_view name) {
    if (name.empty() || (name.size() > 1 && name[1] == u':')) return std::u16string(name);
    return skinFolder + std::u16string(name);
}

std::u16string FakeKvlHost::TranslateText(std::u16string_view text) {
    if (!text.starts_with(u"ml_")) return std::u16string(text);
    const auto found = dictionary.find(std::u16string(text));
    return found != dictionary.end() ? found->second : std::u16string(text);
}

IHandler* FakeKvlHost::CreateHandler(std::u16string_view name) {
    if (!handlerNames.contains(std::u16string(name))) return nullptr;
    return new FakePageHandler(std::u16string(name), log_);
}

namespace {
std::string Area(const RECT& area) {
    char text[80];
    std::snprintf(text, sizeof text, "(%d,%d,%d,%d)", static_cast<int>(area.left), static_cast<int>(area.top),
                  static_cast<int>(area.right), static_cast<int>(area.bottom));
    return text;
}
}  // namespace

void FakeKvlHost::LoadStartPage(IxSkinObject*, const RECT& area) { log_.Add("host.LoadStartPage" + Area(area)); }

void FakeKvlHost::LoadProfileList(IxSkinObject*, const RECT& area) { log_.Add("host.LoadProfileList" + Area(area)); }

}  // namespace markup_fake
