#pragma once
// The markup parser and its listener. The parser walks one document in
// order and reports elements, attributes and the document's end; the
// listener (the markup controller) makes the elements. Styles from the
// resource dictionaries are applied around each element's own attributes.
#include "platform/base/windows_types.h"
#include "platform/ui/window_types.h"

class IKvlObject;
class IXmlObject;

class IKvlParserListener {
public:
    // A new element for the tag under the parent, or null: the parser then
    // skips the element with its subtree.
    virtual IKvlObject* CreateObject(LPCWSTR tag, IKvlObject* parent) = 0;
    virtual BOOL SetProperty(IKvlObject* element, LPCWSTR name, LPCWSTR value) = 0;
    // The element's properties are all set: it creates its control.
    virtual int OnObjectCreated(IKvlObject* element) = 0;
    virtual void OnDocumentEnd(IKvlObject* root) = 0;
    // An empty node of a dictionary tree; the parser names it.
    virtual IXmlObject* CreateNode(LPCWSTR name) = 0;

protected:
    ~IKvlParserListener() = default;
};

class IKvlParser {
public:
    // With a rectangle the document's root becomes a new element under
    // `element`, placed in the rectangle; without one `element` (a wrapper of
    // an existing control) is the root. Returns the root element, or null
    // when the document cannot be read or its root yields no element.
    virtual IKvlObject* Parse(LPCWSTR path, IKvlObject* element, const RECT* rectangle) = 0;
    // Loads every dictionary the design dictionary lists; false when the
    // design dictionary cannot be read or holds no element.
    virtual BOOL LoadResourceDictionary(LPCWSTR path) = 0;
    // Frees the dictionaries and the parser.
    virtual void Release() = 0;
    // The folder relative dictionary names are taken in.
    virtual void SetBasePath(LPCWSTR folder) = 0;

protected:
    ~IKvlParser() = default;
};
