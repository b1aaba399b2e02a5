#pragma once
// CKvlShape ("Shape"): the shape drawn, its fill, its colour and the
// gradient's points and stops, on top of the common attributes.
#include "panel/markup/kvl_object.h"

class CKvlShape : public CKvlObject {
public:
    static IKvlObject* CreateInstance(const KvlContext& context);
    CKvlShape(const KvlContext& context, KvlControl control) :
        CKvlObject(context, std::move(control), KvlControlOrigin::MadeForElement) {}

protected:
    BOOL ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) override;

private:
    static const KvlAttributeRow<CKvlShape> kAttributes[];
};
