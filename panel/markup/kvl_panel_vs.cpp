/*
 * Turns the markup attributes of a speaker panel into calls on its skin control. The two
 * background images are matched by their whole names in kAttributes; other names are taken apart
 * into a prefix, a part name and an optional suffix, and the part name is looked up in kParts for
 * the panel's index. ApplyOwnAttribute tries the table first and the composed names second.
 */
#include "panel/markup/kvl_panel_vs.h"

#include <optional>

#include "panel/skin/ix_panel_virtual_speaker.h"

namespace {

struct SpeakerPart {
    std::u16string_view name;
    int index;
};
constexpr SpeakerPart kParts[] = {
    {u"Head", 100}, {u"C", 0}, {u"L", 1}, {u"Lb", 2}, {u"Ls", 3}, {u"R", 4}, {u"Rb", 5}, {u"Rs", 6}, {u"Sw", 7},
};

constexpr std::u16string_view kImagePrefix = u"Image.";
constexpr std::u16string_view kToolTipPrefix = u"Tooltip.";
constexpr std::u16string_view kDisabledSuffix = u".Disable";

// The panel's index of a part the markup names; none for any other name.
std::optional<int> PartIndex(std::u16string_view part) {
    // Names must match whole and in exact case, so "L" is not mistaken for "Lb" or "Ls".
    for (const SpeakerPart& row : kParts)
        if (row.name == part) return row.index;
    return std::nullopt;
}

}  // namespace

const KvlAttributeRow<CKvlPanelVS> CKvlPanelVS::kAttributes[] = {
    {u"Image.Bg",
     [](CKvlPanelVS& e, LPCWSTR v) { e.Control().speakerPanel->SetBarNormalSkin(e.SkinPath(v).c_str()); }},
    {u"Image.Bg.Disable",
     [](CKvlPanelVS& e, LPCWSTR v) { e.Control().speakerPanel->SetBarDisableSkin(e.SkinPath(v).c_str()); }},
};

IKvlObject* CKvlPanelVS::CreateInstance(const KvlContext& context) {
    return MakeKvlElement<CKvlPanelVS>(context, KvlControlKind::PanelVS);
}

BOOL CKvlPanelVS::ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) {
    // The table rows and ApplyPartAttribute dereference speakerPanel without a test of their own,
    // so this one has to come first.
    if (Control().speakerPanel == nullptr) return FALSE;
    return ApplyKvlAttributeRow(kAttributes, *this, name, value) || ApplyPartAttribute(name, value);
}

// "Image.<part>", "Image.<part>.Disable" and "Tooltip.<part>".
BOOL CKvlPanelVS::ApplyPartAttribute(std::u16string_view name, LPCWSTR value) {
    IPanelVirtualSpeaker& panel = *Control().speakerPanel;
    if (name.starts_with(kToolTipPrefix)) {
        const std::optional<int> index = PartIndex(name.substr(kToolTipPrefix.size()));
        if (!index) return FALSE;
        Control().fields->SetSpeakerToolTip(*index, Translate(value).c_str());
        return TRUE;
    }
    if (!name.starts_with(kImagePrefix)) return FALSE;
    std::u16string_view part = name.substr(kImagePrefix.size());
    const bool disabled = part.ends_with(kDisabledSuffix);
    // The suffix must go before the lookup, as kParts holds bare names: "Image.Lb.Disable" becomes
    // "Lb.Disable", then "Lb", which is index 2.
    if (disabled) part.remove_suffix(kDisabledSuffix.size());
    const std::optional<int> index = PartIndex(part);
    if (!index) return FALSE;
    const std::u16string path = SkinPath(value);
    if (disabled) {
        panel.SetItemDisableImage(*index, path.c_str());
    } else {
        panel.SetItemImage(*index, path.c_str());
    }
    return TRUE;
}
