#pragma once
// CKvlRadioButton ("RadioButton"): the check box's attributes, the radio
// group and whether a click on the checked button is still reported.
#include "panel/markup/kvl_checkbox.h"

class CKvlRadioButton : public CKvlCheckbox {
public:
    static IKvlObject* CreateInstance(const KvlContext& context);
    CKvlRadioButton(const KvlContext& context, KvlControl control) : CKvlCheckbox(context, std::move(control)) {}

protected:
    BOOL ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) override;

private:
    static const KvlAttributeRow<CKvlRadioButton> kAttributes[];
};
