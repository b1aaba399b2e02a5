#pragma once
// CKvlObject: the base of every markup element. It links elements into the
// document's tree, holds the control the element configures, and applies
// the attributes all controls share (kCommonAttributes). A class adds its
// own attributes in ApplyOwnAttribute; every attribute runs under one catch
// of the toolkit's failure, so an image that does not load or a refused
// value skips that attribute and the load goes on.
#include <string>
#include <vector>

#include "panel/markup/kvl_attribute_row.h"
#include "panel/markup/kvl_context.h"
#include "panel/markup/kvl_control.h"
#include "panel/markup/kvl_object_interface.h"

// Who frees the control when the element goes: a control made for the
// element and never joined to a layer tree is the element's; an existing
// control a wrapper stands for never is.
enum class KvlControlOrigin { MadeForElement, Existing };

class CKvlObject : public IKvlObject {
public:
    CKvlObject(const KvlContext& context, KvlControl control, KvlControlOrigin origin);
    CKvlObject(const CKvlObject&) = delete;
    CKvlObject& operator=(const CKvlObject&) = delete;

    BOOL SetAttribute(LPCWSTR name, LPCWSTR value) override;
    int Create() override;
    void EndLoad() override;
    std::u16string GetTypeName() override;
    void SetId(int id) override;
    void SetParent(IKvlObject* parent) override;
    IxSkinObject* GetControl() override { return control_.object; }
    IKvlObject* GetParent() override { return parent_; }
    std::pair<int, int> GetSize() override { return {width_, height_}; }
    void Release() override;
    void CreateControl() override {}
    void AddChildElement(IKvlObject* child) override;
    void RemoveChildElement(IKvlObject* child) override;

    const KvlControl& Control() const { return control_; }
    IKvlHost& Host() const { return *context_.host; }
    const KvlContext& Context() const { return context_; }
    // The path resolved against the skin folder.
    std::u16string SkinPath(LPCWSTR value) const;
    std::u16string Translate(LPCWSTR value) const;

    // Runs a toolkit call; a CxSkinControlsException it raises is logged and
    // deleted. False when it was raised.
    template <typename Call>
    static bool Guarded(Call&& call);

protected:
    virtual ~CKvlObject() = default;

    // Common attributes, then the class's own; the result is the element's.
    virtual BOOL ApplyAttribute(LPCWSTR name, LPCWSTR value);
    BOOL ApplyCommonAttribute(LPCWSTR name, LPCWSTR value);
    virtual BOOL ApplyOwnAttribute(LPCWSTR /*name*/, LPCWSTR /*value*/) { return FALSE; }
    // The handler named `name`, attached to this element's control and told
    // its window; a control that has one already keeps it (its controls
    // listen to it) and the new one is released.
    void AttachNamedHandler(LPCWSTR name);
    void ApplyToolTip(LPCWSTR value);
    // Records the parent and joins its children, control or not.
    void JoinParentElement(IKvlObject* parent);
    void SetFontStyleBit(int bit, bool set);

    static void LogSkipped(const class CxSkinControlsException& failure);

    const KvlContext& context_;
    KvlControl control_;
    KvlControlOrigin origin_;
    std::vector<IKvlObject*> children_;
    IKvlObject* parent_ = nullptr;
    int width_ = 0;
    int height_ = 0;

private:
    static const KvlAttributeRow<CKvlObject> kCommonAttributes[];
};

#include <new>

#include "panel/skin/skin_exception.h"

// A new element of the class with a new control of the kind; null when
// either cannot be made.
template <typename Element>
IKvlObject* MakeKvlElement(const KvlContext& context, KvlControlKind kind) {
    KvlControl control = context.factory->Make(kind);
    if (!control) return nullptr;
    return new (std::nothrow) Element(context, std::move(control));
}

template <typename Call>
bool CKvlObject::Guarded(Call&& call) {
    try {
        call();
        return true;
    } catch (CxSkinControlsException* failure) {
        LogSkipped(*failure);
        failure->Delete();
        return false;
    }
}
