// The text box's context menu, served by the handler base over the real
// markup and toolkit: what it offers for the box's state, and each command
// run on the box whose menu it is.
#include <gtest/gtest.h>

#include "panel/shell/ui_dialog.h"
#include "panel/skin/skin_menu.h"
#include "panel/skin/skin_menu_item.h"
#include "panel/skin/skin_text_box.h"
#include "platform/ui/clipboard_api.h"
#include "tests/panel/shell/handlers/shell_fixture.h"

namespace shell_test {
namespace {

class TextBoxMenuTest : public ShellTest {
protected:
    TextBoxMenuTest() {
        std::string items;
        for (const char* name : {"TextBox_Cut", "TextBox_Copy", "TextBox_Paste", "TextBox_Delete", "TextBox_SelectAll"})
            items += "<SkinMenuItem Name=\"" + std::string(name) + "\" Content=\"" + name +
                     "\" Height=\"20\" TitleWidth=\"90\"/>";
        WriteSkin("MenuTextBox.kvl", "<SkinMenu>" + items + "</SkinMenu>");
        WriteSkin("Dialog_Text.kvl",
                  "<Window Name=\"Dialog_Text\" Width=\"300\" Height=\"120\">"
                  "<TextBox Name=\"Entry\" Left=\"10\" Top=\"10\" Width=\"200\" Height=\"24\"/>"
                  "<TextBox Name=\"Other\" Left=\"10\" Top=\"50\" Width=\"200\" Height=\"24\"/></Window>");
        app_->handlers[u"Dialog_Text"] = [this] {
            handler_ = new LoggingHandler(u"Dialog_Text", log_);
            return handler_;
        };
        dialog_.SetMarkupPath(u"C:\\skin\\Dialog_Text.kvl");
        EXPECT_TRUE(dialog_.Create(kPopupDialogTemplate, nullptr));
        dialog_.ShowWindow(SW_SHOW);
        entry_ = dynamic_cast<CxSkinTextBox*>(handler_->FindControl(u"Entry"));
        other_ = dynamic_cast<CxSkinTextBox*>(handler_->FindControl(u"Other"));
        EXPECT_NE(entry_, nullptr);
        EXPECT_NE(other_, nullptr);
        entry_->SetText(u"hello");
        other_->SetText(u"other");
        EmptyClipboardText();
    }
    ~TextBoxMenuTest() override { dialog_.DestroyWindow(); }

    static void EmptyClipboardText() {
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }
    }
    // The items the open menu offers, in order.
    std::vector<std::u16string> Offered() const {
        std::vector<std::u16string> names;
        CxSkinMenu* menu = handler_->GetContextMenu();
        for (int index = 0; menu != nullptr && menu->GetItem(index) != nullptr; ++index)
            if (!menu->GetItem(index)->IsUnavailable()) names.push_back(menu->GetItem(index)->GetName());
        return names;
    }
    // A right click on the box, as the user opens its menu.
    void RightClick(CxSkinTextBox* box) {
        RECT rect{};
        box->GetRectInRoot(&rect);
        const LPARAM point = MAKELPARAM(rect.left + 8, (rect.top + rect.bottom) / 2);
        dialog_.SendMessage(WM_MOUSEMOVE, 0, point);
        dialog_.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, point);
        dialog_.SendMessage(WM_RBUTTONUP, 0, point);
        Pump();
    }
    // A click on the open menu's item, as the user chooses it.
    void Choose(const char16_t* item) {
        CxSkinMenu* menu = handler_->GetContextMenu();
        ASSERT_NE(menu, nullptr);
        for (int index = 0; menu->GetItem(index) != nullptr; ++index) {
            if (menu->GetItem(index)->GetName() != item) continue;
            const RECT rect = menu->GetItem(index)->GetRect();
            const LPARAM point = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
            menu->SendMessage(WM_MOUSEMOVE, 0, point);
            menu->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, point);
            menu->SendMessage(WM_LBUTTONUP, 0, point);
            Pump();
            return;
        }
        ADD_FAILURE() << "no item " << Narrow(item);
    }
    // The box's menu opened by a right click, shown for that box, and the item
    // chosen on it; gives what the menu offered.
    std::vector<std::u16string> Pick(CxSkinTextBox* box, const char16_t* item) {
        RightClick(box);
        CxSkinMenu* menu = handler_->GetContextMenu();
        EXPECT_TRUE(menu != nullptr && menu->IsWindowVisible()) << Narrow(item);
        EXPECT_EQ(handler_->GetContextTextBox(), box->GetName()) << Narrow(item);
        std::vector<std::u16string> offered = Offered();
        Choose(item);
        return offered;
    }

    CUIDialog dialog_{kPopupDialogTemplate, nullptr};
    LoggingHandler* handler_ = nullptr;
    CxSkinTextBox* entry_ = nullptr;
    CxSkinTextBox* other_ = nullptr;
};

