#pragma once
// An effect page inside a small dialog whose root handler stands for the
// main window's (tests/fakes/effect_page_fixture.h's PageHost): it records
// every status report ("report <key> <flag>") and the main window's
// messages posted to it ("post <id> <wParam>"). The page's handler comes
// from the real factory unless the test gives one; the device is the
// recording driver instance of the shell's test fixture.
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "panel/shell/ui_dialog.h"
#include "tests/fakes/effect_page_fixture.h"
#include "tests/panel/shell/handlers/shell_fixture.h"

namespace effect_test {

class EffectPageTest : public shell_test::ShellTest {
protected:
    EffectPageTest() : host_(*app_, HostFileOf("DesignDictResource.kvl").parent_path(), log_) {
        std::filesystem::create_directories(folder_ / "C" / "ProgramData" / "Orvanta" / "EffectPlugins");
    }
    ~EffectPageTest() override { Close(); }

    // Builds the page `name` with the markup `inner` and refreshes it; its
    // handler, or null.
    IHandler* OpenPage(const std::string& name, const std::string& inner) {
        IHandler* handler = host_.Open(name, inner);
        dialog_ = host_.Dialog();
        return handler;
    }
    void Close() {
        host_.Close();
        dialog_ = nullptr;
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
    // The change test, row by row on a page `open` shows after the master
    // switch was set to the row's value: unchanged after the refresh, then
    // as the row says once the device's property holds the row's value.
    struct ChangeRow {
        const char* name;
        LONG master;
        std::u16string property;
        LONG value;
        bool modified;
    };
    void ExpectChangeRows(const char16_t* master, std::span<const ChangeRow> rows, const std::function<IHandler*()>& open) {
        for (const ChangeRow& row : rows) {
            SCOPED_TRACE(row.name);
            app_->driver.device[master] = row.master;
            IHandler* page = open();
            ASSERT_NE(page, nullptr);
            EXPECT_FALSE(page->IsModified());
            const LONG before = app_->driver.device[row.property];
            app_->driver.device[row.property] = row.value;
            EXPECT_EQ(page->IsModified(), row.modified);
            app_->driver.device[row.property] = before;
            Close();
        }
    }
    std::filesystem::path UserFile(const std::string& name) const {
        return folder_ / "C" / "ProgramData" / "Orvanta" / "EffectPlugins" / name;
    }

    PageHost host_;
    CUIDialog* dialog_ = nullptr;
};

}  // namespace effect_test
