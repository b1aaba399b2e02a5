#pragma once
// CKvlEmbed ("Embed"): reserves an area of its parent and fills it when it
// is created: "FrameContent" with the main window's start page,
// "PanelProfileListContent" with the profile list (both by the
// application), any other name with the skin's document of that name. The
// name becomes a file name only when it is a plain one (IsPlainDocumentName).
#include <string>

#include "panel/markup/kvl_object.h"

class CKvlEmbed : public CKvlObject {
public:
    static constexpr size_t kMaxNameLength = 64;

    static IKvlObject* CreateInstance(const KvlContext& context);
    explicit CKvlEmbed(const KvlContext& context) :
        CKvlObject(context, KvlControl{}, KvlControlOrigin::Existing) {}

    BOOL SetAttribute(LPCWSTR name, LPCWSTR value) override;
    int Create() override;
    std::u16string GetTypeName() override { return u"Embed"; }
    // Works without a control of its own: remembers the parent's.
    void SetParent(IKvlObject* parent) override;

private:
    static const KvlAttributeRow<CKvlEmbed> kAttributes[];

    IxSkinObject* parentControl_ = nullptr;
    std::u16string name_;
    int left_ = 0;
    int top_ = 0;
    int areaWidth_ = 0;
    int areaHeight_ = 0;
    BOOL visible_ = TRUE;
};

// A name that can only name a document in the skin folder: letters, digits
// and '_', '-', '.', no "..", at most kMaxNameLength units, and not a device
// name the file system reserves.
bool IsPlainDocumentName(std::u16string_view name);
