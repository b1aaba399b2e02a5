#pragma once
// A loaded profile as the profile engine keeps it: the document it was read
// from and a comparable copy of the values it holds.
#include <map>
#include <memory>
#include <string>

#include "panel/markup/xml_object_interface.h"
#include "platform/base/windows_types.h"

// One stored property of a loaded profile.
struct ProfileValue {
    LONG valueType = 0;        // the property table's ValueType of the name
    std::u16string value;      // the text exactly as the document stores it
    LONG endpointType = 0;     // the endpoint type the value belongs to
    bool counts = true;        // false while its page's switch is stored off
};

// Releases a whole document tree once.
struct XmlTreeRelease {
    void operator()(IXmlObject* root) const {
        if (root != nullptr) root->Release();
    }
};
using XmlTree = std::unique_ptr<IXmlObject, XmlTreeRelease>;

struct ProfileRecord {
    XmlTree document;
    // "<type name>.<property>" -> value, in code-unit order.
    std::map<std::u16string, ProfileValue> values;
    bool available = true;  // every page of the document exists on the device
    bool shown = true;      // the strip's last layout showed the entry
    LONG endpointMask = 0;  // OR of the bits of the document's endpoints
};
