#pragma once
// One element of an XML document held in memory: its name, one text, its
// attributes in the order they were first set and its child elements in the
// order they were added. A node owns its children; Release on the root frees
// the whole tree, and a node in a parent's list is freed only through it.
// Indexes at or beyond a count are refused with std::out_of_range.
#include <string>

#include "platform/base/windows_types.h"

class IXmlObject {
public:
    // Stores the name and the parent (none for a root); AddChild does not set
    // the parent, so a builder calls Init first. Returns 0.
    virtual int Init(LPCWSTR name, IXmlObject* parent) = 0;
    // Releases every child in list order, then destroys this node. Returns 1.
    virtual int Release() = 0;
    // Appends the pointer; the node owns it from now on. Returns 1.
    virtual int AddChild(IXmlObject* child) = 0;
    // Replaces the value of the attribute of exactly this name where it
    // stands, else appends the pair. Returns 1.
    virtual int SetAttribute(LPCWSTR name, LPCWSTR value) = 0;
    // Called by a builder once the element's children are complete. Returns 0.
    virtual int EndElement() = 0;
    virtual std::u16string GetName() = 0;
    virtual std::u16string GetText() = 0;
    // No text (null): returns 0 and keeps the text; else stores it, returns 1.
    virtual int SetText(LPCWSTR text) = 0;
    virtual int GetChildCount() = 0;
    virtual IXmlObject* GetParent() = 0;
    // The number of ancestors: a root is 0, its children 1.
    virtual int GetDepth() = 0;
    virtual IXmlObject* GetChild(int index) = 0;
    virtual int GetAttributeCount() = 0;
    // Copies the pair at `index`; returns 1.
    virtual int GetAttribute(int index, std::u16string& name, std::u16string& value) = 0;
    // The value of the first attribute of exactly this name; false, and
    // `value` as it was, when there is none.
    virtual bool FindAttribute(LPCWSTR name, std::u16string& value) = 0;

protected:
    // Nodes are destroyed by Release, never by delete from outside.
    ~IXmlObject() = default;
};
