#pragma once
// The two prompts built on a markup dialog: the welcome message
// ("Dialog_WelcomeMsg") and the noise-cancellation prompt
// ("Dialog_ENCPromptMsg"). Each offers a check box that stops it from
// showing again: the welcome message from the next start (its flag is the
// "WelcomeMsg" key of setting.ini), the prompt until the program ends (its
// flag is no key of the file). Either click writes the settings at once.
// "BtnExit" closes either with IDCANCEL. Their names stay empty. UI thread
// only.
#include "panel/shell/base_handler.h"

class CUserSettings;

// What distinguishes the two prompts: the check box and the settings field
// it toggles.
struct PromptRow {
    const char16_t* checkBox;
    int CUserSettings::*flag;
};

class CPromptMsgHandler : public CBaseHandler {
public:
    explicit CPromptMsgHandler(const PromptRow& row) : row_(row) {}

    // Redraws the attached window.
    void RefreshPage() override;
    BOOL Click(LPCWSTR name) override;

    // 1 until the check box was ticked an odd number of times.
    int ShowFlag() const { return showFlag_; }

private:
    const PromptRow& row_;
    int showFlag_ = 1;
};

class CWelcomeMsgHandler final : public CPromptMsgHandler {
public:
    CWelcomeMsgHandler();
};

class CENCPromptMsgHandler final : public CPromptMsgHandler {
public:
    CENCPromptMsgHandler();
};
