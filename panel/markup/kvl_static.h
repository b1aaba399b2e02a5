#pragma once
// CKvlStatic ("Image", "TextBlock"): a static's content image, stretch,
// wrapping, border lines and eyedropper, on top of the common attributes.
#include "panel/markup/kvl_object.h"

class CKvlStatic : public CKvlObject {
public:
    static IKvlObject* CreateInstance(const KvlContext& context);
    CKvlStatic(const KvlContext& context, KvlControl control) :
        CKvlObject(context, std::move(control), KvlControlOrigin::MadeForElement) {}

protected:
    BOOL ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) override;

private:
    static const KvlAttributeRow<CKvlStatic> kAttributes[];
};
