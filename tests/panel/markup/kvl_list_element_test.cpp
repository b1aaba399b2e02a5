// Combo box items and menu items over the recording fake, built from
// documents: they join their list in document order once its control
// exists, take ids without controls of their own (combo items), and an item
// outside its list joins nothing and is freed.
#include <gtest/gtest.h>

#include "tests/panel/markup/kvl_test_support.h"

namespace markup_test {
namespace {

using markup_fake::FakeKind;
using markup_fake::FakeSkinControl;

class KvlListElementTest : public KvlFakeTest {
protected:
    KvlListElementTest() {
        WriteDesign({{"Control.kvl", "<ControlDictionary><Setter Property=\"Tag\" Value=\"t\"/></ControlDictionary>"}});
        MakeController();
    }
    // Loads the document into a new target of the kind; the answer of LoadWindow.
    bool Load(FakeKind kind, const std::string& document) {
        WriteDoc("Doc.kvl", document);
        target_ = factory_.MakeTarget(kind);
        return controller_->LoadWindow(Path("Doc.kvl").c_str(), target_, nullptr);
    }
    FakeSkinControl* target_ = nullptr;
};

TEST_F(KvlListElementTest, ComboItemsJoinInDocumentOrderAfterTheCombo) {
    ASSERT_TRUE(Load(FakeKind::Panel,
                     "<Canvas><ComboBox Name=\"rate\" Width=\"80\">"
                     "<ComboBoxItem Name=\"44100\" Content=\"ml_hello\" Left=\"3\"/>"
                     "<ComboBoxItem Content=\"Plain\"/><ComboBoxItem Name=\"refused\" Content=\"refused\"/>"
                     "<ComboBoxItem Name=\"last\"/></ComboBox><Button Name=\"after\"/></Canvas>"));
    FakeSkinControl* combo = factory_.Find(u"rate");
    ASSERT_NE(combo, nullptr);
    // The implicit style reaches the items too, which ignore it; the name
    // goes only to an item that was added.
    EXPECT_EQ(Joined(combo->Calls()),
              "SetId(10001) | SetOwner(Panel#1) | SetTag(t) | SetName(rate) | SetWidth(80) | Create() | "
              "AddString(Hello) | SetItemText(0,44100) | AddString(Plain) | SetItemText(1,) | AddString(refused) | "
              "AddString() | SetItemText(2,last)");
    // Each item took an id of its own.
    EXPECT_EQ(factory_.Find(u"after")->Calls().front(), "SetId(10006)");
    EXPECT_EQ(factory_.Controls().size(), 3u);  // the panel, the combo box, the button
}

TEST_F(KvlListElementTest, AComboItemOutsideAComboAddsNothing) {
    ASSERT_TRUE(Load(FakeKind::Panel, "<Canvas><ComboBoxItem Name=\"n\" Content=\"c\"/><Button Name=\"b\"/></Canvas>"));
    EXPECT_EQ(Joined(target_->Calls()), "SetTag(t)");  // the panel's style; no item reached it
    EXPECT_EQ(factory_.Find(u"b")->Calls().front(), "SetId(10002)");
}

TEST_F(KvlListElementTest, MenuItemsJoinAnExistingMenuInOrder) {
    ASSERT_TRUE(Load(FakeKind::Menu,
                     "<SkinMenu Background=\"White\" Left=\"3\" Border=\"1\">"
                     "<SkinMenuItem Name=\"open\" Content=\"ml_hello\"/><SkinMenuItem Name=\"sep\" Flags=\"Separator\"/>"
                     "<SkinMenuItem Name=\"quit\" Left=\"5\" Normal.Text.FontHeight=\"12\"/></SkinMenu>"));
    // No common attribute reaches the menu or its items.
    EXPECT_EQ(Joined(target_->Calls()),
              "SetBackColor(#FFFFFFFF) | SetBorder(1) | AddItem(MenuItem#2) | AddItem(MenuItem#3) | "
              "AddItem(MenuItem#4)");
    EXPECT_EQ(Joined(factory_.Find(u"open")->Calls()),
              "SetId(10001) | SetOwner(Menu#1) | SetName(open) | SetText(Hello) | JoinMenu(Menu#1)");
    EXPECT_EQ(Joined(factory_.Find(u"quit")->Calls()),
              "SetId(10003) | SetOwner(Menu#1) | SetName(quit) | SetFontHeight(0,12) | JoinMenu(Menu#1)");
    for (const auto& control : factory_.Controls()) EXPECT_FALSE(control->destroyed) << control->Label();
}

TEST_F(KvlListElementTest, AMenuElementMakesANewMenuForItsItems) {
    ASSERT_TRUE(Load(FakeKind::Dialog,
                     "<Window><SkinMenu TrackingAlign=\"Top\"><SkinMenuItem Name=\"a\"/></SkinMenu></Window>"));
    FakeSkinControl* menu = factory_.Controls()[1].get();
    EXPECT_EQ(menu->Kind(), FakeKind::Menu);
    EXPECT_EQ(Joined(menu->Calls()),
              "SetId(10001) | SetOwner(Dialog#1) | SetTrackingAlign(1) | Create() | AddItem(MenuItem#3)");
    EXPECT_FALSE(menu->destroyed);
}

TEST_F(KvlListElementTest, AMenuItemOutsideAMenuIsFreedWithItsElement) {
    ASSERT_TRUE(Load(FakeKind::Panel, "<Canvas><SkinMenuItem Name=\"stray\"/></Canvas>"));
    FakeSkinControl* item = factory_.Find(u"stray");
    EXPECT_EQ(Joined(item->Calls()), "SetId(10001) | SetOwner(Panel#1) | SetName(stray) | fields.Destroy()");
    EXPECT_TRUE(item->destroyed);
}

// A menu the factory cannot make (the toolkit's, until it offers one) skips
// its items, and the load says so.
TEST_F(KvlListElementTest, AMenuTheFactoryCannotMakeSkipsItsItems) {
    factory_.refuse = {KvlControlKind::Menu};
    EXPECT_TRUE(Load(FakeKind::Dialog, "<Window><SkinMenu><SkinMenuItem Name=\"a\"/></SkinMenu></Window>"));
    EXPECT_EQ(factory_.Find(u"a"), nullptr);
    EXPECT_TRUE(Logged("no control could be made for <SkinMenu>"));
}

}  // namespace
}  // namespace markup_test
