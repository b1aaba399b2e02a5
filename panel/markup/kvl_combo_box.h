#pragma once
// CKvlComboBox ("ComboBox"): a drop-down selector's label, drop button,
// drop list, item styles and scroll parts, on top of the common attributes.
// Its items come from "ComboBoxItem" children (CKvlComboBoxItem), added
// once the combo box exists.
#include "panel/markup/kvl_object.h"

class CKvlComboBox : public CKvlObject {
public:
    static IKvlObject* CreateInstance(const KvlContext& context);
    CKvlComboBox(const KvlContext& context, KvlControl control) :
        CKvlObject(context, std::move(control), KvlControlOrigin::MadeForElement) {}

protected:
    BOOL ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) override;

private:
    static const KvlAttributeRow<CKvlComboBox> kAttributes[];
};
