#include "panel/markup/kvl_object.h"

#include <algorithm>

#include "panel/framework/ihandler.h"
#include "panel/markup/kvl_common_values.h"
#include "panel/markup/kvl_cursor_table.h"
#include "panel/markup/kvl_host.h"
#include "panel/skin/ix_skin_ctrl.h"
#include "panel/skin/ix_skin_object.h"
#include "panel/skin/skin_parse.h"
#include "platform/base/format.h"
#include "platform/ui/debug_api.h"
#include "platform/ui/window_api.h"

namespace {

constexpr int kFontBold = 1;
constexpr int kFontItalic = 2;
constexpr int kFontUnderline = 4;

bool IsLanguageKey(std::u16string_view text) { return text.starts_with(u"ml_"); }

}  // namespace

const KvlAttributeRow<CKvlObject> CKvlObject::kCommonAttributes[] = {
    {u"Name", [](CKvlObject& e, LPCWSTR v) { e.control_.ctrl->SetName(v); }},
    {u"Left", [](CKvlObject& e, LPCWSTR v) { e.control_.ctrl->SetLeft(ParseSkinInteger(v)); }},
    {u"Top", [](CKvlObject& e, LPCWSTR v) { e.control_.ctrl->SetTop(ParseSkinInteger(v)); }},
    {u"Width",
     [](CKvlObject& e, LPCWSTR v) {
         const LONG width = ParseSkinInteger(v);
         if (width < 0) return;
         e.control_.ctrl->SetWidth(width);
         e.width_ = width;
     }},
    {u"Height",
     [](CKvlObject& e, LPCWSTR v) {
         const LONG height = ParseSkinInteger(v);
         if (height < 0) return;
         e.control_.ctrl->SetHeight(height);
         e.height_ = height;
     }},
    {u"Tooltip", [](CKvlObject& e, LPCWSTR v) { e.ApplyToolTip(v); }},
    {u"ToolTip", [](CKvlObject& e, LPCWSTR v) { e.ApplyToolTip(v); }},
    {u"Tag", [](CKvlObject& e, LPCWSTR v) { e.control_.ctrl->SetTag(e.Translate(v).c_str()); }},
    {u"Text",
     [](CKvlObject& e, LPCWSTR v) {
         e.control_.ctrl->SetText(e.Translate(v).c_str());
         // A key stays a key even without a dictionary text: the next
         // language may have one.
         if (!IsLanguageKey(v)) e.control_.fields->SetTranslateText(FALSE);
     }},
    {u"Visibility", [](CKvlObject& e, LPCWSTR v) { e.control_.fields->SetVisible(!IsKvlWord(v, u"Hidden"), TRUE); }},
    {u"Opacity",
     [](CKvlObject& e, LPCWSTR v) { e.control_.ctrl->SetTransparency(OpacityToTransparency(ParseDoubleString(v))); }},
    {u"TransformOrigin",
     [](CKvlObject& e, LPCWSTR v) {
         const std::vector<std::u16string> parts = SplitString(v, u",");
         if (parts.size() != 2) return;
         e.control_.fields->SetTransformOrigin(std::clamp(ParseDoubleString(parts[0].c_str()), 0.0, 1.0),
                                               std::clamp(ParseDoubleString(parts[1].c_str()), 0.0, 1.0));
     }},
    {u"RotateAngle",
     [](CKvlObject& e, LPCWSTR v) { e.control_.ctrl->SetRotateAngle(ClampRotateAngle(ParseDoubleString(v)), FALSE); }},
    {u"ScaleX", [](CKvlObject& e, LPCWSTR v) { e.control_.ctrl->SetScaleX(ClampScale(ParseDoubleString(v))); }},
    {u"ScaleY", [](CKvlObject& e, LPCWSTR v) { e.control_.ctrl->SetScaleY(ClampScale(ParseDoubleString(v))); }},
    {u"SkewAngleX",
     [](CKvlObject& e, LPCWSTR v) { e.control_.fields->SetShearX(SkewShearFactor(ParseSkinInteger(v))); }},
    {u"SkewAngleY",
     [](CKvlObject& e, LPCWSTR v) { e.control_.fields->SetShearY(SkewShearFactor(ParseSkinInteger(v))); }},
    {u"Cursor",
     [](CKvlObject& e, LPCWSTR v) {
         const KvlCursorRow& cursor = FindKvlCursor(v);
         e.control_.ctrl->SetCursor(MAKEINTRESOURCEW(cursor.id), cursor.source == KvlCursorSource::System);
     }},
    {u"Background",
     [](CKvlObject& e, LPCWSTR v) {
         if (IsKvlWord(v, u"Transparent")) {
             e.control_.fields->ClearBackColor();
         } else {
             e.control_.ctrl->SetBackColor(ParseColorName(v));
         }
     }},
    {u"Foreground", [](CKvlObject& e, LPCWSTR v) { e.control_.ctrl->SetForeColor(ParseColorName(v)); }},
    {u"FontFamily", [](CKvlObject& e, LPCWSTR v) { e.control_.ctrl->SetFontFamily(v); }},
    {u"FontSize",
     [](CKvlObject& e, LPCWSTR v) {
         e.control_.ctrl->SetFontSize(MarkupFontSize(ParseDoubleString(v), e.Host().GetDotsPerInch()));
     }},
    {u"FontWeight", [](CKvlObject& e, LPCWSTR v) { e.SetFontStyleBit(kFontBold, IsKvlWord(v, u"Bold")); }},
    {u"FontItalic", [](CKvlObject& e, LPCWSTR v) { e.SetFontStyleBit(kFontItalic, IsKvlWord(v, u"True")); }},
    {u"FontUnderline", [](CKvlObject& e, LPCWSTR v) { e.SetFontStyleBit(kFontUnderline, IsKvlWord(v, u"True")); }},
    {u"Text.HorizontalAlignment",
     [](CKvlObject& e, LPCWSTR v) {
         if (IsKvlWord(v, u"Left")) e.control_.ctrl->SetTextAlign(0);
         if (IsKvlWord(v, u"Right")) e.control_.ctrl->SetTextAlign(2);
     }},
    {u"Text.VerticalAlignment",
     [](CKvlObject& e, LPCWSTR v) {
         if (IsKvlWord(v, u"Top")) e.control_.ctrl->SetTextVAlign(0);
         if (IsKvlWord(v, u"Bottom")) e.control_.ctrl->SetTextVAlign(2);
     }},
    {u"Freeze",
     [](CKvlObject& e, LPCWSTR v) {
         if (IsKvlWord(v, u"True")) e.control_.ctrl->SetFreeze(TRUE);
     }},
};

