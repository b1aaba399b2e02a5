#pragma once
// CKvlPanelVS ("PanelVS"): the speaker-placement panel's background images
// and, per part (the head and the eight speakers), its images and tooltip.
#include <string_view>

#include "panel/markup/kvl_object.h"

class CKvlPanelVS : public CKvlObject {
public:
    static IKvlObject* CreateInstance(const KvlContext& context);
    CKvlPanelVS(const KvlContext& context, KvlControl control) :
        CKvlObject(context, std::move(control), KvlControlOrigin::MadeForElement) {}

protected:
    BOOL ApplyOwnAttribute(LPCWSTR name, LPCWSTR value) override;

private:
    BOOL ApplyPartAttribute(std::u16string_view name, LPCWSTR value);
    static const KvlAttributeRow<CKvlPanelVS> kAttributes[];
};
