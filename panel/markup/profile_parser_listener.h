#pragma once
// What a profile parser asks of its owner while it loads a document, on the
// caller's thread and before Load returns.
#include "panel/markup/xml_object_interface.h"
#include "platform/base/windows_types.h"

class IProfileParserListener {
public:
    // A new, empty node; the parser names and links it. None ends the load.
    virtual IXmlObject* CreateNode(LPCWSTR elementName) = 0;
    // The finished tree; the listener owns it from now on and releases it.
    virtual void OnDocumentLoaded(IXmlObject* root) = 0;
    // Why a load failed; the text lives for the call only.
    virtual void OnParseError(LPCWSTR message) = 0;

protected:
    ~IProfileParserListener() = default;
};
