#pragma once
// The creation interface of every skin control and skinned dialog, through
// which markup elements build them.
#include <string>

#include "platform/base/windows_types.h"

class IxSkinObject {
public:
    // Builds the object from what was set before (a control: its declared
    // geometry under its owner; a dialog: its surface). Returns 1.
    virtual BOOL Create() = 0;
    // "control", "Dialog", "SkinMenu", "SkinMenuItem"; empty in the base.
    virtual std::u16string GetTypeName() const = 0;
    virtual void SetId(int id) = 0;
    // Stores the owner and takes its layer as the parent; null is ignored.
    virtual void SetOwner(IxSkinObject* owner) = 0;

protected:
    ~IxSkinObject() = default;
};
