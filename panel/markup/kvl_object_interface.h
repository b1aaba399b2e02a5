#pragma once
// IKvlObject: one element of a markup document for the time of one load.
// Elements form a tree that mirrors the document; each configures one skin
// control (or none), which outlives it. Release on the root frees the tree.
#include <string>
#include <utility>

#include "platform/base/windows_types.h"

class IxSkinObject;

class IKvlObject {
public:
    // True when the name is an attribute of the element (also when its
    // value was ignored); an empty value or a missing control: false.
    virtual BOOL SetAttribute(LPCWSTR name, LPCWSTR value) = 0;
    // Builds the control from what was set (rectangle, owner, listener).
    virtual int Create() = 0;
    // Called on the root once its document is built.
    virtual void EndLoad() = 0;
    // The control's type name ("control", "Dialog", "SkinMenu",
    // "SkinMenuItem"); empty without a control.
    virtual std::u16string GetTypeName() = 0;
    virtual void SetId(int id) = 0;
    // Joins the parent's children; the parent's control owns this control.
    virtual void SetParent(IKvlObject* parent) = 0;
    virtual IxSkinObject* GetControl() = 0;
    virtual IKvlObject* GetParent() = 0;
    // The last Width and Height the element took.
    virtual std::pair<int, int> GetSize() = 0;
    // Leaves the parent, releases the children last first, deletes the
    // element; the control stays.
    virtual void Release() = 0;
    virtual void CreateControl() = 0;

    // The child list, kept by the parent for SetParent and Release.
    virtual void AddChildElement(IKvlObject* child) = 0;
    virtual void RemoveChildElement(IKvlObject* child) = 0;

protected:
    ~IKvlObject() = default;
};
