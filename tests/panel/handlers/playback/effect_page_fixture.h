#pragma once
// An effect page inside a small dialog whose root handler stands for the
// main window's: it records every status report ("report <key> <flag>").
// The page's handler comes from the real factory unless the test gives one;
// the device is the recording driver instance of the shell's test fixture.
#include <string>
#include <vector>

#include "panel/shell/ui_dialog.h"
#include "panel/skin/skin_object.h"
#include "tests/panel/shell/handlers/shell_fixture.h"

namespace effect_test {

class EffectPageTest : public shell_test::ShellTest {
protected:
    EffectPageTest() {
        app_->handlers[u"Dialog_EffectHost"] = [this] { return new shell_test::ReportingMain(log_); };
        std::filesystem::create_directories(folder_ / "C" / "ProgramData" / "Orvanta" / "EffectPlugins");
    }
    ~EffectPageTest() override { Close(); }

    // Builds the page `name` with the markup `inner` and refreshes it; its
    // handler, or null.
    IHandler* OpenPage(const std::string& name, const std::string& inner) {
        Close();
        WriteSkin("Dialog_EffectHost.kvl", "<Window Name=\"Dialog_EffectHost\" Width=\"600\" Height=\"400\">"
                                           "<Canvas Name=\"" + name + "\" Width=\"600\" Height=\"400\">" + inner +
                                               "</Canvas></Window>");
        dialog_ = new CUIDialog(kPopupDialogTemplate, nullptr);
        dialog_->SetMarkupPath(u"C:\\skin\\Dialog_EffectHost.kvl");
        if (!dialog_->Create(kPopupDialogTemplate, nullptr)) return nullptr;
        const std::u16string page(name.begin(), name.end());
        CxSkinObject* canvas = CxSkinObject::FromLayer(FindControlByName(dialog_->GetRoot(), page.c_str()));
        IHandler* handler = canvas != nullptr ? canvas->GetAttachedHandler() : nullptr;
        // As the main handler does when it shows a page.
        if (handler != nullptr) handler->RefreshPage();
        return handler;
    }
    void Close() {
        if (dialog_ != nullptr && dialog_->m_hWnd != nullptr) dialog_->DestroyWindow();
        delete dialog_;
        dialog_ = nullptr;
        Pump();
    }
    std::vector<std::string> Reports() const { return LogLines("report "); }
    // A slider step on a clean log, with `refused` the one property the
    // device refuses (none when null): its answer, and the one write and
    // report it made (null: none).
    void ExpectSliderStep(IHandler& page, const char16_t* slider, float value, const char16_t* refused, BOOL answer,
                          const char* write, const char* report, BOOL isFinal = FALSE) {
        app_->driver.Clear();
        log_.clear();
        app_->driver.unwritable.clear();
        if (refused != nullptr) app_->driver.unwritable.insert(refused);
        EXPECT_EQ(page.ValueChanged(slider, value, isFinal), answer);
        EXPECT_EQ(app_->driver.Lines("Set "), write ? std::vector<std::string>{write} : std::vector<std::string>{});
        EXPECT_EQ(Reports(), report ? std::vector<std::string>{report} : std::vector<std::string>{});
        app_->driver.unwritable.clear();
    }
    std::filesystem::path UserFile(const std::string& name) const {
        return folder_ / "C" / "ProgramData" / "Orvanta" / "EffectPlugins" / name;
    }

    CUIDialog* dialog_ = nullptr;
};

}  // namespace effect_test
