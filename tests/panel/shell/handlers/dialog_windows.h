#pragma once
// The program's windows without a main dialog: what the dialog tests open
// their markup dialogs and message boxes through.
#include "panel/program/panel_windows.h"

namespace shell_test {

class DialogWindows final : public CPanelWindows {
public:
    void RunMainDialog(CLumivaneApp&) override {}
};

}  // namespace shell_test
