#pragma once
// A recording fake of the skin toolkit's control and dialog interfaces, and
// the factory that gives them to markup elements. Every call becomes one
// line, "Button#1.SetLeft(10)", in a log the factory shares across its
// controls, so a test reads the exact order of calls across elements.
//
// Failures as the toolkit raises them: an image path containing "missing"
// throws CxSkinControlsException from its setter, a font size outside
// 0..200 throws, and a control whose kind is in failCreate throws from
// Create. No drawing, no layers, no windows: a fake control costs a few
// strings.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "panel/markup/kvl_control.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_dialog.h"
#include "panel/skin/ix_skin_object.h"
#include "panel/skin/ix_skin_panel.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/ix_skin_static.h"

namespace markup_fake {

enum class FakeKind { Button, CheckBox, RadioButton, Static, Slider, Panel, Dialog };

struct CallLog {
    std::vector<std::string> lines;
    void Add(std::string line) { lines.push_back(std::move(line)); }
};

class FakeSkinControl : public IxSkinObject,
                        public IxSkinButton,
                        public IxSkinCheckbox,
                        public IxSkinRadioButton,
                        public IxSkinStatic,
                        public IxSkinSlider,
                        public IxSkinPanel,
                        public IxSkinDialog {
public:
    FakeSkinControl(FakeKind kind, std::string label, CallLog& log, bool failCreate);
    // Gives an attached handler back, as the toolkit's objects do.
    virtual ~FakeSkinControl();

    FakeKind Kind() const { return kind_; }
    const std::string& Label() const { return label_; }
    // This control's calls, without the label.
    const std::vector<std::string>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    void Record(const std::string& call);

    // State the fields and a few calls keep.
    FakeSkinControl* owner = nullptr;
    bool created = false;
    bool destroyed = false;
    int fontStyle = 0;
    IHandler* attachedHandler = nullptr;
    std::u16string name;

    // IxSkinObject
    BOOL Create() override;
    std::u16string GetTypeName() const override;
    void SetId(int id) override;
    void SetOwner(IxSkinObject* owner) override;

    // IxSkinCtrl
    BOOL Create(const RECT& rect, CLayerWnd* parent, int id) override;
    void Draw(CDC*, const RECT*) override {}
    void SaveBackground(CDC*) override {}
    BOOL IsContainer() override { return kind_ == FakeKind::Panel; }
    void Redraw(BOOL full) override;
    void UpdateLayout() override {}
    void SetRotateAngle(double degrees, BOOL redraw) override;
    void SetScale(double x, double y, BOOL redraw) override;
    void SetName(LPCWSTR name) override;
    std::u16string GetName() const override { return name; }
    void SetLeft(int left) override;
    void SetTop(int top) override;
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    void SetText(LPCWSTR text) override;
    void SetBackColor(Gdiplus::ARGB color) override;
    void SetForeColor(Gdiplus::ARGB color) override;
    void SetDisableForeColor(Gdiplus::ARGB color) override;
    void SetFontSize(int size) override;
    void SetFontStyle(int style) override;
    void SetFontFamily(LPCWSTR face) override;
    void SetTag(LPCWSTR tag) override;
    std::u16string GetTag() const override { return u""; }
    void SetToolTip(LPCWSTR text) override;
    void SetTransparency(int percent) override;
    void SetTextAlign(int align) override;
    void SetTextVAlign(int align) override;
    void SetScaleX(double scale) override;
    void SetScaleY(double scale) override;
    void SetCursor(LPCWSTR name, BOOL system) override;
    void SetFreeze(BOOL freeze) override;
    void EnableWindow(BOOL enable, BOOL redraw) override;
    void SetClipAngle(int degrees, BOOL redraw) override;

    // IxSkinButton
    void SetPowerSkin(LPCWSTR normal, LPCWSTR down, LPCWSTR over, LPCWSTR disabled) override;
    void SetContentSkin(LPCWSTR path) override;
    void SetContentDownSkin(LPCWSTR path) override;
    void SetContentOverSkin(LPCWSTR path) override;
    void SetContentDisableSkin(LPCWSTR path) override;
    void SetNormalSkin(LPCWSTR path) override;
    void SetOverSkin(LPCWSTR path) override;
    void SetDisableSkin(LPCWSTR path) override;
    void SetDownSkin(LPCWSTR path) override;
    void SetPowerSkin(LPCWSTR normal) override;
    void SetPowerOverSkin(LPCWSTR path) override;
    void SetStretch(BOOL stretch) override;
    BOOL GetCheck() override { return FALSE; }
    void SetCheck(BOOL check, BOOL redraw) override;
    BOOL GetState() override { return FALSE; }
    void SetState(BOOL check, BOOL redraw) override;
    void SetContentImageAlign(int align) override;
    void SetCheckToolTip(LPCWSTR text) override;

    // IxSkinCheckbox
    void SetUncheckNormal(std::u16string path) override;
    void SetUncheckDown(std::u16string path) override;
    void SetUncheckOver(std::u16string path) override;
    void SetUncheckDisable(std::u16string path) override;
    void SetCheckNormal(std::u16string path) override;
    void SetCheckDown(std::u16string path) override;
    void SetCheckOver(std::u16string path) override;
    void SetCheckDisable(std::u16string path) override;

    // IxSkinRadioButton
    void SetGroupName(LPCWSTR name) override;
    std::u16string GetGroupName() override { return u""; }

    // IxSkinStatic
    BOOL SetSkin(LPCWSTR path) override;
    BOOL SetWrap(int flags) override;

    // IxSkinSlider
    void SetOrientation(int orientation) override;
    void SetStyle(int style) override;
    void SetBarNormalImage(LPCWSTR path) override;
    void SetBarColorImage(LPCWSTR path) override;
    void SetBarDisableImage(LPCWSTR path) override;
    void SetThumbNormalImage(LPCWSTR path) override;
    void SetThumbOverImage(LPCWSTR path) override;
    void SetThumbDownImage(LPCWSTR path) override;
    void SetThumbDisableImage(LPCWSTR path) override;
    BOOL IsEnabled() override { return TRUE; }
    void SetRange(int minimum, int maximum) override;
    void SetMax(int maximum) override;
    void SetMin(int minimum) override;
    BOOL SetPos(float value, BOOL redraw) override;
    int GetMax() override { return 0; }
    int GetMin() override { return 0; }
    float GetPos() override { return 0; }
    int GetSmallChange() override { return 0; }
    void SetSmallChange(int smallChange) override;
    void SetTicks(const std::vector<int>& ticks) override;
    void SetShowValueTip(BOOL show) override;

    // IxSkinPanel
    BOOL SetBackgroundBitmap(Gdiplus::Bitmap* bitmap) override;
    void SetScrollSize(int value, BOOL vertical) override;
    int GetScrollSize(BOOL) override { return 0; }
    void SetScrollPos(int value, BOOL vertical, BOOL animated) override;
    int GetScrollPos(BOOL) override { return 0; }
    void SetPageSize(int value, BOOL vertical) override;
    int GetPageSize(BOOL) override { return 0; }
    BOOL PageForward(BOOL) override { return FALSE; }
    BOOL PageBack(BOOL) override { return FALSE; }
    void SetAnimateStyle(int style) override;
    int GetAnimateStyle() override { return 0; }

    // IxSkinDialog
    void SetTransparency(int percent, BOOL redraw) override;
    int GetTransparency() override { return 0; }
    void SetTitle(LPCWSTR text) override;
    BOOL PreTranslateMessage(MSG*) override { return FALSE; }
    void PaintToDC(CDC*, const RECT*) override {}
    void SetBackgroundImage(LPCWSTR path) override;
    void SetFocusChild(CLayerWnd*) override {}
    CLayerWnd* GetFocusChild() override { return nullptr; }
    void SetAutoHidden(BOOL autoHidden) override;
    void SetBusy(BOOL busy) override;

private:
    void LoadImage(const char* call, LPCWSTR path);
    static void ThrowIfMissing(LPCWSTR path);

    FakeKind kind_;
    std::string label_;
    CallLog& log_;
    bool failCreate_;
    std::vector<std::string> calls_;
};

// Makes fake controls for the markup and keeps every one until it goes.
class FakeControlFactory final : public IKvlControlFactory {
public:
    FakeControlFactory() = default;
    ~FakeControlFactory();

    KvlControl Make(KvlControlKind kind) override;
    KvlControl Wrap(IxSkinObject* existing) override;

    // A dialog or panel to load a document into.
    FakeSkinControl* MakeTarget(FakeKind kind);
    // Every control made so far, in order.
    const std::vector<std::unique_ptr<FakeSkinControl>>& Controls() const { return controls_; }
    // The first control of that name, or null.
    FakeSkinControl* Find(std::u16string_view name) const;
    FakeSkinControl* Find(const IxSkinObject* object) const;

    CallLog log;
    std::set<KvlControlKind> refuse;      // Make answers empty
    std::set<KvlControlKind> failCreate;  // Create throws

private:
    FakeSkinControl* Add(FakeKind kind, bool failsCreate);
    std::vector<std::unique_ptr<FakeSkinControl>> controls_;
};

// The labels calls are logged under, in the form "Button#3".
std::string FakeKindName(FakeKind kind);

}  // namespace markup_fake
