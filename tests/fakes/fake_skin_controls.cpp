#include "tests/fakes/fake_skin_controls.h"

#include <cstdio>

#include "panel/framework/ihandler.h"
#include "panel/skin/skin_exception.h"
#include "platform/base/text_conversion.h"
#include "platform/ui/gdiplus.h"

namespace markup_fake {

namespace {

std::string Arg(LPCWSTR text) { return text != nullptr ? base::Utf16ToUtf8(text) : "(null)"; }
std::string Arg(const std::u16string& text) { return base::Utf16ToUtf8(text); }
std::string Arg(int value) { return std::to_string(value); }
std::string Arg(const std::string& text) { return text; }
std::string Arg(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}
std::string Color(Gdiplus::ARGB color) {
    char text[16];
    std::snprintf(text, sizeof text, "#%08X", static_cast<unsigned>(color));
    return text;
}

template <typename... Args>
std::string Call(const char* name, const Args&... args) {
    std::string text = std::string(name) + "(";
    bool first = true;
    ((text += (first ? "" : ","), text += Arg(args), first = false), ...);
    return text + ")";
}

// The calls of the fields interface, logged as "fields.<call>".
class FakeFields final : public IKvlSkinFields {
public:
    explicit FakeFields(FakeSkinControl& control) : control_(control) {}

