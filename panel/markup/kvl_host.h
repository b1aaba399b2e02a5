#pragma once
// What the markup needs of the application: skin paths, the language, the
// page handlers by name, the screen density, and the two areas that a
// handler fills instead of a document. The application implements it; the
// markup holds it, never owns it. UI thread only.
#include <string>

#include "platform/base/windows_types.h"
#include "platform/ui/window_types.h"

class IHandler;
class IxSkinObject;

class IKvlHost {
public:
    // The skin folder followed by the name; an empty name, or one whose
    // second character is ':' (a drive path), unchanged.
    virtual std::u16string ResolveSkinPath(std::u16string_view name) = 0;
    // A text beginning "ml_" is a language key: its dictionary text, or the
    // key itself when the dictionary has none. Other texts come back as they are.
    virtual std::u16string TranslateText(std::u16string_view text) = 0;
    // A new page handler of that name (the caller records and releases it),
    // or null when no handler has that name.
    virtual IHandler* CreateHandler(std::u16string_view name) = 0;
    // The main window's handler loads its start page into the area of the
    // parent control.
    virtual void LoadStartPage(IxSkinObject* parentControl, const RECT& area) = 0;
    // The handler of the parent control fills the area with the profile list.
    virtual void LoadProfileList(IxSkinObject* parentControl, const RECT& area) = 0;
    // The screen's horizontal dots per inch that markup font sizes divide by.
    virtual LONG GetDotsPerInch() = 0;

protected:
    ~IKvlHost() = default;
};