CKvlObject::CKvlObject(const KvlContext& context, KvlControl control, KvlControlOrigin origin)
    : context_(context), control_(std::move(control)), origin_(origin) {}

std::u16string CKvlObject::SkinPath(LPCWSTR value) const { return context_.host->ResolveSkinPath(value); }

std::u16string CKvlObject::Translate(LPCWSTR value) const { return context_.host->TranslateText(value); }

void CKvlObject::SetFontStyleBit(int bit, bool set) {
    const int style = control_.fields->GetFontStyle();
    control_.ctrl->SetFontStyle(set ? (style | bit) : (style & ~bit));
}

void CKvlObject::ApplyToolTip(LPCWSTR value) {
    const std::u16string text = Translate(value);
    control_.ctrl->SetToolTip(text.c_str());
    // Kept so that a language change can translate the tooltip again.
    if (text != value) control_.fields->SetToolTipKey(value);
}

BOOL CKvlObject::SetAttribute(LPCWSTR name, LPCWSTR value) {
    if (!control_ || name == nullptr || value == nullptr || *value == 0) return FALSE;
    BOOL result = TRUE;  // an attribute whose setter failed counts as handled
    Guarded([&] { result = ApplyAttribute(name, value); });
    return result;
}

BOOL CKvlObject::ApplyAttribute(LPCWSTR name, LPCWSTR value) {
    return ApplyCommonAttribute(name, value) || ApplyOwnAttribute(name, value);
}

BOOL CKvlObject::ApplyCommonAttribute(LPCWSTR name, LPCWSTR value) {
    if (control_.ctrl == nullptr) return FALSE;
    return ApplyKvlAttributeRow(kCommonAttributes, *this, name, value);
}

int CKvlObject::Create() {
    if (control_.object != nullptr) Guarded([&] { control_.object->Create(); });
    return 0;
}

void CKvlObject::EndLoad() {
    if (!control_) return;
    IHandler* handler = control_.fields->GetAttachedHandler();
    if (handler == nullptr) return;
    if (GetTypeName() == u"Dialog") {
        // The dialog's own creation step applies the size and corners the
        // window element stored.
        Guarded([&] { control_.object->Create(); });
    } else {
        handler->RefreshPage();
    }
}

std::u16string CKvlObject::GetTypeName() { return control_.object != nullptr ? control_.object->GetTypeName() : u""; }

void CKvlObject::SetId(int id) {
    if (control_.object != nullptr) control_.object->SetId(id);
}

void CKvlObject::SetParent(IKvlObject* parent) {
    if (control_.object == nullptr || parent == nullptr) return;
    JoinParentElement(parent);
    control_.object->SetOwner(parent->GetControl());
}

void CKvlObject::JoinParentElement(IKvlObject* parent) {
    parent_ = parent;
    parent->AddChildElement(this);
}

void CKvlObject::AddChildElement(IKvlObject* child) { children_.push_back(child); }

void CKvlObject::RemoveChildElement(IKvlObject* child) {
    const auto found = std::find(children_.begin(), children_.end(), child);
    if (found != children_.end()) children_.erase(found);
}

void CKvlObject::Release() {
    if (parent_ != nullptr) parent_->RemoveChildElement(this);
    while (!children_.empty()) children_.back()->Release();  // each leaves the list
    // A control that never joined a layer tree has no other owner.
    if (origin_ == KvlControlOrigin::MadeForElement && control_ && !control_.fields->IsJoined())
        control_.fields->Destroy();
    delete this;
}

void CKvlObject::AttachNamedHandler(LPCWSTR name) {
    IHandler* handler = context_.host->CreateHandler(name);
    if (handler == nullptr) return;
    if (control_.fields->GetAttachedHandler() != nullptr) {
        // The controls built under the first handler listen to it.
        handler->Release();
        return;
    }
    control_.fields->AttachHandler(handler);
    handler->Attach(control_.fields->GetHandlerWindow());
}

void CKvlObject::LogSkipped(const CxSkinControlsException& failure) {
    OutputDebugStringW(base::FormatString(u"Markup: skipped, %s\n", failure.Message().c_str()).c_str());
}
