#include "panel/markup/kvl_canvas.h"

#include <new>

#include "panel/skin/ix_skin_panel.h"
#include "panel/skin/skin_image.h"
#include "panel/skin/skin_parse.h"

namespace {
constexpr BOOL kHorizontal = FALSE;
constexpr BOOL kVertical = TRUE;
}  // namespace

const KvlAttributeRow<CKvlCanvas> CKvlCanvas::kAttributes[] = {
    {u"Name", [](CKvlCanvas& e, LPCWSTR v) { e.AttachNamedHandler(v); }},
    {u"Background.Image",
     [](CKvlCanvas& e, LPCWSTR v) {
         // An image that does not load changes nothing.
         if (Gdiplus::Bitmap* bitmap = LoadSkinBitmap(e.SkinPath(v).c_str()))
             e.Control().panel->SetBackgroundBitmap(bitmap);
     }},
    {u"Stretch",
     [](CKvlCanvas& e, LPCWSTR v) {
         if (const std::optional<int> mode = KvlStretchMode(v)) e.Control().fields->SetStretchMode(*mode);
     }},
    {u"Scroll.cx", [](CKvlCanvas& e, LPCWSTR v) { e.Control().panel->SetScrollSize(ParseSkinInteger(v), kHorizontal); }},
    {u"Scroll.cy", [](CKvlCanvas& e, LPCWSTR v) { e.Control().panel->SetScrollSize(ParseSkinInteger(v), kVertical); }},
    {u"Page.cx", [](CKvlCanvas& e, LPCWSTR v) { e.Control().panel->SetPageSize(ParseSkinInteger(v), kHorizontal); }},
    {u"Page.cy", [](CKvlCanvas& e, LPCWSTR v) { e.Control().panel->SetPageSize(ParseSkinInteger(v), kVertical); }},
    {u"Animate.Style",
     [](CKvlCanvas& e, LPCWSTR v) {
         e.Control().panel->SetAnimateStyle(IsKvlWord(v, u"D3D") ? 2 : IsKvlWord(v, u"2D") ? 1 : 0);
     }},
    {u"Visibility",
     [](CKvlCanvas& e, LPCWSTR v) { e.Control().fields->SetVisible(!IsKvlWord(v, u"Hidden"), TRUE); }},
};

IKvlObject* CKvlCanvas::CreateInstance(const KvlContext& context, IxSkinObject* existing) {
    const KvlControlOrigin origin = existing != nullptr ? KvlControlOrigin::Existing : KvlControlOrigin::MadeForElement;
    KvlControl control =
        existing != nullptr ? context.factory->Wrap(existing) : context.factory->Make(KvlControlKind::Panel);
    if (!control) return nullptr;
    return new (std::nothrow) CKvlCanvas(context, std::move(control), origin);
}

BOOL CKvlCanvas::ApplyAttribute(LPCWSTR name, LPCWSTR value) {
    BOOL common = FALSE;
    Guarded([&] { common = ApplyCommonAttribute(name, value); });
    BOOL own = FALSE;
    Guarded([&] { own = ApplyOwnAttribute(name, value); });
    return common || own;
}

BOOL CKvlCanvas::ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) {
    return Control().panel != nullptr && ApplyKvlAttributeRow(kAttributes, *this, name, value);
}
