#pragma once
// CKvlTextbox ("TextBox"): a single-line edit box's background, switches,
// length limit, input hint and colours. The switches take exactly "True"
// or "False"; any other word leaves them.
#include "panel/markup/kvl_object.h"

class CKvlTextbox : public CKvlObject {
public:
    static IKvlObject* CreateInstance(const KvlContext& context);
    CKvlTextbox(const KvlContext& context, KvlControl control) :
        CKvlObject(context, std::move(control), KvlControlOrigin::MadeForElement) {}

protected:
    BOOL ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) override;

private:
    static const KvlAttributeRow<CKvlTextbox> kAttributes[];
};
