#pragma once
// CKvlCanvas ("Canvas", "Panel"): a skinned panel, new or an existing one a
// document is loaded into. Its Name asks the application for the page
// handler of that name; the controls created below it afterwards report to
// that handler.
#include "panel/markup/kvl_object.h"

class IxSkinObject;

class CKvlCanvas : public CKvlObject {
public:
    // `existing` null: a new panel.
    static IKvlObject* CreateInstance(const KvlContext& context, IxSkinObject* existing);
    static IKvlObject* CreateNew(const KvlContext& context) { return CreateInstance(context, nullptr); }
    CKvlCanvas(const KvlContext& context, KvlControl control, KvlControlOrigin origin) :
        CKvlObject(context, std::move(control), origin) {}

protected:
    // The common attributes and then, whatever they answered, its own.
    BOOL ApplyAttribute(LPCWSTR name, LPCWSTR value) override;
    BOOL ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) override;

private:
    static const KvlAttributeRow<CKvlCanvas> kAttributes[];
};
