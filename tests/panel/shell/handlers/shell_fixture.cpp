#include "tests/panel/shell/handlers/shell_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"
#include "platform/ui/message_ids.h"
#include "platform/ui/window_api.h"

namespace shell_test {

LoggingHandler::LoggingHandler(std::u16string name, std::vector<std::string>& log, bool keep)
    : log_(log), keep_(keep) {
    name_ = std::move(name);
    Log("Created");
}

LoggingHandler::~LoggingHandler() { Log("Release"); }
void LoggingHandler::RefreshPage() { Log("RefreshPage"); }
void LoggingHandler::StopSpeakerTest() { Log("StopSpeakerTest"); }
BOOL LoggingHandler::Click(LPCWSTR control) {
    Log("Click " + Narrow(control));
    return TRUE;
}
void LoggingHandler::Log(const std::string& event) { log_.push_back(Narrow(name_) + "." + event); }

ShellTest::ShellTest() {
    app_ = StartTestShellApp(HostFileOf("DesignDictResource.kvl").parent_path());
}

ShellTest::~ShellTest() { app_.reset(); }

void PostClickOn(CBaseHandler& handler, LPCWSTR control) {
    CxSkinCtrl* target = handler.FindControl(control);
    ASSERT_NE(target, nullptr);
    RECT rect{};
    target->GetRectInRoot(&rect);
    const LPARAM point = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    const HWND window = handler.GetAttachedWindow()->GetOwnerWnd()->m_hWnd;
    PostMessageW(window, WM_MOUSEMOVE, 0, point);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, point);
    PostMessageW(window, WM_LBUTTONUP, 0, point);
}

void ShellTest::WriteSkin(const std::string& name, const std::string& text) {
    std::ofstream(HostFileOf(name), std::ios::binary) << text;
}

std::vector<std::string> ShellTest::LogLines(const std::string& prefix) const {
    std::vector<std::string> lines;
    for (const std::string& line : log_)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

}  // namespace shell_test
