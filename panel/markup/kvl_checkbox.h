#pragma once
// CKvlCheckbox ("CheckBox"): the button's attributes and the check box's
// names for the unchecked and checked faces.
#include "panel/markup/kvl_button.h"

class CKvlCheckbox : public CKvlButton {
public:
    static IKvlObject* CreateInstance(const KvlContext& context);
    CKvlCheckbox(const KvlContext& context, KvlControl control) : CKvlButton(context, std::move(control)) {}

protected:
    BOOL ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) override;

private:
    static const KvlAttributeRow<CKvlCheckbox> kAttributes[];
};
