#include "tests/panel/skin/support/recording_handler.h"

#include <sstream>

#include "platform/base/text_conversion.h"
#include "platform/ui/sync_api.h"

namespace skin_test {
namespace {

std::string Narrow(LPCWSTR text) { return text != nullptr ? base::Utf16ToUtf8(text) : std::string("(null)"); }

template <typename... Parts>
std::string Join(const Parts&... parts) {
    std::ostringstream out;
    ((out << parts << ' '), ...);
    std::string text = out.str();
    if (!text.empty()) text.pop_back();
    return text;
}

}  // namespace

void RecordingHandler::Record(std::string text) {
    std::lock_guard guard(lock_);
    calls_.push_back({std::move(text), GetCurrentThreadId()});
}

std::vector<std::string> RecordingHandler::Texts() const {
    std::lock_guard guard(lock_);
    std::vector<std::string> texts;
    for (const ListenerCall& call : calls_) texts.push_back(call.text);
    return texts;
}

std::vector<ListenerCall> RecordingHandler::Calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

void RecordingHandler::Clear() {
    std::lock_guard guard(lock_);
    calls_.clear();
}

void RecordingHandler::Release() {
    if (releases_ != nullptr) ++*releases_;
    delete this;
}

void RecordingHandler::PanelScrolled(BOOL vertical, int position) { Record(Join("PanelScrolled", vertical, position)); }
BOOL RecordingHandler::Click(LPCWSTR name) { Record(Join("Click", Narrow(name))); return 0; }
BOOL RecordingHandler::RightClick(LPCWSTR name) { Record(Join("RightClick", Narrow(name))); return 0; }
BOOL RecordingHandler::DoubleClick(LPCWSTR name) { Record(Join("DoubleClick", Narrow(name))); return 0; }
BOOL RecordingHandler::MouseEnter(LPCWSTR name) { Record(Join("MouseEnter", Narrow(name))); return 0; }
void RecordingHandler::SelectionChanged(LPCWSTR name, int index) { Record(Join("SelectionChanged", Narrow(name), index)); }
BOOL RecordingHandler::Enter(LPCWSTR name, LPCWSTR text) { Record(Join("Enter", Narrow(name), Narrow(text))); return 0; }
void RecordingHandler::ContextMenu(LPCWSTR name) { Record(Join("ContextMenu", Narrow(name))); }
BOOL RecordingHandler::CaretTick(LPCWSTR name) { Record(Join("CaretTick", Narrow(name))); return 0; }
BOOL RecordingHandler::FocusLost(LPCWSTR name, LPCWSTR text) { Record(Join("FocusLost", Narrow(name), Narrow(text))); return 1; }
void RecordingHandler::ShowChanged(LPCWSTR menuName, BOOL shown) { Record(Join("ShowChanged", Narrow(menuName), shown)); }
void RecordingHandler::ItemChosen(LPCWSTR menuName, int itemId, LPCWSTR itemName) {
    Record(Join("ItemChosen", Narrow(menuName), itemId, Narrow(itemName)));
}
BOOL RecordingHandler::SpeakerMoved(int index, float angle, float ratio, int flag) {
    Record(Join("SpeakerMoved", index, angle, ratio, flag));
    return 0;
}
BOOL RecordingHandler::SpeakersRotated(const float* positions, int flag) {
    Record(Join("SpeakersRotated", positions != nullptr ? positions[0] : 0.0f, flag));
    return 0;
}
void RecordingHandler::RotationStep() { Record("RotationStep"); }
BOOL RecordingHandler::ValueChanged(LPCWSTR name, float value, BOOL isFinal) {
    Record(Join("ValueChanged", Narrow(name), value, isFinal));
    return 0;
}
void RecordingHandler::OnSoundPlayStarted(int soundId) { Record(Join("OnSoundPlayStarted", soundId)); }
void RecordingHandler::OnSoundPlayEnded(int soundId) { Record(Join("OnSoundPlayEnded", soundId)); }
void RecordingHandler::ColorChanged(LPCWSTR name, DWORD color, BOOL isFinal) {
    Record(Join("ColorChanged", Narrow(name), color, isFinal));
}
void RecordingHandler::ColorPicked(LPCWSTR name, DWORD color) { Record(Join("ColorPicked", Narrow(name), color)); }
void RecordingHandler::PickEnded(LPCWSTR name, int flag) { Record(Join("PickEnded", Narrow(name), flag)); }

}  // namespace skin_test