TEST_F(TextBoxMenuTest, TheMenuOffersWhatTheBoxCanDoAndEachCommandRunsOnItsBox) {
    using Offers = std::vector<std::u16string>;
    // Nothing selected, nothing to paste.
    EXPECT_EQ(Pick(entry_, u"TextBox_SelectAll"), (Offers{u"TextBox_Delete", u"TextBox_SelectAll"}));
    EXPECT_TRUE(entry_->HasSelection());
    EXPECT_FALSE(other_->HasSelection());
    EXPECT_EQ(handler_->GetContextTextBox(), u"");

    // A selection: cut and copy are offered; still nothing to paste.
    EXPECT_EQ(Pick(entry_, u"TextBox_Copy"),
              (Offers{u"TextBox_Cut", u"TextBox_Copy", u"TextBox_Delete", u"TextBox_SelectAll"}));
    EXPECT_EQ(entry_->GetText(), u"hello");
    EXPECT_EQ(Pick(entry_, u"TextBox_Cut"),
              (Offers{u"TextBox_Cut", u"TextBox_Copy", u"TextBox_Paste", u"TextBox_Delete", u"TextBox_SelectAll"}));
    EXPECT_EQ(entry_->GetText(), u"");

    // Pasted into the other box, whose menu it now is.
    Pick(other_, u"TextBox_SelectAll");
    Pick(other_, u"TextBox_Paste");
    EXPECT_EQ(other_->GetText(), u"hello");
    EXPECT_EQ(entry_->GetText(), u"");
    Pick(other_, u"TextBox_SelectAll");
    Pick(other_, u"TextBox_Delete");
    EXPECT_EQ(other_->GetText(), u"");
}

TEST_F(TextBoxMenuTest, OnlyTheReportOfItsOwnMenuActsAndAMissingBoxOpensNothing) {
    handler_->ContextMenu(u"Entry");
    CxSkinMenu* first = handler_->GetContextMenu();
    ASSERT_NE(first, nullptr);
    // Another menu's report, or an unknown command, changes nothing.
    handler_->ItemChosen(u"Other", 5, u"TextBox_SelectAll");
    EXPECT_FALSE(other_->HasSelection());
    EXPECT_EQ(handler_->GetContextTextBox(), u"Entry");
    handler_->ItemChosen(u"Entry", 9, u"Format");
    EXPECT_FALSE(entry_->HasSelection());
    EXPECT_EQ(handler_->GetContextTextBox(), u"");
    // Closed without a choice: the box's focus handling ends, no command runs.
    handler_->ContextMenu(u"Entry");
    handler_->ItemChosen(u"Entry", 0, u"");
    EXPECT_EQ(entry_->GetText(), u"hello");
    EXPECT_EQ(handler_->GetContextTextBox(), u"");
    // No such box: a menu is made but never opened.
    handler_->ContextMenu(u"Nowhere");
    ASSERT_NE(handler_->GetContextMenu(), nullptr);
    EXPECT_EQ(handler_->GetContextMenu()->m_hWnd, nullptr);
    EXPECT_EQ(handler_->GetContextTextBox(), u"");
}

}  // namespace
}  // namespace shell_test
