// Embeds over the recording fake: the two areas the application fills, a
// named document, hidden roots, names that are not plain, and documents
// that embed themselves or each other.
#include <gtest/gtest.h>

#include "panel/markup/kvl_embed.h"
#include "tests/panel/markup/kvl_test_support.h"

namespace markup_test {
namespace {

using markup_fake::FakeKind;
using markup_fake::FakeSkinControl;

// Each test writes the child documents it needs and then calls Load, which writes the outer
// document, makes a new panel target and builds it through the controller. Embeds are resolved
// during that one call, so every child has to be on disk before it. The outcome is then read from
// what the fake recorded: the calls on each control, the host's log lines and the logged messages.
// A refused embed is logged, while the load around it still succeeds.
class KvlEmbedTest : public KvlFakeTest {
protected:
    // The controller loads nothing without a design dictionary, so one is written even here. With
    // no styles in it, the expected call lists hold only what the embed and the child document
    // set.
    KvlEmbedTest() { WriteDesign({}); }
    bool Load(const std::string& document) {
        WriteDoc("Doc.kvl", document);
        panel_ = factory_.MakeTarget(FakeKind::Panel);
        return MakeController()->LoadWindow(Path("Doc.kvl").c_str(), panel_, nullptr);
    }
    FakeSkinControl* panel_ = nullptr;
};

TEST_F(KvlEmbedTest, TheApplicationFillsItsTwoAreas) {
    ASSERT_TRUE(Load(
        "<Canvas><Embed Name=\"FrameContent\" Left=\"1\" Top=\"2\" Width=\"30\" Height=\"40\"/>"
        "<Embed Name=\"PanelProfileListContent\" Left=\"5\" Width=\"10\"/></Canvas>"));
    // The host receives edges, not sizes: Left 1 plus Width 30 gives right 31, and Top 2 plus
    // Height 40 gives bottom 42. Missing attributes count as 0, hence (5,0,15,0).
    EXPECT_EQ(LinesOf(factory_.log, "host."),
              (std::vector<std::string>{"LoadStartPage(1,2,31,42)", "LoadProfileList(5,0,15,0)"}));
    EXPECT_FALSE(Logged("FrameContent.kvl"));
}

TEST_F(KvlEmbedTest, ANamedEmbedBuildsItsDocumentInItsArea) {
    WriteDoc("Child.kvl", "<Image Name=\"c\" Width=\"7\"/>");
    ASSERT_TRUE(Load("<Canvas><Embed Name=\"Child\" Left=\"10\" Top=\"20\" Visibility=\"Hidden\"/>"
                     "<Embed Name=\"Child\" Left=\"1\" Top=\"2\" Width=\"3\" Height=\"4\"/></Canvas>"));
    std::vector<FakeSkinControl*> built;
    for (const auto& control : factory_.Controls())
        if (control->name == u"c") built.push_back(control.get());
    ASSERT_EQ(built.size(), 2u);
    // An embed without a size builds at an empty area; the root's own Width
    // gives it its size. The embeds took ids 10001 and 10003.
    EXPECT_EQ(Joined(built[0]->Calls()),
              "SetId(10002) | SetOwner(Panel#1) | SetLeft(10) | SetTop(20) | SetWidth(0) | SetHeight(0) | "
              "SetName(c) | SetWidth(7) | Create() | fields.SetVisible(0,1)");
    // The second embed has no Visibility, yet the visible state is still set on its root, again as
    // the last call.
    EXPECT_EQ(built[1]->Calls().back(), "fields.SetVisible(1,1)");
    EXPECT_EQ(built[1]->Calls()[0], "SetId(10004)");
}

TEST_F(KvlEmbedTest, AnUnreadableEmbedLeavesTheAreaEmpty) {
    ASSERT_TRUE(Load("<Canvas><Embed Name=\"Nowhere\"/><Image Name=\"after\"/></Canvas>"));
    EXPECT_NE(factory_.Find(u"after"), nullptr);
    EXPECT_TRUE(Logged("Nowhere.kvl"));
}

TEST_F(KvlEmbedTest, ADocumentIsNeverEmbeddedInItself) {
    WriteDoc("A.kvl", "<Canvas Name=\"a\"><Embed Name=\"B\"/></Canvas>");
    WriteDoc("B.kvl", "<Canvas Name=\"b\"><Embed Name=\"A\"/><Embed Name=\"B\"/></Canvas>");
    ASSERT_TRUE(Load("<Canvas><Embed Name=\"A\"/></Canvas>"));
    size_t built = 0;
    // The comparison adds 1 for a control named a or b and 0 otherwise. Doc builds A, A builds B,
    // and B's two embeds are refused because A and B are both still in progress, which leaves one
    // control of each name.
    for (const auto& control : factory_.Controls()) built += control->name == u"a" || control->name == u"b";
    EXPECT_EQ(built, 2u);
    EXPECT_TRUE(Logged("A.kvl is already being built"));
    EXPECT_TRUE(Logged("B.kvl is already being built"));
}

TEST_F(KvlEmbedTest, EmbedsNestAtMostEightDocumentsDeep) {
    // D0 embeds D1 and so on up to D11. Doc.kvl is the first level and D0 the second, so D6 is the
    // eighth and D7 is refused; the later files are never reached.
    for (int i = 0; i < 12; ++i) {
        const std::string number = std::to_string(i), next = std::to_string(i + 1);
        std::string file = "D", document = "<Canvas Name=\"d";
        file.append(number).append(".kvl");
        document.append(number).append("\"><Embed Name=\"D").append(next).append("\"/></Canvas>");
        WriteDoc(file, document);
    }
    ASSERT_TRUE(Load("<Canvas><Embed Name=\"D0\"/></Canvas>"));
    // The outer document and seven embedded ones.
    EXPECT_NE(factory_.Find(u"d6"), nullptr);
    EXPECT_EQ(factory_.Find(u"d7"), nullptr);
    EXPECT_TRUE(Logged("D7.kvl nests too deep"));
}

TEST_F(KvlEmbedTest, OnlyPlainNamesBecomeDocuments) {
    // Device names are refused in either case and with an extension, but COM10 passes. Single dots
    // are allowed, two in a row are not.
    const std::pair<const char16_t*, bool> kNames[] = {
        {u"Child", true},         {u"Page_2.v1", true}, {u"", false},        {u"..", false},
        {u"a..b", false},         {u"sub\\Child", false}, {u"sub/Child", false}, {u"C:Child", false},
        {u"CON", false},          {u"con.x", false},    {u"LPT1", false},    {u"COM10", true},
        {u"Ch ild", false},       {u"\u00e9", false},
    };
    for (const auto& [name, plain] : kNames) EXPECT_EQ(IsPlainDocumentName(name), plain) << base::Utf16ToUtf8(name);
    EXPECT_FALSE(IsPlainDocumentName(std::u16string(65, u'a')));
    EXPECT_TRUE(IsPlainDocumentName(std::u16string(64, u'a')));
    ASSERT_TRUE(Load("<Canvas><Embed Name=\"..\\Doc\"/></Canvas>"));
    EXPECT_TRUE(Logged("embed name \"..\\Doc\" refused"));
}

TEST_F(KvlEmbedTest, EmbedAttributesAreItsOwn) {
    IKvlObject* embed = CKvlEmbed::CreateInstance(context_);
    EXPECT_FALSE(embed->SetAttribute(u"Name", u""));
    EXPECT_TRUE(embed->SetAttribute(u"Name", u"x"));
    EXPECT_FALSE(embed->SetAttribute(u"Text", u"x"));
    EXPECT_EQ(embed->GetTypeName(), u"Embed");
    // An embed takes an id but has no control of its own to hand out.
    EXPECT_EQ(embed->GetControl(), nullptr);
    embed->Release();
}

}  // namespace
}  // namespace markup_test
