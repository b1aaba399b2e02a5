// The markup parser and controller over the recording fake: style
// precedence in one ordered call log, dictionary matching, rectangle mode,
// the tag table, ids, and documents that cannot be built.
#include <gtest/gtest.h>

#include "panel/markup/kvl_tag_table.h"
#include "tests/panel/markup/kvl_test_support.h"

namespace markup_test {
namespace {

using markup_fake::FakeKind;
using markup_fake::FakeSkinControl;

// "Control" serves every element first; the radio dictionary is listed
// before the button one, so it also serves the tag Button (by substring).
const std::vector<std::pair<std::string, std::string>> kDictionaries = {
    {"ControlStyle.kvl",
     "<ControlDictionary>"
     "<Setter Property=\"FontFamily\" Value=\"Arial\"/>"
     "<Setter Property=\"Width\" Value=\"10\"/>"
     "<Setter Value=\"swapped\" Property=\"Tag\"/>"
     "<Setter Property=\"Tag\" Value=\"three\" Extra=\"x\"/>"
     "<setter Property=\"Tag\" Value=\"lower\"/>"
     "</ControlDictionary>"},
    {"RadioStyle.kvl",
     "<RadioButtonDictionary><Setter Property=\"Width\" Value=\"20\"/>"
     "<Style Key=\"Big\"><Setter Property=\"Width\" Value=\"99\"/><Setter Property=\"Height\" Value=\"11\"/>"
     "<Setter Property=\"Left\" Value=\"4\"/></Style></RadioButtonDictionary>"},
    {"ButtonStyle.kvl",
     "<ButtonDictionary><Setter Property=\"Height\" Value=\"30\"/>"
     "<Style Key=\"Big\"><Setter Property=\"Height\" Value=\"77\"/></Style>"
     "<Style Key=\"Twice\"><Setter Property=\"Height\" Value=\"1\"/></Style>"
     "<Style Key=\"Twice\"><Setter Property=\"Height\" Value=\"2\"/></Style></ButtonDictionary>"},
    {"Broken.kvl", "<SliderDictionary><Setter Property=\"Width\" Value=\"1\">"},
};

// Fixture with the style dictionaries above already in place. The fake host knows handlers for the
// names Page and Main only, so a root with one of these names gets a handler and other names, such
// as b, do not.
class KvlParserTest : public KvlFakeTest {
protected:
    KvlParserTest() {
        // The dictionaries must be on disk before MakeController, because the controller reads
        // them as it is made.
        WriteDesign(kDictionaries);
        host_.handlerNames = {u"Page", u"Main"};
    }
    // Returns the target itself, which stands in for the document's Canvas. The load is checked
    // with EXPECT because gtest's ASSERT macros work only in functions that return void.
    FakeSkinControl* LoadIntoPanel(const std::string& document) {
        WriteDoc("Doc.kvl", document);
        FakeSkinControl* panel = factory_.MakeTarget(FakeKind::Panel);
        EXPECT_TRUE(MakeController()->LoadWindow(Path("Doc.kvl").c_str(), panel, nullptr));
        return panel;
    }
};

// Follows one Button and one RadioButton through the whole order of precedence. SetHeight(30)
// appears in neither list: for the implicit tag style only the first matching dictionary counts,
// and for Button that is the radio one.
TEST_F(KvlParserTest, StylesComeBeforeOwnAttributesAndOwnAttributesWin) {
    FakeSkinControl* panel = LoadIntoPanel(
        "<Canvas Name=\"Page\"><Button Width=\"5\" Style=\"Big\" Name=\"b\"/><RadioButton Name=\"r\" "
        "Style=\"Big\"/></Canvas>");
    // Implicit "Control", implicit tag (the radio dictionary, listed first,
    // serves Button too, and holds the first "Big"), then the element's own,
    // its Width kept over the style's.
    EXPECT_EQ(Joined(factory_.Find(u"b")->Calls()),
              "SetId(10001) | SetOwner(Panel#1) | SetFontFamily(Arial) | SetWidth(10) | SetWidth(20) | "
              "SetWidth(5) | SetHeight(11) | SetLeft(4) | SetName(b) | Create()");
    // With no Width of its own, the radio button takes the style's 99 after the implicit 10 and
    // 20, whereas the Button above keeps its 5.
    EXPECT_EQ(Joined(factory_.Find(u"r")->Calls()),
              "SetId(10002) | SetOwner(Panel#1) | SetFontFamily(Arial) | SetWidth(10) | SetWidth(20) | "
              "SetName(r) | SetWidth(99) | SetHeight(11) | SetLeft(4) | Create()");
    // The Canvas is the existing panel, so it gets no id, owner or Create call. Its name is set
    // before the handler is attached.
    EXPECT_EQ(Joined(panel->Calls()),
              "SetFontFamily(Arial) | SetWidth(10) | SetName(Page) | fields.AttachHandler(Page)");
    // The handler exists before any child, and refreshes once, after them.
    EXPECT_LT(IndexOf(factory_.log, "Page.Attach"), IndexOf(factory_.log, "Button#2.SetId(10001)"));
    EXPECT_EQ(factory_.log.lines.back(), "Page.RefreshPage");
    EXPECT_EQ(LinesOf(factory_.log, "Page.RefreshPage").size(), 1u);
}

// Here Style is written before Width. The style's 99 must be left out altogether, not set and then
// overwritten, so an element's own attributes have to be known before its style is applied.
TEST_F(KvlParserTest, OwnAttributeAfterStyleStillWins) {
    LoadIntoPanel("<Canvas><Button Style=\"Big\" Width=\"5\" Name=\"b\"/></Canvas>");
    const std::vector<std::string>& calls = factory_.Find(u"b")->Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetWidth(99)"), 0);
    // The list ends with SetWidth(5), SetName(b), Create(), so the third call from the end is the
    // one to check.
    EXPECT_EQ(calls[calls.size() - 3], "SetWidth(5)");
}

// Only the button dictionary holds the key Twice, while the radio dictionary also serves Button
// and comes first. The search for a key therefore goes on to the next matching dictionary when the
// first lacks it.
TEST_F(KvlParserTest, TheFirstOfTwoStylesWithOneKeyWins) {
    LoadIntoPanel("<Canvas><Button Style=\"Twice\" Name=\"b\"/></Canvas>");
    const std::vector<std::string>& calls = factory_.Find(u"b")->Calls();
    EXPECT_EQ(calls[calls.size() - 3], "SetHeight(1)");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetHeight(2)"), 0);
}

TEST_F(KvlParserTest, UnknownStylesAndInvalidSettersAreIgnored) {
    LoadIntoPanel("<Canvas><TextBlock Style=\"Nope\" Name=\"t\"/></Canvas>");
    // The "Control" dictionary has three Tag setters: one with its attributes swapped, one with an
    // extra attribute and one with a lowercase element name. Any of them, if accepted, would show
    // up here as a SetTag call.
    EXPECT_EQ(Joined(factory_.Find(u"t")->Calls()),
              "SetId(10001) | SetOwner(Panel#1) | SetFontFamily(Arial) | SetWidth(10) | SetName(t) | Create()");
    // The broken dictionary was skipped and logged; the others loaded.
    EXPECT_TRUE(Logged("Broken.kvl"));
}

// The rectangle 100,50,400,250 is applied first as position 100,50 and size 300 by 200. The root's
// own Left of 10 is then an offset from the rectangle's edge, giving 110. It has no Top, so 50
// stays.
TEST_F(KvlParserTest, RectangleModePlacesTheRootsOwnLeftAndTop) {
    WriteDoc("Page.kvl", "<Button Left=\"10\" Name=\"b\"/>");
    FakeSkinControl* panel = factory_.MakeTarget(FakeKind::Panel);
    MakeController();
    IKvlObject* parent = CKvlCanvasWrapper(panel);
    IxSkinObject* root = controller_->LoadInto(Path("Page.kvl").c_str(), parent, RECT{100, 50, 400, 250});
    // The caller made the wrapper and releases it once LoadInto has returned; the control that was
    // built stays usable afterwards.
    parent->Release();
    FakeSkinControl* button = factory_.Find(u"b");
    ASSERT_EQ(root, static_cast<IxSkinObject*>(button));
    EXPECT_EQ(Joined(button->Calls()),
              "SetId(10001) | SetOwner(Panel#1) | SetFontFamily(Arial) | SetWidth(10) | SetWidth(20) | "
              "SetLeft(100) | SetTop(50) | SetWidth(300) | SetHeight(200) | SetLeft(110) | SetName(b) | Create()");
}

// Each sum leaves the int range and must stop at its limit. Left is 2147483647 + 10, Top is
// -2147483648 - 10, and the height is 2147483647 - (-10). The width, -2147483648 - 10, is
// negative, so it must not reach the control.
TEST_F(KvlParserTest, RectangleOffsetsDoNotOverflow) {
    WriteDoc("Page.kvl", "<Button Left=\"2147483647\" Top=\"-2147483648\" Name=\"b\"/>");
    FakeSkinControl* panel = factory_.MakeTarget(FakeKind::Panel);
    MakeController();
    IKvlObject* parent = CKvlCanvasWrapper(panel);
    // The smallest int is written as -2147483647 - 1 because 2147483648 alone does not fit an int
    // literal, and the minus sign is applied only afterwards.
    controller_->LoadInto(Path("Page.kvl").c_str(), parent, RECT{10, -10, -2147483647 - 1, 2147483647});
    parent->Release();
    const std::string calls = Joined(factory_.Find(u"b")->Calls());
    EXPECT_NE(calls.find("SetLeft(2147483647)"), std::string::npos);
    EXPECT_NE(calls.find("SetTop(-2147483648)"), std::string::npos);
    EXPECT_NE(calls.find("SetHeight(2147483647)"), std::string::npos);
    EXPECT_EQ(calls.find("SetWidth(-"), std::string::npos);  // a negative width is no width
}

// Covers four ways to lose a subtree: a tag in the wrong case, a Window inside a Canvas, an
// unknown tag, and a known tag whose control the factory refuses. Text between elements is
// ignored, and the siblings that follow are still built.
TEST_F(KvlParserTest, TagsAreExactAndUnknownSubtreesAreSkipped) {
    factory_.refuse = {KvlControlKind::Shape};
    LoadIntoPanel(
        "<Canvas>text before<button Name=\"lower\"/><Window><Button Name=\"inWindow\"/></Window>"
        "<Unknown><Button Name=\"inUnknown\"/></Unknown><Shape><Button Name=\"inShape\"/></Shape>"
        "<TextBlock Name=\"t\"/><Panel Name=\"p\"><Image Name=\"i\"/></Panel></Canvas>");
    for (const char16_t* skipped : {u"lower", u"inWindow", u"inUnknown", u"inShape"})
        EXPECT_EQ(factory_.Find(skipped), nullptr);
    EXPECT_EQ(factory_.Find(u"t")->Kind(), FakeKind::Static);
    EXPECT_EQ(factory_.Find(u"p")->Kind(), FakeKind::Panel);
    EXPECT_EQ(factory_.Find(u"i")->owner, factory_.Find(u"p"));
    EXPECT_TRUE(Logged("no control could be made for <Shape>"));
    // Skipped elements use up no ids, not even the refused Shape: t has 10001, p has 10002 and i
    // has 10003.
    EXPECT_EQ(factory_.Find(u"i")->Calls()[0], "SetId(10003)");
}

TEST_F(KvlParserTest, TheTagTableHoldsEveryTagOnceInItsOrder) {
    std::vector<std::u16string_view> tags;
    for (const KvlTagRow& row : KvlTagTable()) {
        tags.push_back(row.tag);
        EXPECT_NE(row.make, nullptr) << base::Utf16ToUtf8(std::u16string(row.tag));  // the toolkit has every control
    }
    // A tag added to the table or removed from it must be matched here.
    EXPECT_EQ(tags.size(), 18u);
    EXPECT_EQ(tags.front(), u"Button");
    // Window has no row, which is why a Window nested in a Canvas is skipped with its children.
    EXPECT_EQ(FindKvlTag(u"Window"), nullptr);
    EXPECT_EQ(FindKvlTag(u"Panel")->make, FindKvlTag(u"Canvas")->make);
    EXPECT_EQ(FindKvlTag(u"TextBlock")->make, FindKvlTag(u"Image")->make);
}

// The counter is shared state, so it is reset first to start from a known value and again at the
// end to leave later tests their expected 10001. After the wrap, ids below 30001 do not come back.
TEST(KvlControlIds, CountFrom10001To60001ThenWrapTo30001) {
    ResetKvlControlIdsForTest();
    EXPECT_EQ(NextKvlControlId(), 10001);
    // These 49999 calls hand out 10002 to 60000, so the next one reaches the upper end, 60001,
    // which is still a valid id.
    for (int i = 2; i < 50001; ++i) NextKvlControlId();
    EXPECT_EQ(NextKvlControlId(), 60001);
    EXPECT_EQ(NextKvlControlId(), 30001);
    // The second round starts at 30001, and these 29999 calls take 30002 to 60000.
    for (int i = 30002; i < 60001; ++i) NextKvlControlId();
    EXPECT_EQ(NextKvlControlId(), 60001);
    EXPECT_EQ(NextKvlControlId(), 30001);
    ResetKvlControlIdsForTest();
}

TEST_F(KvlParserTest, WithoutTheDesignDictionaryNothingLoads) {
    // The file has to go before MakeController runs. The controller is still made, but without a
    // parser, and both ways of loading then refuse without touching the panel.
    std::filesystem::remove(Host("DesignDictResource.kvl"));
    WriteDoc("Doc.kvl", "<Canvas><Button/></Canvas>");
    FakeSkinControl* panel = factory_.MakeTarget(FakeKind::Panel);
    MakeController();
    EXPECT_FALSE(controller_->HasParser());
    EXPECT_FALSE(controller_->LoadWindow(Path("Doc.kvl").c_str(), panel, nullptr));
    IKvlObject* parent = CKvlCanvasWrapper(panel);
    EXPECT_EQ(controller_->LoadInto(Path("Doc.kvl").c_str(), parent, RECT{0, 0, 1, 1}), nullptr);
    parent->Release();
    EXPECT_TRUE(panel->Calls().empty());
}

// The unclosed Button comes after a root named Page, which would get a handler. Nothing may reach
// the dialog even so: the error has to be found before the root's first attribute is applied.
TEST_F(KvlParserTest, AMalformedDocumentBuildsNothing) {
    WriteDoc("Doc.kvl", "<Canvas Name=\"Page\"><Button Name=\"b\"></Canvas>");
    FakeSkinControl* dialog = factory_.MakeTarget(FakeKind::Dialog);
    MakeController();
    EXPECT_FALSE(controller_->LoadWindow(Path("Doc.kvl").c_str(), dialog, nullptr));
    EXPECT_TRUE(dialog->Calls().empty());
    EXPECT_EQ(dialog->attachedHandler, nullptr);
    EXPECT_TRUE(Logged("Markup reader: "));
    EXPECT_TRUE(Logged("at offset"));
}

TEST_F(KvlParserTest, LoadWindowChoosesTheWrapperByTheTargetsType) {
    WriteDoc("Doc.kvl", "<Canvas Name=\"Main\" Width=\"300\" Height=\"200\" CornerRadius=\"8\" Left=\"3\"/>");
    FakeSkinControl* dialog = factory_.MakeTarget(FakeKind::Dialog);
    MakeController();
    // The surface size is kept between calls, so setting one side repeats the other: 10,0 from the
    // implicit Width, then 300,0, then 300,200. FontFamily and Left leave no trace in the list.
    EXPECT_TRUE(controller_->LoadWindow(Path("Doc.kvl").c_str(), dialog, nullptr));
    // A window wrapper: the implicit style's Width and its own, no common
    // attribute, and the dialog's own creation step at the end because it
    // has a handler.
    EXPECT_EQ(Joined(dialog->Calls()),
              "fields.SetSurfaceSize(10,0) | fields.AttachHandler(Main) | SetName(Main) | fields.SetSurfaceSize(300,0) | "
              "fields.SetSurfaceSize(300,200) | fields.SetCornerRadius(8) | Create()");
    // Unlike a panel with a handler, a dialog gets no RefreshPage from the load.
    EXPECT_EQ(LinesOf(factory_.log, "Main.RefreshPage").size(), 0u);
}

// Loads the same document twice into one dialog. The handler pointer must stay the same and only
// one Attach may be logged, so the second load does not replace what is already attached.
TEST_F(KvlParserTest, ASecondLoadKeepsTheFirstHandler) {
    WriteDoc("Doc.kvl", "<Canvas Name=\"Main\"/>");
    FakeSkinControl* dialog = factory_.MakeTarget(FakeKind::Dialog);
    MakeController();
    EXPECT_TRUE(controller_->LoadWindow(Path("Doc.kvl").c_str(), dialog, nullptr));
    IHandler* first = dialog->attachedHandler;
    EXPECT_TRUE(controller_->LoadWindow(Path("Doc.kvl").c_str(), dialog, nullptr));
    EXPECT_EQ(dialog->attachedHandler, first);
    EXPECT_EQ(LinesOf(factory_.log, "Main.Release").size(), 1u);
    EXPECT_EQ(LinesOf(factory_.log, "Main.Attach").size(), 1u);
}

// In this mode false does not mean failure, since the button has been built. A caller that needs
// to know the result can use LoadInto, which returns the root control.
TEST_F(KvlParserTest, LoadWindowWithARectangleBuildsInsideAndAnswersFalse) {
    WriteDoc("Doc.kvl", "<Button Name=\"b\"/>");
    FakeSkinControl* panel = factory_.MakeTarget(FakeKind::Panel);
    MakeController();
    const RECT area{1, 2, 3, 4};
    EXPECT_FALSE(controller_->LoadWindow(Path("Doc.kvl").c_str(), panel, &area));
    EXPECT_EQ(factory_.Find(u"b")->owner, panel);
}

}  // namespace
}  // namespace markup_test

