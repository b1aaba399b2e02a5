#include "panel/markup/kvl_combo_box_item.h"

#include <new>

#include "panel/skin/ix_skin_combo_box.h"

const KvlAttributeRow<CKvlComboBoxItem> CKvlComboBoxItem::kAttributes[] = {
    {u"Name", [](CKvlComboBoxItem& e, LPCWSTR v) { e.name_ = v; }},
    {u"Content", [](CKvlComboBoxItem& e, LPCWSTR v) { e.content_ = e.Translate(v); }},
};

IKvlObject* CKvlComboBoxItem::CreateInstance(const KvlContext& context) {
    return new (std::nothrow) CKvlComboBoxItem(context);
}

BOOL CKvlComboBoxItem::SetAttribute(LPCWSTR name, LPCWSTR value) {
    if (name == nullptr || value == nullptr || *value == 0) return FALSE;
    return ApplyKvlAttributeRow(kAttributes, *this, name, value);
}

void CKvlComboBoxItem::SetParent(IKvlObject* parent) {
    if (parent != nullptr) JoinParentElement(parent);
}

int CKvlComboBoxItem::Create() {
    if (parent_ == nullptr) return 1;
    const KvlControl parent = context_.factory->Wrap(parent_->GetControl());
    if (parent.comboBox == nullptr) return 1;
    Guarded([&] {
        const int index = parent.comboBox->AddString(content_.c_str());
        // The name goes only to an item that exists.
        if (index != -1) parent.comboBox->SetItemText(index, name_.c_str());
    });
    return 1;
}
