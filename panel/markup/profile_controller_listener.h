#pragma once
// What a user of the profile controller receives from a Load: the finished
// tree (then its own, to release) or a failure message (for the call only).
#include "panel/markup/xml_object_interface.h"
#include "platform/base/windows_types.h"

class IProfileControllerListener {
public:
    virtual void OnDocumentLoaded(IXmlObject* root) = 0;
    virtual void OnParseError(LPCWSTR message) = 0;
    // Two notifications the controller never sends; they keep their slots.
    virtual void OnReserved() {}
    virtual void IgnoreListenerMessage(LPCWSTR) {}

protected:
    ~IProfileControllerListener() = default;
};
