#pragma once
// A recording fake of the skin toolkit's control and dialog interfaces, and
// the factory that gives them to markup elements. Every call becomes one
// line, "Button#1.SetLeft(10)", in a log the factory shares across its
// controls, so a test reads the exact order of calls across elements.
//
// Failures as the toolkit raises them: an image path containing "missing"
// throws CxSkinControlsException from its setter (the text box's and the
// dialog's background answer or ignore it instead), a font size outside
// 0..200 throws, a combo box item whose text contains "refused" is not
// added (-1), and a control whose kind is in failCreate throws from Create. No drawing, no layers, no windows: a fake control costs a few
// strings.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "panel/markup/kvl_control.h"
#include "panel/skin/ix_panel_virtual_speaker.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/ix_skin_color_select.h"
#include "panel/skin/ix_skin_combo_box.h"
#include "panel/skin/ix_skin_dialog.h"
#include "panel/skin/ix_skin_object.h"
#include "panel/skin/ix_skin_panel.h"
#include "panel/skin/ix_skin_shape.h"
#include "panel/skin/ix_skin_slider.h"
#include "panel/skin/ix_skin_static.h"
#include "panel/skin/ix_skin_text_box.h"

namespace markup_fake {

enum class FakeKind {
    Button,
    CheckBox,
    RadioButton,
    Static,
    Slider,
    Panel,
    Dialog,
    RepeatButton,
    ComboBox,
    TextBox,
    Menu,
    MenuItem,
    Shape,
    ColorSelect,
    PanelVS,
};

struct CallLog {
    std::vector<std::string> lines;
    void Add(std::string line) { lines.push_back(std::move(line)); }
};

// The dialog's (and the menu's) SetBackgroundImage, the text box's and the
// menu item's differ in their result or arguments, as do the combo box's and
// the speaker panel's SetItemImage; each face gives its own a name of its
// own, so no one of them hides the others.
class FakeWindowFace : public IxSkinDialog, public IKvlMenuView {
public:
    void SetBackgroundImage(LPCWSTR path) override { SetWindowBackgroundImage(path); }

protected:
    ~FakeWindowFace() = default;
    virtual void SetWindowBackgroundImage(LPCWSTR path) = 0;
};

class FakeTextBoxFace : public IxSkinTextBox {
public:
    BOOL SetBackgroundImage(LPCWSTR path) override { return SetBoxBackgroundImage(path); }

protected:
    ~FakeTextBoxFace() = default;
    virtual BOOL SetBoxBackgroundImage(LPCWSTR path) = 0;
};

class FakeMenuItemFace : public IKvlMenuItemView {
public:
    void SetBackgroundImage(int state, LPCWSTR path) override { SetItemBackgroundImage(state, path); }

protected:
    ~FakeMenuItemFace() = default;
    virtual void SetItemBackgroundImage(int state, LPCWSTR path) = 0;
};

class FakeComboBoxFace : public IxSkinComboBox {
public:
    void SetItemImage(int state, LPCWSTR path) override { SetComboItemImage(state, path); }

protected:
    ~FakeComboBoxFace() = default;
    virtual void SetComboItemImage(int state, LPCWSTR path) = 0;
};

class FakeSpeakerPanelFace : public IPanelVirtualSpeaker {
public:
    BOOL SetItemImage(int index, LPCWSTR path) override { return SetSpeakerImage(index, path); }

protected:
    ~FakeSpeakerPanelFace() = default;
    virtual BOOL SetSpeakerImage(int index, LPCWSTR path) = 0;
};

class FakeSkinControl : public IxSkinObject,
                        public IxSkinButton,
                        public IxSkinCheckbox,
                        public IxSkinRadioButton,
                        public IxSkinStatic,
                        public IxSkinSlider,
                        public IxSkinPanel,
                        public FakeComboBoxFace,
                        public FakeTextBoxFace,
                        public FakeWindowFace,
                        public FakeMenuItemFace,
                        public IxSkinShape,
                        public IxSkinColorSelect,
                        public FakeSpeakerPanelFace {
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
    bool joinedMenu = false;  // a menu item a menu took
    int itemCount = 0;        // a combo box's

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
    void SetName(LPCWSTR name) override;  // also the dialog's and the menu item's
    std::u16string GetName() const override { return name; }
    void SetLeft(int left) override;
    void SetTop(int top) override;
    void SetWidth(int width) override;
    void SetHeight(int height) override;  // also the menu item's
    void SetText(LPCWSTR text) override;  // also the menu item's
    void SetBackColor(Gdiplus::ARGB color) override;  // also the menu's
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

    // IxSkinStatic, IxSkinColorSelect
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
    void SetWindowBackgroundImage(LPCWSTR path) override;  // also the menu's
    void SetFocusChild(CLayerWnd*) override {}
    CLayerWnd* GetFocusChild() override { return nullptr; }
    void SetAutoHidden(BOOL autoHidden) override;
    void SetBusy(BOOL busy) override;

    // IxSkinComboBox
    int GetCount() override { return itemCount; }
    int GetCurSel() override { return -1; }
    int SetCurSel(int index, BOOL redraw) override;
    void ResetContent() override;
    int AddString(LPCWSTR text) override;
    int DeleteString(int index) override;
    int SetItemText(int index, LPCWSTR text) override;
    std::u16string GetItemText(int) override { return u""; }
    LONGLONG GetItemData(int) override { return -1; }
    int SetItemData(int index, LONGLONG data) override;
    void CopyItemText(int, std::u16string& text) override { text.clear(); }
    void SetLabelBkImage(LPCWSTR path) override;
    void SetLabelBkColor(Gdiplus::ARGB color) override;
    void SetLabelTextColor(Gdiplus::ARGB color) override;
    void SetLabelRect(int left, int top, int width, int height) override;
    void SetLabelLeft(int left) override;
    void SetLabelTop(int top) override;
    void SetLabelWidth(int width) override;
    void SetLabelHeight(int height) override;
    void SetDropButtonRect(const RECT& rect) override;
    void SetDropButtonLeft(int left) override;
    void SetDropButtonTop(int top) override;
    void SetDropButtonWidth(int width) override;
    void SetDropButtonHeight(int height) override;
    void SetDropButtonNormalImage(LPCWSTR path) override;
    void SetDropButtonSelectedImage(LPCWSTR path) override;
    void SetDropButtonMouseOverImage(LPCWSTR path) override;
    void SetDropButtonDisableImage(LPCWSTR path) override;
    void SetDropListWidth(int width) override;
    void SetDropListDynamicWidth(int dynamic) override;
    void SetDropListHeight(int height) override;
    void SetItemHeight(int height) override;
    void SetDropListBackgroundImage(LPCWSTR path) override;
    void SetDropListBottomHeight(int height) override;
    void SetComboItemImage(int state, LPCWSTR path) override;
    void SetDropListMargin(int left, int top, int right, int bottom) override;
    void SetItemBackColor(int state, Gdiplus::ARGB color) override;
    void SetItemTextColor(int state, Gdiplus::ARGB color) override;
    void SetItemFontName(int state, LPCWSTR face) override;
    void SetItemFontStyle(int state, int style) override;
    void SetItemFontHeight(int state, int size) override;
    void SetScrollBackgroundImage(LPCWSTR path) override;
    void SetScrollThumbImage(LPCWSTR path) override;
    void SetScrollButtonImage(LPCWSTR path, int button, int state) override;

    // IxSkinTextBox
    void SetText(LPCWSTR text, BOOL redraw) override;
    std::u16string GetText() override { return u""; }
    BOOL SetBoxBackgroundImage(LPCWSTR path) override;  // false for a "missing" path
    BOOL SetReadOnly(int readOnly) override;
    void SetNumberOnly(int numberOnly) override;
    void SetNatural(int natural) override;
    void SetPassword(int password) override;
    void SetMaxLength(int maxLength) override;
    void SetInputHintText(LPCWSTR text) override;
    void SetSelectedBackColor(Gdiplus::ARGB color) override;
    void SetCaretColor(Gdiplus::ARGB color) override;
    BOOL DoMenuCommand(LPCWSTR) override { return FALSE; }
    BOOL HasSelection() override { return FALSE; }
    BOOL CanPaste() override { return FALSE; }
    BOOL HasText() override { return FALSE; }
    POINT GetCaretPoint() override { return POINT{0, 0}; }
    void SetClearText(int clearText) override;

    // IKvlMenuView
    void AddItem(IxSkinObject* item) override;
    void SetBackgroundMargin(int left, int top, int right, int bottom) override;
    void SetItemMargin(int left, int top, int right, int bottom) override;
    void SetMaxWidth(int width) override;
    void SetDynamicWidth(BOOL dynamic) override;
    void SetTrackingAlign(int align) override;
    void SetTrackingOffset(int x, int y) override;
    void SetBorder(int width) override;
    void SetBorderColor(Gdiplus::ARGB color) override;

    // IKvlMenuItemView
    void SetFlags(int flags) override;
    void SetTitleWidth(int width) override;
    void SetSkipTitleDrawing(BOOL skip) override;
    void SetDrawTextContent(BOOL draw) override;
    void SetEffect(int effect) override;
    void SetBackColor(int state, Gdiplus::ARGB color) override;
    void SetTextColor(int state, Gdiplus::ARGB color) override;
    void SetFontName(int state, LPCWSTR face) override;
    void SetFontWeight(int state, int style) override;
    void SetFontHeight(int state, int size) override;
    void SetContentImage(int state, LPCWSTR path) override;
    void SetItemBackgroundImage(int state, LPCWSTR path) override;
    void SetIconImage(LPCWSTR path) override;
    void SetCheckImage(LPCWSTR path) override;
    void SetSubMenuImage(LPCWSTR path) override;
    void SetSeparatorImage(LPCWSTR path) override;
    void SetGlowColor(Gdiplus::ARGB color) override;
    void JoinMenu(IxSkinObject* menuObject, IKvlMenuView& menu) override;

    // IxSkinShape: a stop at or before the last one is refused, as the
    // toolkit's shape refuses it.
    void SetShapeType(int type) override;
    void SetFillType(int type) override;
    void SetSolidColor(Gdiplus::ARGB color) override;
    void SetGradientStartPoint(double x, double y) override;
    void SetGradientEndPoint(double x, double y) override;
    BOOL AddGradientStop(double offset, Gdiplus::ARGB color) override;

    // IPanelVirtualSpeaker: the background images throw for a "missing"
    // path; a part's image is only stored, as the toolkit's panel stores it.
    BOOL SetBarNormalSkin(LPCWSTR path) override;
    BOOL SetBarDisableSkin(LPCWSTR path) override;
    BOOL SetSpeakerImage(int index, LPCWSTR path) override;
    BOOL SetItemDisableImage(int index, LPCWSTR path) override;
    void SetListener(IPanelVirtualSpeakerListener*) override { Record("SetListener()"); }
    void SetSpeakerPosition(int index, float angle, float ratio) override;
    int GetMode() override { return 0; }
    void SetMode(int mode) override;

private:
    void LoadImage(const char* call, LPCWSTR path);
    static void ThrowIfMissing(LPCWSTR path);

    FakeKind kind_;
    std::string label_;
    CallLog& log_;
    bool failCreate_;
    std::vector<std::string> calls_;
    std::vector<double> stopOffsets_;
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
