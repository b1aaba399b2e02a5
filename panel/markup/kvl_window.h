#pragma once
// CKvlWindow: stands for an existing skinned dialog as the root of the
// dialog's document; never made from a tag. It applies no common
// attribute. Its Name asks for the page handler of that name and always
// names the dialog; the size and corner radius it stores take effect when
// the document ends, and only for a dialog with a handler.
#include "panel/markup/kvl_object.h"

class IxSkinObject;

class CKvlWindow : public CKvlObject {
public:
    // `existing` null: an element without a control that ignores every attribute.
    static IKvlObject* CreateInstance(const KvlContext& context, IxSkinObject* existing);
    CKvlWindow(const KvlContext& context, KvlControl control) :
        CKvlObject(context, std::move(control), KvlControlOrigin::Existing) {}

protected:
    BOOL ApplyAttribute(LPCWSTR name, LPCWSTR value) override;

private:
    static const KvlAttributeRow<CKvlWindow> kAttributes[];
};
