#pragma once
// CKvlMenuItem ("SkinMenuItem"): one item of the parent menu: its name (by
// which the menu reports the choice), flags, text, sizes, hover effect,
// images, and with the prefixes "Normal." and "Over." the look of the item
// in each state. It applies no common attribute; at Create it joins the
// parent's menu.
#include "panel/markup/kvl_object.h"

class CKvlMenuItem : public CKvlObject {
public:
    static IKvlObject* CreateInstance(const KvlContext& context);
    CKvlMenuItem(const KvlContext& context, KvlControl control) :
        CKvlObject(context, std::move(control), KvlControlOrigin::MadeForElement) {}

    int Create() override;
    void EndLoad() override {}

protected:
    BOOL ApplyAttribute(LPCWSTR name, LPCWSTR value) override;

private:
    // A name under "Normal." or "Over.": the rest picks the state's setter.
    void ApplyStateAttribute(int state, std::u16string_view rest, LPCWSTR value);

    static const KvlAttributeRow<CKvlMenuItem> kAttributes[];
};
