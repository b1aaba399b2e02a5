/*
 * Applies the root attributes of a document to a dialog that already exists. CreateInstance wraps
 * the dialog in a view, and ApplyAttribute then looks each name up in the table and runs that row
 * on the dialog or on its plain fields. Width and height are kept in the element between rows, so
 * they may come in either order.
 */
#include "panel/markup/kvl_window.h"

#include <new>

#include "panel/markup/kvl_common_values.h"
#include "panel/skin/ix_skin_dialog.h"
#include "panel/skin/skin_parse.h"

const KvlAttributeRow<CKvlWindow> CKvlWindow::kAttributes[] = {
    {u"Name",
     [](CKvlWindow& e, LPCWSTR v) {
         e.AttachNamedHandler(v);
         e.Control().dialog->SetName(v);
     }},
    {u"Title", [](CKvlWindow& e, LPCWSTR v) { e.Control().dialog->SetTitle(e.Translate(v).c_str()); }},
    {u"Background.Image",
     [](CKvlWindow& e, LPCWSTR v) { e.Control().dialog->SetBackgroundImage(e.SkinPath(v).c_str()); }},
    {u"Stretch",
     [](CKvlWindow& e, LPCWSTR v) {
         if (const std::optional<int> mode = KvlStretchMode(v)) e.Control().fields->SetStretchMode(*mode);
     }},
    {u"AllowsTransparency", [](CKvlWindow&, LPCWSTR) {}},
    {u"Opacity",
     [](CKvlWindow& e, LPCWSTR v) {
         e.Control().dialog->SetTransparency(OpacityToTransparency(ParseDoubleString(v)), FALSE);
     }},
    {u"Topmost", [](CKvlWindow& e, LPCWSTR v) { e.Control().fields->SetTopmost(IsKvlWord(v, u"True")); }},
    {u"AutoHidden", [](CKvlWindow& e, LPCWSTR v) { e.Control().dialog->SetAutoHidden(IsKvlWord(v, u"True")); }},
    {u"Width",
     [](CKvlWindow& e, LPCWSTR v) {
         e.width_ = ParseSkinInteger(v);
         e.Control().fields->SetSurfaceSize(e.width_, e.height_);
     }},
    {u"Height",
     [](CKvlWindow& e, LPCWSTR v) {
         e.height_ = ParseSkinInteger(v);
         // With Width 300 and then Height 200, this row passes 300 and 200, because both size rows
         // send the two stored numbers.
         e.Control().fields->SetSurfaceSize(e.width_, e.height_);
     }},
    {u"CornerRadius", [](CKvlWindow& e, LPCWSTR v) { e.Control().fields->SetCornerRadius(ParseSkinInteger(v)); }},
};

IKvlObject* CKvlWindow::CreateInstance(const KvlContext& context, IxSkinObject* existing) {
    return new (std::nothrow) CKvlWindow(context, context.factory->Wrap(existing));
}

BOOL CKvlWindow::ApplyAttribute(LPCWSTR name, LPCWSTR value) {
    // The rows use the dialog pointer untested, so this check must come first.
    return Control().dialog != nullptr && ApplyKvlAttributeRow(kAttributes, *this, name, value);
}
