#pragma once
// What the shell's dialogs and handlers ask of the application beyond what
// the markup asks (skin paths, translation): the language both ways, the
// markup controller, the settings record and the fixed messages. The
// application object implements it; a test's own application object may
// stand in. UI thread only.
#include <string>

#include "panel/markup/kvl_host.h"

class CUserSettings;
class IKvlController;

class IShellHost : public IKvlHost {
public:
    // The dictionary's text of the key, empty when none.
    virtual std::u16string GetLanguageString(const std::u16string& key) const = 0;
    // The key whose text this is, empty when none.
    virtual std::u16string FindLanguageKey(const std::u16string& text) const = 0;
    virtual IKvlController* MarkupController() = 0;
    virtual CUserSettings* Settings() = 0;
    // "Can't find Nahimic CPL.": the outside effect program did not start.
    virtual void ShowEffectUINotFound() = 0;

protected:
    ~IShellHost() = default;
};

// The calling process's application object as the shell's host, or none.
IShellHost* GetShellHost();
