#pragma once
// CKvlComboBoxItem ("ComboBoxItem"): one item of the parent combo box. It
// has no control of its own: at Create it adds its content (the shown,
// translated text) to the parent combo box and gives the new item its name
// (the text handlers read back). Items therefore join in document order,
// after the combo box exists.
#include <string>

#include "panel/markup/kvl_object.h"

class CKvlComboBoxItem : public CKvlObject {
public:
    static IKvlObject* CreateInstance(const KvlContext& context);
    explicit CKvlComboBoxItem(const KvlContext& context) :
        CKvlObject(context, KvlControl{}, KvlControlOrigin::Existing) {}

    BOOL SetAttribute(LPCWSTR name, LPCWSTR value) override;
    int Create() override;
    void EndLoad() override {}
    // Joins the parent's children without a control of its own.
    void SetParent(IKvlObject* parent) override;

private:
    static const KvlAttributeRow<CKvlComboBoxItem> kAttributes[];

    std::u16string name_;
    std::u16string content_;
};