namespace markup_test {
namespace {

// Has its own fixture so that the shared dictionaries are not written; the test lays out its own
// design file.
class KvlDictionaryPathTest : public KvlFakeTest {};

// A drive path is taken as it stands; other names are appended to the skin
// folder; a listed file's own merged list is not followed.
TEST_F(KvlDictionaryPathTest, DrivePathsStandAndMergingIsOneLevelDeep) {
    // The folder C under the test's base directory serves as drive C:, so C:\other\Abs.kvl is
    // found here.
    std::filesystem::create_directories(base_ / "C" / "other");
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // controller reads it.
    std::ofstream(base_ / "C" / "other" / "Abs.kvl") << "<ImageDictionary><Setter Property=\"Width\" Value=\"7\"/></ImageDictionary>";
    WriteDoc("Nested.kvl",
             "<ResourceDictionary.MergedDictionaries><R Source=\"Inner.kvl\"/></ResourceDictionary.MergedDictionaries>");
    WriteDoc("Inner.kvl", "<ImageDictionary><Setter Property=\"Height\" Value=\"9\"/></ImageDictionary>");
    // The middle entry has no Source and must be passed over without stopping the list. Inner.kvl
    // is reachable only through Nested.kvl, so its Height would appear below as SetHeight(9) if
    // nested lists were followed.
    WriteDoc("DesignDictResource.kvl",
             "<ResourceDictionary.MergedDictionaries><R Source=\"C:\\other\\Abs.kvl\"/><R/><R Source=\"Nested.kvl\"/>"
             "</ResourceDictionary.MergedDictionaries>");
    WriteDoc("Doc.kvl", "<Canvas><Image Name=\"i\"/></Canvas>");
    FakeSkinControl* panel = factory_.MakeTarget(FakeKind::Panel);
    ASSERT_TRUE(MakeController()->LoadWindow(Path("Doc.kvl").c_str(), panel, nullptr));
    EXPECT_EQ(Joined(factory_.Find(u"i")->Calls()),
              "SetId(10001) | SetOwner(Panel#1) | SetWidth(7) | SetName(i) | Create()");
}

}  // namespace
}  // namespace markup_test
