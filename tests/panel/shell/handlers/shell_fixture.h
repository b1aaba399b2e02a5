#pragma once
// One headless machine on virtual time with a skin folder (C:\skin), the
// shell's test application (tests/fakes/shell_test_app.h) over the real
// markup controller and toolkit, and a recording driver instance.
#include <memory>
#include <string>
#include <vector>

#include "panel/shell/base_handler.h"
#include "tests/fakes/shell_test_app.h"
#include "tests/panel/skin/support/skin_test_support.h"

namespace shell_test {

// A handler that records what reaches it into a shared log, by its name:
// "<name>.RefreshPage", "<name>.StopSpeakerTest", "<name>.Release", "<name>.Click <b>".
class LoggingHandler : public CBaseHandler {
public:
    LoggingHandler(std::u16string name, std::vector<std::string>& log, bool keep = false);
    ~LoggingHandler() override;
    void RefreshPage() override;
    void StopSpeakerTest() override;
    bool KeepPageCached() override { return keep_; }
    bool IsModified() override { return modified; }
    BOOL Click(LPCWSTR control) override;
    void Log(const std::string& event);

    bool modified = false;

private:
    std::vector<std::string>& log_;
    bool keep_;
};

// Presses and releases the left button over the named control of the
// handler's window, through the owner window's queue, as a user's click
// arrives (a modal dialog's loop then delivers it).
void PostClickOn(CBaseHandler& handler, LPCWSTR control);

class ShellTest : public skin_test::SkinTest {
protected:
    ShellTest();
    ~ShellTest() override;
    // A document in the skin folder.
    void WriteSkin(const std::string& name, const std::string& text);
    std::vector<std::string> LogLines(const std::string& prefix) const;

    std::vector<std::string> log_;
    std::unique_ptr<TestShellApp> app_;
};

}  // namespace shell_test
