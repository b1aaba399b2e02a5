#pragma once
// CKvlButton ("Button"): a skinned button's face, content and check images
// and its checked tooltip, on top of the common attributes. The base of the
// check box and radio button elements.
#include "panel/markup/kvl_object.h"

class CKvlButton : public CKvlObject {
public:
    static IKvlObject* CreateInstance(const KvlContext& context);
    CKvlButton(const KvlContext& context, KvlControl control) :
        CKvlObject(context, std::move(control), KvlControlOrigin::MadeForElement) {}

protected:
    BOOL ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) override;

private:
    static const KvlAttributeRow<CKvlButton> kAttributes[];
};
