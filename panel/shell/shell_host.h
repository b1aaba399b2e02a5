#pragma once
// What the shell's dialogs and handlers ask of the application beyond what
// the markup asks (skin paths, translation): the language both ways, the
// markup controller, the settings record and the fixed messages. The
// application object implements it; a test's own application object may
// stand in. UI thread only.
#include <string>

#include "panel/markup/kvl_host.h"
#include "platform/ui/window_types.h"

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
    // The skinned message box: `style` is a message-box style code (icon in
    // bits 4-7, buttons in bits 0-2); answers IDOK, IDYES, IDNO or IDCANCEL.
    // Boxes show one at a time; asked on another thread, the box is shown
    // on the UI thread and the caller waits for the answer.
    virtual INT_PTR MessageBox(HWND parent, const std::u16string& text, const std::u16string& title, UINT style) = 0;
    // The noise-cancellation prompt, while its flag (held for this run only)
    // is set.
    virtual void ShowENCPrompt() = 0;
    // A channel settings page changed the output terminal type: the main
    // window looks at the main endpoint again at the next device arrival.
    virtual void RaiseTerminalTypeChanged() {}
    // Rebuilds the dictionary for the locale (the first installed one when
    // it has no files); true when it holds texts afterwards.
    virtual bool LoadLanguage(const std::u16string& /*locale*/) { return false; }

protected:
    ~IShellHost() = default;
};

// The calling process's application object as the shell's host, or none.
IShellHost* GetShellHost();