    void SetVisible(BOOL visible, BOOL redraw) override { Log(Call("SetVisible", visible, redraw)); }
    void ClearBackColor() override { Log("ClearBackColor()"); }
    void SetToolTipKey(LPCWSTR key) override { Log(Call("SetToolTipKey", key)); }
    void SetTranslateText(BOOL translate) override { Log(Call("SetTranslateText", translate)); }
    int GetFontStyle() override { return control_.fontStyle; }
    void SetTransformOrigin(double x, double y) override { Log(Call("SetTransformOrigin", x, y)); }
    void SetShearX(double factor) override { Log(Call("SetShearX", factor)); }
    void SetShearY(double factor) override { Log(Call("SetShearY", factor)); }
    void SetStretchMode(int mode) override { Log(Call("SetStretchMode", mode)); }
    IHandler* GetAttachedHandler() override { return control_.attachedHandler; }
    void AttachHandler(IHandler* handler) override {
        Log(Call("AttachHandler", handler->GetName()));
        if (control_.attachedHandler != nullptr) control_.attachedHandler->Release();
        control_.attachedHandler = handler;
    }
    CLayerWnd* GetHandlerWindow() override { return nullptr; }
    BOOL IsJoined() override {
        if (control_.Kind() == FakeKind::Dialog) return TRUE;
        if (control_.Kind() == FakeKind::MenuItem) return control_.joinedMenu;
        return control_.created && control_.owner != nullptr;
    }
    void Destroy() override {
        Log("Destroy()");
        control_.destroyed = true;
    }
    void SetRepeatClick(BOOL repeat) override { Log(Call("SetRepeatClick", repeat)); }
    void SetPickColorEnabled(BOOL enabled) override { Log(Call("SetPickColorEnabled", enabled)); }
    void SetBorderLines(LPCWSTR text) override { Log(Call("SetBorderLines", text)); }
    void SetBorderColor(DWORD color) override { Log("SetBorderColor(" + Color(color) + ")"); }
    void SetPrecision(unsigned factor) override { Log(Call("SetPrecision", static_cast<int>(factor))); }
    void StorePos(float value) override { Log(Call("StorePos", static_cast<double>(value))); }
    void SetSpeakerToolTip(int index, LPCWSTR text) override { Log(Call("SetSpeakerToolTip", index, text)); }
    void SetSurfaceSize(int width, int height) override { Log(Call("SetSurfaceSize", width, height)); }
    void SetCornerRadius(int radius) override { Log(Call("SetCornerRadius", radius)); }
    void SetTopmost(BOOL topmost) override { Log(Call("SetTopmost", topmost)); }

private:
    void Log(const std::string& call) { control_.Record("fields." + call); }
    FakeSkinControl& control_;
};

}  // namespace

std::string FakeKindName(FakeKind kind) {
    static const char* const kNames[] = {"Button", "CheckBox", "RadioButton", "Static",  "Slider",  "Panel",
                                         "Dialog", "RepeatButton", "ComboBox", "TextBox", "Menu", "MenuItem",
                                         "Shape",  "ColorSelect", "PanelVS"};
    return kNames[static_cast<int>(kind)];
}

FakeSkinControl::FakeSkinControl(FakeKind kind, std::string label, CallLog& log, bool failCreate)
    : kind_(kind), label_(std::move(label)), log_(log), failCreate_(failCreate) {}

FakeSkinControl::~FakeSkinControl() {
    if (attachedHandler != nullptr) attachedHandler->Release();
}

void FakeSkinControl::Record(const std::string& call) {
    calls_.push_back(call);
    log_.Add(label_ + "." + call);
}

void FakeSkinControl::LoadImage(const char* call, LPCWSTR path) {
    Record(Call(call, path));
    ThrowIfMissing(path);
}

void FakeSkinControl::ThrowIfMissing(LPCWSTR path) {
    if (path != nullptr && std::u16string_view(path).find(u"missing") != std::u16string_view::npos)
        ThrowSkinException(u"LoadImage: failed to load %s", path);
}

BOOL FakeSkinControl::Create() {
    Record("Create()");
    if (failCreate_) ThrowSkinException(u"Create: %s refused", u"fake");
    created = true;
    return TRUE;
}
std::u16string FakeSkinControl::GetTypeName() const {
    switch (kind_) {
        case FakeKind::Dialog: return u"Dialog";
        case FakeKind::Menu: return u"SkinMenu";
        case FakeKind::MenuItem: return u"SkinMenuItem";
        default: return u"control";
    }
}
void FakeSkinControl::SetId(int id) { Record(Call("SetId", id)); }
void FakeSkinControl::SetOwner(IxSkinObject* newOwner) {
    if (newOwner == nullptr) return;
    owner = dynamic_cast<FakeSkinControl*>(newOwner);
    Record("SetOwner(" + (owner != nullptr ? owner->Label() : std::string("?")) + ")");
}

BOOL FakeSkinControl::Create(const RECT& rect, CLayerWnd*, int id) {
    Record(Call("CreateAt", static_cast<int>(rect.left), static_cast<int>(rect.top), id));
    return TRUE;
}
void FakeSkinControl::Redraw(BOOL full) { Record(Call("Redraw", full)); }
void FakeSkinControl::SetRotateAngle(double degrees, BOOL redraw) { Record(Call("SetRotateAngle", degrees, redraw)); }
void FakeSkinControl::SetScale(double x, double y, BOOL redraw) { Record(Call("SetScale", x, y, redraw)); }
void FakeSkinControl::SetName(LPCWSTR text) {
    name = text != nullptr ? text : u"";
    Record(Call("SetName", text));
}
void FakeSkinControl::SetLeft(int left) { Record(Call("SetLeft", left)); }
void FakeSkinControl::SetTop(int top) { Record(Call("SetTop", top)); }
void FakeSkinControl::SetWidth(int width) { Record(Call("SetWidth", width)); }
void FakeSkinControl::SetHeight(int height) { Record(Call("SetHeight", height)); }
void FakeSkinControl::SetText(LPCWSTR text) { Record(Call("SetText", text)); }
void FakeSkinControl::SetBackColor(Gdiplus::ARGB color) { Record("SetBackColor(" + Color(color) + ")"); }
void FakeSkinControl::SetForeColor(Gdiplus::ARGB color) { Record("SetForeColor(" + Color(color) + ")"); }
void FakeSkinControl::SetDisableForeColor(Gdiplus::ARGB color) { Record("SetDisableForeColor(" + Color(color) + ")"); }
void FakeSkinControl::SetFontSize(int size) {
    Record(Call("SetFontSize", size));
    if (size < 0 || size > 200) ThrowSkinException(u"SetFontSize: %d refused", size);
}
void FakeSkinControl::SetFontStyle(int style) {
    fontStyle = style;
    Record(Call("SetFontStyle", style));
}
void FakeSkinControl::SetFontFamily(LPCWSTR face) { Record(Call("SetFontFamily", face)); }
void FakeSkinControl::SetTag(LPCWSTR tag) { Record(Call("SetTag", tag)); }
void FakeSkinControl::SetToolTip(LPCWSTR text) { Record(Call("SetToolTip", text)); }
void FakeSkinControl::SetTransparency(int percent) { Record(Call("SetTransparency", percent)); }
void FakeSkinControl::SetTextAlign(int align) { Record(Call("SetTextAlign", align)); }
void FakeSkinControl::SetTextVAlign(int align) { Record(Call("SetTextVAlign", align)); }
void FakeSkinControl::SetScaleX(double scale) { Record(Call("SetScaleX", scale)); }
void FakeSkinControl::SetScaleY(double scale) { Record(Call("SetScaleY", scale)); }
void FakeSkinControl::SetCursor(LPCWSTR cursor, BOOL system) {
    Record(Call("SetCursor", static_cast<int>(reinterpret_cast<uintptr_t>(cursor)), system));
}
void FakeSkinControl::SetFreeze(BOOL freeze) { Record(Call("SetFreeze", freeze)); }
void FakeSkinControl::EnableWindow(BOOL enable, BOOL redraw) { Record(Call("EnableWindow", enable, redraw)); }
void FakeSkinControl::SetClipAngle(int degrees, BOOL redraw) { Record(Call("SetClipAngle", degrees, redraw)); }

void FakeSkinControl::SetPowerSkin(LPCWSTR normal, LPCWSTR down, LPCWSTR over, LPCWSTR disabled) {
    Record(Call("SetPowerSkin", normal, down, over, disabled));
    ThrowIfMissing(normal);
}
void FakeSkinControl::SetContentSkin(LPCWSTR path) { LoadImage("SetContentSkin", path); }
void FakeSkinControl::SetContentDownSkin(LPCWSTR path) { LoadImage("SetContentDownSkin", path); }
void FakeSkinControl::SetContentOverSkin(LPCWSTR path) { LoadImage("SetContentOverSkin", path); }
void FakeSkinControl::SetContentDisableSkin(LPCWSTR path) { LoadImage("SetContentDisableSkin", path); }
void FakeSkinControl::SetNormalSkin(LPCWSTR path) { LoadImage("SetNormalSkin", path); }
void FakeSkinControl::SetOverSkin(LPCWSTR path) { LoadImage("SetOverSkin", path); }
void FakeSkinControl::SetDisableSkin(LPCWSTR path) { LoadImage("SetDisableSkin", path); }
void FakeSkinControl::SetDownSkin(LPCWSTR path) { LoadImage("SetDownSkin", path); }
void FakeSkinControl::SetPowerSkin(LPCWSTR normal) { LoadImage("SetPowerSkin", normal); }
void FakeSkinControl::SetPowerOverSkin(LPCWSTR path) { LoadImage("SetPowerOverSkin", path); }
void FakeSkinControl::SetStretch(BOOL stretch) { Record(Call("SetStretch", stretch)); }
void FakeSkinControl::SetCheck(BOOL check, BOOL redraw) { Record(Call("SetCheck", check, redraw)); }
void FakeSkinControl::SetState(BOOL check, BOOL redraw) { Record(Call("SetState", check, redraw)); }
void FakeSkinControl::SetContentImageAlign(int align) { Record(Call("SetContentImageAlign", align)); }
void FakeSkinControl::SetCheckToolTip(LPCWSTR text) { Record(Call("SetCheckToolTip", text)); }

void FakeSkinControl::SetUncheckNormal(std::u16string path) { LoadImage("SetUncheckNormal", path.c_str()); }
void FakeSkinControl::SetUncheckDown(std::u16string path) { LoadImage("SetUncheckDown", path.c_str()); }
void FakeSkinControl::SetUncheckOver(std::u16string path) { LoadImage("SetUncheckOver", path.c_str()); }
void FakeSkinControl::SetUncheckDisable(std::u16string path) { LoadImage("SetUncheckDisable", path.c_str()); }
void FakeSkinControl::SetCheckNormal(std::u16string path) { LoadImage("SetCheckNormal", path.c_str()); }
void FakeSkinControl::SetCheckDown(std::u16string path) { LoadImage("SetCheckDown", path.c_str()); }
void FakeSkinControl::SetCheckOver(std::u16string path) { LoadImage("SetCheckOver", path.c_str()); }
void FakeSkinControl::SetCheckDisable(std::u16string path) { LoadImage("SetCheckDisable", path.c_str()); }

void FakeSkinControl::SetGroupName(LPCWSTR group) { Record(Call("SetGroupName", group)); }

BOOL FakeSkinControl::SetSkin(LPCWSTR path) {
    LoadImage("SetSkin", path);
    return TRUE;
}
BOOL FakeSkinControl::SetWrap(int flags) {
    Record(Call("SetWrap", flags));
    return TRUE;
}

void FakeSkinControl::SetOrientation(int orientation) { Record(Call("SetOrientation", orientation)); }
void FakeSkinControl::SetStyle(int style) { Record(Call("SetStyle", style)); }
void FakeSkinControl::SetBarNormalImage(LPCWSTR path) { LoadImage("SetBarNormalImage", path); }
void FakeSkinControl::SetBarColorImage(LPCWSTR path) { LoadImage("SetBarColorImage", path); }
void FakeSkinControl::SetBarDisableImage(LPCWSTR path) { LoadImage("SetBarDisableImage", path); }
void FakeSkinControl::SetThumbNormalImage(LPCWSTR path) { LoadImage("SetThumbNormalImage", path); }
void FakeSkinControl::SetThumbOverImage(LPCWSTR path) { LoadImage("SetThumbOverImage", path); }
void FakeSkinControl::SetThumbDownImage(LPCWSTR path) { LoadImage("SetThumbDownImage", path); }
void FakeSkinControl::SetThumbDisableImage(LPCWSTR path) { LoadImage("SetThumbDisableImage", path); }
void FakeSkinControl::SetRange(int minimum, int maximum) { Record(Call("SetRange", minimum, maximum)); }
void FakeSkinControl::SetMax(int maximum) { Record(Call("SetMax", maximum)); }
void FakeSkinControl::SetMin(int minimum) { Record(Call("SetMin", minimum)); }
BOOL FakeSkinControl::SetPos(float value, BOOL redraw) {
    Record(Call("SetPos", static_cast<double>(value), redraw));
    return TRUE;
}
void FakeSkinControl::SetSmallChange(int smallChange) { Record(Call("SetSmallChange", smallChange)); }
void FakeSkinControl::SetTicks(const std::vector<int>& ticks) {
    std::string list;
    for (int tick : ticks) {
        if (!list.empty()) list += ' ';
        list += std::to_string(tick);
    }
    Record("SetTicks(" + list + ")");
}
void FakeSkinControl::SetShowValueTip(BOOL show) { Record(Call("SetShowValueTip", show)); }

BOOL FakeSkinControl::SetBackgroundBitmap(Gdiplus::Bitmap* bitmap) {
    Record(Call("SetBackgroundBitmap", static_cast<int>(bitmap->GetWidth()), static_cast<int>(bitmap->GetHeight())));
    delete bitmap;
    return TRUE;
}
void FakeSkinControl::SetScrollSize(int value, BOOL vertical) { Record(Call("SetScrollSize", value, vertical)); }
void FakeSkinControl::SetScrollPos(int value, BOOL vertical, BOOL animated) {
    Record(Call("SetScrollPos", value, vertical, animated));
}
void FakeSkinControl::SetPageSize(int value, BOOL vertical) { Record(Call("SetPageSize", value, vertical)); }
void FakeSkinControl::SetAnimateStyle(int style) { Record(Call("SetAnimateStyle", style)); }

void FakeSkinControl::SetTransparency(int percent, BOOL redraw) { Record(Call("SetTransparency", percent, redraw)); }
void FakeSkinControl::SetTitle(LPCWSTR text) { Record(Call("SetTitle", text)); }
void FakeSkinControl::SetWindowBackgroundImage(LPCWSTR path) { Record(Call("SetBackgroundImage", path)); }
void FakeSkinControl::SetAutoHidden(BOOL autoHidden) { Record(Call("SetAutoHidden", autoHidden)); }
void FakeSkinControl::SetBusy(BOOL busy) { Record(Call("SetBusy", busy)); }

int FakeSkinControl::SetCurSel(int index, BOOL redraw) {
    Record(Call("SetCurSel", index, redraw));
    return index < itemCount ? index : -1;
}
void FakeSkinControl::ResetContent() {
    Record("ResetContent()");
    itemCount = 0;
}
int FakeSkinControl::AddString(LPCWSTR text) {
    Record(Call("AddString", text));
    if (text != nullptr && std::u16string_view(text).find(u"refused") != std::u16string_view::npos) return -1;
    return itemCount++;
}
int FakeSkinControl::DeleteString(int index) {
    Record(Call("DeleteString", index));
    return index >= 0 && index < itemCount ? --itemCount : -1;
}
int FakeSkinControl::SetItemText(int index, LPCWSTR text) {
    Record(Call("SetItemText", index, text));
    return index;
}
int FakeSkinControl::SetItemData(int index, LONGLONG data) {
    Record(Call("SetItemData", index, std::to_string(data)));
    return index;
}
void FakeSkinControl::SetLabelBkImage(LPCWSTR path) { LoadImage("SetLabelBkImage", path); }
void FakeSkinControl::SetLabelBkColor(Gdiplus::ARGB color) { Record(Call("SetLabelBkColor", Color(color))); }
void FakeSkinControl::SetLabelTextColor(Gdiplus::ARGB color) { Record(Call("SetLabelTextColor", Color(color))); }
void FakeSkinControl::SetLabelRect(int left, int top, int width, int height) {
    Record(Call("SetLabelRect", left, top, width, height));
}
void FakeSkinControl::SetLabelLeft(int left) { Record(Call("SetLabelLeft", left)); }
void FakeSkinControl::SetLabelTop(int top) { Record(Call("SetLabelTop", top)); }
void FakeSkinControl::SetLabelWidth(int width) { Record(Call("SetLabelWidth", width)); }
void FakeSkinControl::SetLabelHeight(int height) { Record(Call("SetLabelHeight", height)); }
void FakeSkinControl::SetDropButtonRect(const RECT& rect) {
    Record(Call("SetDropButtonRect", static_cast<int>(rect.left), static_cast<int>(rect.top),
                static_cast<int>(rect.right), static_cast<int>(rect.bottom)));
}
void FakeSkinControl::SetDropButtonLeft(int left) { Record(Call("SetDropButtonLeft", left)); }
void FakeSkinControl::SetDropButtonTop(int top) { Record(Call("SetDropButtonTop", top)); }
void FakeSkinControl::SetDropButtonWidth(int width) { Record(Call("SetDropButtonWidth", width)); }
void FakeSkinControl::SetDropButtonHeight(int height) { Record(Call("SetDropButtonHeight", height)); }
void FakeSkinControl::SetDropButtonNormalImage(LPCWSTR path) { LoadImage("SetDropButtonNormalImage", path); }
void FakeSkinControl::SetDropButtonSelectedImage(LPCWSTR path) { LoadImage("SetDropButtonSelectedImage", path); }
void FakeSkinControl::SetDropButtonMouseOverImage(LPCWSTR path) { LoadImage("SetDropButtonMouseOverImage", path); }
void FakeSkinControl::SetDropButtonDisableImage(LPCWSTR path) { LoadImage("SetDropButtonDisableImage", path); }
void FakeSkinControl::SetDropListWidth(int width) { Record(Call("SetDropListWidth", width)); }
void FakeSkinControl::SetDropListDynamicWidth(int dynamic) { Record(Call("SetDropListDynamicWidth", dynamic)); }
void FakeSkinControl::SetDropListHeight(int height) { Record(Call("SetDropListHeight", height)); }
void FakeSkinControl::SetItemHeight(int height) { Record(Call("SetItemHeight", height)); }
void FakeSkinControl::SetDropListBackgroundImage(LPCWSTR path) { LoadImage("SetDropListBackgroundImage", path); }
void FakeSkinControl::SetDropListBottomHeight(int height) { Record(Call("SetDropListBottomHeight", height)); }
void FakeSkinControl::SetComboItemImage(int state, LPCWSTR path) {
    Record(Call("SetItemImage", state, path));
    ThrowIfMissing(path);
}
void FakeSkinControl::SetDropListMargin(int left, int top, int right, int bottom) {
    Record(Call("SetDropListMargin", left, top, right, bottom));
}
void FakeSkinControl::SetItemBackColor(int state, Gdiplus::ARGB color) {
    Record(Call("SetItemBackColor", state, Color(color)));
}
void FakeSkinControl::SetItemTextColor(int state, Gdiplus::ARGB color) {
    Record(Call("SetItemTextColor", state, Color(color)));
}
void FakeSkinControl::SetItemFontName(int state, LPCWSTR face) { Record(Call("SetItemFontName", state, face)); }
void FakeSkinControl::SetItemFontStyle(int state, int style) { Record(Call("SetItemFontStyle", state, style)); }
void FakeSkinControl::SetItemFontHeight(int state, int size) { Record(Call("SetItemFontHeight", state, size)); }
void FakeSkinControl::SetScrollBackgroundImage(LPCWSTR path) { LoadImage("SetScrollBackgroundImage", path); }
void FakeSkinControl::SetScrollThumbImage(LPCWSTR path) { LoadImage("SetScrollThumbImage", path); }
void FakeSkinControl::SetScrollButtonImage(LPCWSTR path, int button, int state) {
    Record(Call("SetScrollButtonImage", path, button, state));
    ThrowIfMissing(path);
}

void FakeSkinControl::SetText(LPCWSTR text, BOOL redraw) { Record(Call("SetText", text, redraw)); }
BOOL FakeSkinControl::SetBoxBackgroundImage(LPCWSTR path) {
    Record(Call("SetBackgroundImage", path));
    return path != nullptr && std::u16string_view(path).find(u"missing") == std::u16string_view::npos;
}
BOOL FakeSkinControl::SetReadOnly(int readOnly) {
    Record(Call("SetReadOnly", readOnly));
    return TRUE;
}
void FakeSkinControl::SetNumberOnly(int numberOnly) { Record(Call("SetNumberOnly", numberOnly)); }
void FakeSkinControl::SetNatural(int natural) { Record(Call("SetNatural", natural)); }
void FakeSkinControl::SetPassword(int password) { Record(Call("SetPassword", password)); }
void FakeSkinControl::SetMaxLength(int maxLength) { Record(Call("SetMaxLength", maxLength)); }
void FakeSkinControl::SetInputHintText(LPCWSTR text) { Record(Call("SetInputHintText", text)); }
void FakeSkinControl::SetSelectedBackColor(Gdiplus::ARGB color) { Record(Call("SetSelectedBackColor", Color(color))); }
void FakeSkinControl::SetCaretColor(Gdiplus::ARGB color) { Record(Call("SetCaretColor", Color(color))); }
void FakeSkinControl::SetClearText(int clearText) { Record(Call("SetClearText", clearText)); }

void FakeSkinControl::AddItem(IxSkinObject* item) {
    auto* fake = dynamic_cast<FakeSkinControl*>(item);
    Record("AddItem(" + (fake != nullptr ? fake->Label() : std::string("?")) + ")");
}
void FakeSkinControl::SetBackgroundMargin(int left, int top, int right, int bottom) {
    Record(Call("SetBackgroundMargin", left, top, right, bottom));
}
void FakeSkinControl::SetItemMargin(int left, int top, int right, int bottom) {
    Record(Call("SetItemMargin", left, top, right, bottom));
}
void FakeSkinControl::SetMaxWidth(int width) { Record(Call("SetMaxWidth", width)); }
void FakeSkinControl::SetDynamicWidth(BOOL dynamic) { Record(Call("SetDynamicWidth", dynamic)); }
void FakeSkinControl::SetTrackingAlign(int align) { Record(Call("SetTrackingAlign", align)); }
void FakeSkinControl::SetTrackingOffset(int x, int y) { Record(Call("SetTrackingOffset", x, y)); }
void FakeSkinControl::SetBorder(int width) { Record(Call("SetBorder", width)); }
void FakeSkinControl::SetBorderColor(Gdiplus::ARGB color) { Record(Call("SetBorderColor", Color(color))); }

void FakeSkinControl::SetFlags(int flags) { Record(Call("SetFlags", flags)); }
void FakeSkinControl::SetTitleWidth(int width) { Record(Call("SetTitleWidth", width)); }
void FakeSkinControl::SetSkipTitleDrawing(BOOL skip) { Record(Call("SetSkipTitleDrawing", skip)); }
void FakeSkinControl::SetDrawTextContent(BOOL draw) { Record(Call("SetDrawTextContent", draw)); }
void FakeSkinControl::SetEffect(int effect) { Record(Call("SetEffect", effect)); }
void FakeSkinControl::SetBackColor(int state, Gdiplus::ARGB color) { Record(Call("SetBackColor", state, Color(color))); }
void FakeSkinControl::SetTextColor(int state, Gdiplus::ARGB color) { Record(Call("SetTextColor", state, Color(color))); }
void FakeSkinControl::SetFontName(int state, LPCWSTR face) { Record(Call("SetFontName", state, face)); }
void FakeSkinControl::SetFontWeight(int state, int style) { Record(Call("SetFontWeight", state, style)); }
void FakeSkinControl::SetFontHeight(int state, int size) { Record(Call("SetFontHeight", state, size)); }
void FakeSkinControl::SetContentImage(int state, LPCWSTR path) {
    Record(Call("SetContentImage", state, path));
    ThrowIfMissing(path);
}
void FakeSkinControl::SetItemBackgroundImage(int state, LPCWSTR path) {
    Record(Call("SetBackgroundImage", state, path));
    ThrowIfMissing(path);
}
void FakeSkinControl::SetIconImage(LPCWSTR path) { LoadImage("SetIconImage", path); }
void FakeSkinControl::SetCheckImage(LPCWSTR path) { LoadImage("SetCheckImage", path); }
void FakeSkinControl::SetSubMenuImage(LPCWSTR path) { LoadImage("SetSubMenuImage", path); }
void FakeSkinControl::SetSeparatorImage(LPCWSTR path) { LoadImage("SetSeparatorImage", path); }
void FakeSkinControl::SetGlowColor(Gdiplus::ARGB color) { Record(Call("SetGlowColor", Color(color))); }
void FakeSkinControl::JoinMenu(IxSkinObject* menuObject, IKvlMenuView& menu) {
    auto* fake = dynamic_cast<FakeSkinControl*>(menuObject);
    Record("JoinMenu(" + (fake != nullptr ? fake->Label() : std::string("?")) + ")");
    menu.AddItem(this);
    joinedMenu = true;
}

void FakeSkinControl::SetShapeType(int type) { Record(Call("SetShapeType", type)); }
void FakeSkinControl::SetFillType(int type) { Record(Call("SetFillType", type)); }
void FakeSkinControl::SetSolidColor(Gdiplus::ARGB color) { Record("SetSolidColor(" + Color(color) + ")"); }
void FakeSkinControl::SetGradientStartPoint(double x, double y) { Record(Call("SetGradientStartPoint", x, y)); }
void FakeSkinControl::SetGradientEndPoint(double x, double y) { Record(Call("SetGradientEndPoint", x, y)); }
BOOL FakeSkinControl::AddGradientStop(double offset, Gdiplus::ARGB color) {
    Record(Call("AddGradientStop", offset, Color(color)));
    if (!stopOffsets_.empty() && stopOffsets_.back() >= offset) return FALSE;
    stopOffsets_.push_back(offset);
    return TRUE;
}

BOOL FakeSkinControl::SetBarNormalSkin(LPCWSTR path) {
    LoadImage("SetBarNormalSkin", path);
    return TRUE;
}
BOOL FakeSkinControl::SetBarDisableSkin(LPCWSTR path) {
    LoadImage("SetBarDisableSkin", path);
    return TRUE;
}
BOOL FakeSkinControl::SetSpeakerImage(int index, LPCWSTR path) {
    Record(Call("SetItemImage", index, path));
    return TRUE;
}
BOOL FakeSkinControl::SetItemDisableImage(int index, LPCWSTR path) {
    Record(Call("SetItemDisableImage", index, path));
    return TRUE;
}
void FakeSkinControl::SetSpeakerPosition(int index, float angle, float ratio) {
    Record(Call("SetSpeakerPosition", index, static_cast<double>(angle), static_cast<double>(ratio)));
}
void FakeSkinControl::SetMode(int mode) { Record(Call("SetMode", mode)); }

// Controls go in reverse order, so a handler's Release still finds the log.
FakeControlFactory::~FakeControlFactory() {
    while (!controls_.empty()) controls_.pop_back();
}

namespace {

struct KindMap {
    KvlControlKind markup;
    FakeKind fake;
};
constexpr KindMap kKindMap[] = {
    {KvlControlKind::Button, FakeKind::Button},
    {KvlControlKind::CheckBox, FakeKind::CheckBox},
    {KvlControlKind::RadioButton, FakeKind::RadioButton},
    {KvlControlKind::RepeatButton, FakeKind::RepeatButton},
    {KvlControlKind::Static, FakeKind::Static},
    {KvlControlKind::Slider, FakeKind::Slider},
    {KvlControlKind::Panel, FakeKind::Panel},
    {KvlControlKind::ComboBox, FakeKind::ComboBox},
    {KvlControlKind::TextBox, FakeKind::TextBox},
    {KvlControlKind::Menu, FakeKind::Menu},
    {KvlControlKind::MenuItem, FakeKind::MenuItem},
    {KvlControlKind::Shape, FakeKind::Shape},
    {KvlControlKind::ColorSelect, FakeKind::ColorSelect},
    {KvlControlKind::PanelVS, FakeKind::PanelVS},
};

// The interfaces the toolkit's control of that kind has.
KvlControl ViewOf(FakeSkinControl* control) {
    KvlControl view;
    if (control == nullptr) return view;
    const FakeKind kind = control->Kind();
    const bool buttonFamily = kind == FakeKind::Button || kind == FakeKind::CheckBox ||
                              kind == FakeKind::RadioButton || kind == FakeKind::RepeatButton;
    const bool window = kind == FakeKind::Dialog || kind == FakeKind::Menu;
    view.object = control;
    view.ctrl = !window && kind != FakeKind::MenuItem ? static_cast<IxSkinCtrl*>(static_cast<IxSkinButton*>(control))
                                                      : nullptr;
    view.button = buttonFamily ? control : nullptr;
    view.checkbox = kind == FakeKind::CheckBox || kind == FakeKind::RadioButton ? control : nullptr;
    view.radio = kind == FakeKind::RadioButton ? control : nullptr;
    view.staticCtrl = kind == FakeKind::Static ? control : nullptr;
    view.slider = kind == FakeKind::Slider ? control : nullptr;
    view.panel = kind == FakeKind::Panel ? control : nullptr;
    view.dialog = window ? control : nullptr;
    view.comboBox = kind == FakeKind::ComboBox ? control : nullptr;
    view.textBox = kind == FakeKind::TextBox ? control : nullptr;
    view.menu = kind == FakeKind::Menu ? control : nullptr;
    view.menuItem = kind == FakeKind::MenuItem ? control : nullptr;
    view.shape = kind == FakeKind::Shape ? control : nullptr;
    view.colorSelect = kind == FakeKind::ColorSelect ? control : nullptr;
    view.speakerPanel = kind == FakeKind::PanelVS ? control : nullptr;
    view.fields = std::make_unique<FakeFields>(*control);
    return view;
}

}  // namespace

FakeSkinControl* FakeControlFactory::Add(FakeKind kind, bool failsCreate) {
    const std::string label = FakeKindName(kind) + "#" + std::to_string(controls_.size() + 1);
    controls_.push_back(std::make_unique<FakeSkinControl>(kind, label, log, failsCreate));
    return controls_.back().get();
}

KvlControl FakeControlFactory::Make(KvlControlKind kind) {
    if (refuse.contains(kind)) return {};
    for (const KindMap& row : kKindMap)
        if (row.markup == kind) return ViewOf(Add(row.fake, failCreate.contains(kind)));
    return {};
}

KvlControl FakeControlFactory::Wrap(IxSkinObject* existing) {
    return ViewOf(const_cast<FakeSkinControl*>(Find(existing)));
}

FakeSkinControl* FakeControlFactory::MakeTarget(FakeKind kind) { return Add(kind, false); }

FakeSkinControl* FakeControlFactory::Find(std::u16string_view wanted) const {
    for (const auto& control : controls_)
        if (control->name == wanted) return control.get();
    return nullptr;
}

FakeSkinControl* FakeControlFactory::Find(const IxSkinObject* object) const {
    for (const auto& control : controls_)
        if (static_cast<const IxSkinObject*>(control.get()) == object) return control.get();
    return nullptr;
}

}  // namespace markup_fake
