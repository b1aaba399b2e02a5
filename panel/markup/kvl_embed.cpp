#include "panel/markup/kvl_embed.h"

#include <algorithm>
#include <limits>
#include <new>

#include "panel/markup/kvl_controller_interface.h"
#include "panel/markup/kvl_host.h"
#include "panel/skin/skin_parse.h"
#include "platform/base/format.h"
#include "platform/ui/debug_api.h"

namespace {

constexpr std::u16string_view kReservedNames[] = {u"CON", u"PRN", u"AUX", u"NUL", u"COM", u"LPT", u"CLOCK$"};

bool IsNameUnit(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') || (unit >= u'0' && unit <= u'9') ||
           unit == u'_' || unit == u'-' || unit == u'.';
}

char16_t UpperAscii(char16_t unit) { return unit >= u'a' && unit <= u'z' ? unit - u'a' + u'A' : unit; }

// "CON", "con.txt", "COM1", "LPT9.x": the part before the first '.', with
// COM and LPT followed by one digit.
bool IsReservedDeviceName(std::u16string_view name) {
    std::u16string stem(name.substr(0, name.find(u'.')));
    std::transform(stem.begin(), stem.end(), stem.begin(), UpperAscii);
    for (const std::u16string_view reserved : kReservedNames) {
        if (stem == reserved) return true;
        const bool numbered = reserved == u"COM" || reserved == u"LPT";
        if (numbered && stem.size() == 4 && stem.starts_with(reserved) && stem[3] >= u'0' && stem[3] <= u'9')
            return true;
    }
    return false;
}

int ClampToInt(INT64 value) {
    return static_cast<int>(std::clamp<INT64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

bool IsPlainDocumentName(std::u16string_view name) {
    if (name.empty() || name.size() > CKvlEmbed::kMaxNameLength) return false;
    if (!std::all_of(name.begin(), name.end(), IsNameUnit)) return false;
    if (name.find(u"..") != std::u16string_view::npos) return false;
    return !IsReservedDeviceName(name);
}

const KvlAttributeRow<CKvlEmbed> CKvlEmbed::kAttributes[] = {
    {u"Name", [](CKvlEmbed& e, LPCWSTR v) { e.name_ = v; }},
    {u"Left", [](CKvlEmbed& e, LPCWSTR v) { e.left_ = ParseSkinInteger(v); }},
    {u"Top", [](CKvlEmbed& e, LPCWSTR v) { e.top_ = ParseSkinInteger(v); }},
    {u"Width", [](CKvlEmbed& e, LPCWSTR v) { e.areaWidth_ = ParseSkinInteger(v); }},
    {u"Height", [](CKvlEmbed& e, LPCWSTR v) { e.areaHeight_ = ParseSkinInteger(v); }},
    {u"Visibility", [](CKvlEmbed& e, LPCWSTR v) { e.visible_ = IsKvlWord(v, u"Hidden") ? FALSE : TRUE; }},
};

IKvlObject* CKvlEmbed::CreateInstance(const KvlContext& context) { return new (std::nothrow) CKvlEmbed(context); }

BOOL CKvlEmbed::SetAttribute(LPCWSTR name, LPCWSTR value) {
    if (name == nullptr || value == nullptr || *value == 0) return FALSE;
    return ApplyKvlAttributeRow(kAttributes, *this, name, value);
}

void CKvlEmbed::SetParent(IKvlObject* parent) {
    if (parent == nullptr) return;
    JoinParentElement(parent);
    parentControl_ = parent->GetControl();
}

int CKvlEmbed::Create() {
    const RECT area{left_, top_, ClampToInt(INT64{left_} + areaWidth_), ClampToInt(INT64{top_} + areaHeight_)};
    if (name_ == u"FrameContent") {
        context_.host->LoadStartPage(parentControl_, area);
    } else if (name_ == u"PanelProfileListContent") {
        context_.host->LoadProfileList(parentControl_, area);
    } else if (!IsPlainDocumentName(name_)) {
        OutputDebugStringW(base::FormatString(u"Markup: embed name \"%s\" refused\n", name_.c_str()).c_str());
    } else if (parent_ != nullptr) {
        const std::u16string path = context_.host->ResolveSkinPath(name_ + u".kvl");
        if (IxSkinObject* root = context_.controller->LoadInto(path.c_str(), parent_, area)) {
            KvlControl shown = context_.factory->Wrap(root);
            if (shown) shown.fields->SetVisible(visible_, TRUE);
        }
    }
    return 1;
}
