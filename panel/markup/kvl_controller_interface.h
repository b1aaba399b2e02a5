#pragma once
// IKvlController: the one entry point that builds windows, menus and pages
// from markup documents. UI thread only.
#include "platform/base/windows_types.h"
#include "platform/ui/window_types.h"

class IKvlObject;
class IxSkinObject;

class IKvlController {
public:
    // Builds the document's root as a new element under `parent` at the
    // rectangle (the parent control's coordinates). Returns the new root's
    // control, or null; the elements are gone when this returns.
    virtual IxSkinObject* LoadInto(LPCWSTR path, IKvlObject* parent, const RECT& rectangle) = 0;
    // Fills an existing dialog, menu or panel from the document; true on
    // success. With a rectangle the root is built inside the target as
    // LoadInto does and the result is false.
    virtual BOOL LoadWindow(LPCWSTR path, IxSkinObject* target, const RECT* rectangle) = 0;
    virtual void Release() = 0;

protected:
    ~IKvlController() = default;
};
