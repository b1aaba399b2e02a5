#pragma once
// CKvlMenu ("SkinMenu"): a skinned popup menu, new or an existing one a
// document is loaded into (the tray menu, the text box's context menu).
// It applies no common attribute; its "SkinMenuItem" children
// (CKvlMenuItem) join it in document order.
#include "panel/markup/kvl_object.h"

class IxSkinObject;

class CKvlMenu : public CKvlObject {
public:
    // `existing` null: a new menu. None when the control offers no menu view.
    static IKvlObject* CreateInstance(const KvlContext& context, IxSkinObject* existing);
    static IKvlObject* CreateNew(const KvlContext& context) { return CreateInstance(context, nullptr); }
    CKvlMenu(const KvlContext& context, KvlControl control, KvlControlOrigin origin) :
        CKvlObject(context, std::move(control), origin) {}

protected:
    BOOL ApplyAttribute(LPCWSTR name, LPCWSTR value) override;

private:
    static const KvlAttributeRow<CKvlMenu> kAttributes[];
};
