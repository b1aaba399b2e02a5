#pragma once
// Reads an XML file into a tree of IXmlObject nodes that its listener makes,
// and writes such a tree back as an XML file.
#include "panel/markup/xml_object_interface.h"
#include "platform/base/windows_types.h"

class IProfileParser {
public:
    // 1 when the listener received the tree, else 0 (and the listener got a
    // message).
    virtual int Load(LPCWSTR path) = 0;
    // 1 once the whole file is in place; 0 when there is no root or any step
    // of writing fails, and then the file at `path` is as it was.
    virtual int Save(LPCWSTR path, IXmlObject* root) = 0;
    virtual void Release() = 0;
    virtual ~IProfileParser() = default;
};
