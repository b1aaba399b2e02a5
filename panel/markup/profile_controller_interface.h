#pragma once
// The panel's document service: profiles, the device-info store and other
// documents in the profile vocabulary are loaded and saved through it. One
// listener at a time: every user sets itself right before its Load or Save.
#include "panel/markup/profile_controller_listener.h"
#include "panel/markup/xml_object_interface.h"
#include "platform/base/windows_types.h"

class IProfileController {
public:
    virtual void SetListener(IProfileControllerListener* listener) = 0;
    // The parser's result; 0 without a parser.
    virtual int Load(LPCWSTR path) = 0;
    // The parser's result; 0 without a parser. The tree stays the caller's.
    virtual int Save(LPCWSTR path, IXmlObject* root) = 0;
    // A new CProfileObject (the name is not used), for trees to save.
    virtual IXmlObject* CreateNode(LPCWSTR elementName) = 0;
    // Destroys the controller; the next GetInstance makes a fresh one.
    virtual void Release() = 0;

protected:
    ~IProfileController() = default;
};
