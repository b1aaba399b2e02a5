#pragma once
// A page handler that records every listener call with the thread it came on.
#include <mutex>
#include <string>
#include <vector>

#include "panel/framework/ihandler.h"

namespace skin_test {

struct ListenerCall {
    std::string text;  // "Click b1", "ValueChanged s 2.5 0", ...
    DWORD threadId;
    bool operator==(const std::string& other) const { return text == other; }
};

class RecordingHandler : public IHandler {
public:
    explicit RecordingHandler(std::u16string name = u"Recorder", int* releases = nullptr)
        : name_(std::move(name)), releases_(releases) {}

    std::vector<std::string> Texts() const;
    std::vector<ListenerCall> Calls() const;
    void Clear();

    std::u16string GetName() const override { return name_; }
    void RefreshPage() override { Record("RefreshPage"); }
    void Attach(CLayerWnd* window) override { attached = window; }
    void Release() override;
    void OnDriverNotify(int, int, LPARAM) override {}
    void StopSpeakerTest() override {}
    bool KeepPageCached() override { return false; }
    bool IsModified() override { return false; }
    bool IsElementVisible(LPCWSTR) override { return true; }
    bool IsElementEnabled(LPCWSTR) override { return true; }
    CLayerWnd* attached = nullptr;

    void PanelScrolled(BOOL vertical, int position) override;
    BOOL Click(LPCWSTR name) override;
    BOOL RightClick(LPCWSTR name) override;
    BOOL DoubleClick(LPCWSTR name) override;
    BOOL MouseEnter(LPCWSTR name) override;
    void SelectionChanged(LPCWSTR name, int index) override;
    BOOL Enter(LPCWSTR name, LPCWSTR text) override;
    void ContextMenu(LPCWSTR name) override;
    BOOL CaretTick(LPCWSTR name) override;
    BOOL FocusLost(LPCWSTR name, LPCWSTR text) override;
    void ShowChanged(LPCWSTR menuName, BOOL shown) override;
    void ItemChosen(LPCWSTR menuName, int itemId, LPCWSTR itemName) override;
    BOOL SpeakerMoved(int index, float angle, float ratio, int flag) override;
    BOOL SpeakersRotated(const float* positions, int flag) override;
    void RotationStep() override;
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;
    void OnSoundPlayStarted(int soundId) override;
    void OnSoundPlayEnded(int soundId) override;
    void ColorChanged(LPCWSTR name, DWORD color, BOOL isFinal) override;
    void ColorPicked(LPCWSTR name, DWORD color) override;
    void PickEnded(LPCWSTR name, int flag) override;

private:
    void Record(std::string text);
    std::u16string name_;
    int* releases_;
    mutable std::mutex lock_;
    std::vector<ListenerCall> calls_;
};

}  // namespace skin_test
