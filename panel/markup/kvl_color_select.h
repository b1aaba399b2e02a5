#pragma once
// CKvlColorSelect ("ColorSelect"): the colour picker's background image,
// on top of the common attributes.
#include "panel/markup/kvl_object.h"

class CKvlColorSelect : public CKvlObject {
public:
    static IKvlObject* CreateInstance(const KvlContext& context);
    CKvlColorSelect(const KvlContext& context, KvlControl control) :
        CKvlObject(context, std::move(control), KvlControlOrigin::MadeForElement) {}

protected:
    BOOL ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) override;

private:
    static const KvlAttributeRow<CKvlColorSelect> kAttributes[];
};
