#include "panel/markup/profile_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "markup_test_support.h"
#include "panel/markup/profile_control.h"
#include "panel/markup/profile_object.h"
#include "platform/base/text_conversion.h"
#include "platform/kernel/debug_print.h"
#include "platform/ui/file_api.h"

namespace {

std::string Utf8(const std::u16string& text) { return base::Utf16ToUtf8(text); }

// A node that writes every builder call into a shared log and counts itself
// alive, so the tests see the order of calls and that nothing leaks.
class RecordingObject : public CProfileObject {
public:
    RecordingObject(std::vector<std::string>& log, int& live) : log_(log), live_(live) { ++live_; }

    int Init(LPCWSTR name, IXmlObject* parent) override {
        log_.push_back("Init " + Utf8(name) + (parent != nullptr ? " under " + Utf8(parent->GetName()) : ""));
        return CProfileObject::Init(name, parent);
    }
    int SetText(LPCWSTR text) override {
        log_.push_back("SetText " + Utf8(GetName()) + " '" + Utf8(text) + "'");
        return CProfileObject::SetText(text);
    }
    int SetAttribute(LPCWSTR name, LPCWSTR value) override {
        log_.push_back("SetAttribute " + Utf8(GetName()) + " " + Utf8(name) + "=" + Utf8(value));
        return CProfileObject::SetAttribute(name, value);
    }
    int AddChild(IXmlObject* child) override {
        log_.push_back("AddChild " + Utf8(GetName()) + " <- " + Utf8(child->GetName()));
        return CProfileObject::AddChild(child);
    }
    int EndElement() override {
        log_.push_back("EndElement " + Utf8(GetName()));
        return CProfileObject::EndElement();
    }

protected:
    ~RecordingObject() override { --live_; }

private:
    std::vector<std::string>& log_;
    int& live_;
};

class RecordingListener : public IProfileParserListener, public IProfileControllerListener {
public:
    virtual ~RecordingListener() = default;
    IXmlObject* CreateNode(LPCWSTR name) override {
        log.push_back("CreateNode " + Utf8(name));
        if (nodesLeft == 0) return nullptr;
        if (nodesLeft > 0) --nodesLeft;
        return new RecordingObject(log, live);
    }
    void OnDocumentLoaded(IXmlObject* loaded) override {
        log.push_back("OnDocumentLoaded " + Utf8(loaded->GetName()));
        root = loaded;
    }
    void OnParseError(LPCWSTR message) override { errors.push_back(message); }

    std::vector<std::string> log;
    std::vector<std::u16string> errors;
    IXmlObject* root = nullptr;
    int live = 0;
    int nodesLeft = -1;  // how many nodes to give before refusing; -1 no limit
};

class ProfileParserTest : public markup_test::MachineWithDriveC {
protected:
    ProfileParserTest() : parser_(CProfileParser::CreateInstance(&listener_)) {}
    ~ProfileParserTest() override {
        if (listener_.root != nullptr) listener_.root->Release();
        EXPECT_EQ(listener_.live, 0);
        parser_->Release();
    }

    // Builds nodes with the listener's class, linked as a builder would.
    IXmlObject* Node(LPCWSTR name, IXmlObject* parent, LPCWSTR text = nullptr) {
        IXmlObject* node = new RecordingObject(scratch_, listener_.live);
        node->Init(name, parent);
        if (text != nullptr) node->SetText(text);
        if (parent != nullptr) parent->AddChild(node);
        return node;
    }

    RecordingListener listener_;
    IProfileParser* parser_;
    std::vector<std::string> scratch_;
};

TEST_F(ProfileParserTest, LoadCallsTheBuilderInOrder) {
    WriteDoc("p.xml", "<?xml version=\"1.0\"?>\n<r v=\"1\">\n\t<a x=\"2\" y=\"3\">t</a>\n\t<b><c/></b>\n</r>\n");
    ASSERT_EQ(parser_->Load(u"C:\\docs\\p.xml"), 1);
    const std::vector<std::string> expected = {
        "CreateNode r",        "Init r",           "SetAttribute r v=1", "CreateNode a",
        "Init a under r",      "SetText a 't'",    "SetAttribute a x=2", "SetAttribute a y=3",
        "AddChild r <- a",     "EndElement a",     "CreateNode b",       "Init b under r",
        "AddChild r <- b",     "CreateNode c",     "Init c under b",     "AddChild b <- c",
        "EndElement c",        "EndElement b",     "OnDocumentLoaded r",
    };
    EXPECT_EQ(listener_.log, expected);
    EXPECT_TRUE(listener_.errors.empty());
}

TEST_F(ProfileParserTest, BlankTextIsTabLineFeedAndCarriageReturnOnly) {
    struct Row {
        const char* name;
        std::string text;
        bool stored;
    };
    const Row rows[] = {
        {"empty", "", false},
        {"line feed and tab", "\n\t", false},
        {"carriage return, line feed", "\r\n", false},
        {"two spaces", "  ", true},
        {"indentation with spaces", "\n  ", true},
        {"a no-break space", "\xC2\xA0", true},
        {"a word", "\tx\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteDoc("t.xml", "<r><c>" + row.text + "</c></r>");
        ASSERT_EQ(parser_->Load(u"C:\\docs\\t.xml"), 1);
        IXmlObject* child = listener_.root->GetChild(0);
        EXPECT_EQ(child->GetText(), row.stored ? base::Utf8ToUtf16(row.text) : u"");
        listener_.root->Release();
        listener_.root = nullptr;
    }
}

TEST_F(ProfileParserTest, EachFailureGivesItsMessageAndLeavesNothing) {
    WriteDoc("broken.xml", "<r><a>cut");
    WriteDoc("comments.xml", "<?xml version=\"1.0\"?><!-- nothing else -->");
    WriteDoc("deep.xml", "<r a=\"1\"><b><c/><d/></b><e/></r>");
    struct Row {
        const char* name;
        LPCWSTR path;
        int nodesGiven;
        std::u16string message;
    };
    const Row rows[] = {
        {"the reader refuses", u"C:\\docs\\broken.xml", -1, u"Fail to load profile file( C:\\docs\\broken.xml )"},
        {"missing file", u"C:\\docs\\none.xml", -1, u"Fail to load profile file( C:\\docs\\none.xml )"},
        {"no element", u"C:\\docs\\comments.xml", -1, u"Profile file root node is invalid"},
        {"no root node", u"C:\\docs\\deep.xml", 0, u"Fail to parse profile file( C:\\docs\\deep.xml )"},
        {"no node for a grandchild", u"C:\\docs\\deep.xml", 3, u"Fail to parse profile file( C:\\docs\\deep.xml )"},
        {"no node for the last child", u"C:\\docs\\deep.xml", 4, u"Fail to parse profile file( C:\\docs\\deep.xml )"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        listener_.errors.clear();
        listener_.nodesLeft = row.nodesGiven;
        EXPECT_EQ(parser_->Load(row.path), 0);
        ASSERT_EQ(listener_.errors.size(), 1u);
        EXPECT_EQ(listener_.errors[0], row.message);
        EXPECT_EQ(listener_.root, nullptr);
        EXPECT_EQ(listener_.live, 0);  // the nodes built so far are released
    }
    // The reader's own reason goes to the log.
    EXPECT_TRUE(machine_.Get<kernel::DebugOutput>().Contains("Expected end-tag start at offset 9"));
}

struct SaveCase {
    const char* name;
    std::string expected;
};

TEST_F(ProfileParserTest, SaveWritesExactBytes) {
    IXmlObject* lessThan = Node(u"r", nullptr);
    Node(u"c", lessThan, u"a<b");
    IXmlObject* emptyChild = Node(u"r", nullptr);
    Node(u"c", emptyChild)->SetAttribute(u"k", u"v");
    IXmlObject* emptyRoot = Node(u"r", nullptr);
    emptyRoot->SetAttribute(u"v", u"\"q\" & 'a' <>");
    IXmlObject* textRoot = Node(u"r", nullptr, u"t\u00E9\n");
    IXmlObject* nested = Node(u"r", nullptr, u"parent text is not written");
    IXmlObject* middle = Node(u"m", nested, u"nor this");
    Node(u"leaf", middle, u"x");
    Node(u"e", nested);
    const std::pair<IXmlObject*, std::string> cases[] = {
        {lessThan, "<r>\n  <c>a&lt;b</c>\n</r>\n"},
        {emptyChild, "<r>\n  <c k=\"v\" />\n</r>\n"},
        {emptyRoot, "<r v=\"&quot;q&quot; &amp; &apos;a&apos; &lt;&gt;\" >\n</r>\n"},
        {textRoot, "<r>t\xC3\xA9\n</r>\n"},
        {nested, "<r>\n  <m>\n    <leaf>x</leaf>\n  </m>\n  <e />\n</r>\n"},
    };
    for (const auto& [root, expected] : cases) {
        SCOPED_TRACE(expected);
        ASSERT_EQ(parser_->Save(u"C:\\docs\\out.xml", root), 1);
        EXPECT_EQ(ReadDoc("out.xml"), expected);
        EXPECT_EQ(FilesInDocs(), 1u);  // no temporary file stays
        root->Release();
    }
}

TEST_F(ProfileParserTest, FailedSaveKeepsTheOldFile) {
    const std::string old = "<old>\n  <kept a=\"1\" />\n</old>\n";
    IXmlObject* root = Node(u"new", nullptr, u"text");
    struct Row {
        const char* name;
        void (*arm)(ui::FileFaults&);
    };
    const Row rows[] = {
        {"write fails", [](ui::FileFaults& f) { f.FailWrites({.skip = 0, .count = 1, .status = STATUS_IO_DEVICE_ERROR}); }},
        {"rename fails", [](ui::FileFaults& f) { f.FailMoves({.skip = 0, .count = 1, .status = STATUS_ACCESS_DENIED}); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WriteDoc("keep.xml", old);
        row.arm(machine_.Get<ui::FileFaults>());
        EXPECT_EQ(parser_->Save(u"C:\\docs\\keep.xml", root), 0);
        EXPECT_EQ(ReadDoc("keep.xml"), old);
        EXPECT_EQ(FilesInDocs(), 1u);
        machine_.Get<ui::FileFaults>().Clear();
    }
    EXPECT_EQ(parser_->Save(u"C:\\docs\\keep.xml", nullptr), 0);
    EXPECT_EQ(parser_->Save(u"C:\\nowhere\\keep.xml", root), 0);
    EXPECT_EQ(ReadDoc("keep.xml"), old);
    EXPECT_EQ(parser_->Save(u"C:\\docs\\keep.xml", root), 1);
    EXPECT_EQ(ReadDoc("keep.xml"), "<new>text</new>\n");
    root->Release();
}

TEST_F(ProfileParserTest, DocumentRoundTripsByteForByte) {
    const std::string document =
        "<Profile Name=\"Night &amp; Day\" Version=\"2\">\n"
        "  <Endpoint Type=\"Speaker\" Quote=\"&quot;x&apos;\">\n"
        "    <Property Name=\"EQ_Slider1\" Value=\"-3.5\">a &lt;b&gt; \xE2\x82\xAC</Property>\n"
        "    <Empty Flag=\"1\" />\n"
        "  </Endpoint>\n"
        "  <Note>  two spaces kept  </Note>\n"
        "</Profile>\n";
    WriteDoc("in.xml", document);
    ASSERT_EQ(parser_->Load(u"C:\\docs\\in.xml"), 1);
    ASSERT_EQ(parser_->Save(u"C:\\docs\\out.xml", listener_.root), 1);
    EXPECT_EQ(ReadDoc("out.xml"), document);
}

// The controller over the parser.
class ProfileControlTest : public markup_test::MachineWithDriveC {
protected:
    ~ProfileControlTest() override {
        if (CProfileControl* control = CProfileControl::GetInstance()) control->Release();
    }
};

TEST_F(ProfileControlTest, LoadsToTheListenerSetLast) {
    WriteDoc("p.xml", "<r a=\"1\"><c>x</c></r>");
    CProfileControl* control = CProfileControl::GetInstance();
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(CProfileControl::GetInstance(), control);
    RecordingListener first, second;
    control->SetListener(&first);
    control->SetListener(&second);
    ASSERT_EQ(control->Load(u"C:\\docs\\p.xml"), 1);
    EXPECT_TRUE(first.log.empty());
    ASSERT_NE(second.root, nullptr);
    EXPECT_EQ(second.root->GetChild(0)->GetText(), u"x");
    second.root->Release();
    EXPECT_EQ(control->Load(u"C:\\docs\\none.xml"), 0);
    ASSERT_EQ(second.errors.size(), 1u);
    EXPECT_EQ(second.errors[0], u"Fail to load profile file( C:\\docs\\none.xml )");
}

TEST_F(ProfileControlTest, TreeWithoutListenerIsReleasedAndReleaseStartsAfresh) {
    WriteDoc("p.xml", "<r><c>x</c><d/></r>");
    CProfileControl* control = CProfileControl::GetInstance();
    // Nobody takes the tree: the controller frees it (the leak checker of the
    // sanitizer build sees any node left).
    EXPECT_EQ(control->Load(u"C:\\docs\\p.xml"), 1);
    RecordingListener listener;
    control->SetListener(&listener);
    control->Release();
    CProfileControl* fresh = CProfileControl::GetInstance();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Load(u"C:\\docs\\p.xml"), 1);  // no listener any more
    EXPECT_EQ(listener.root, nullptr);
}

TEST_F(ProfileControlTest, TreesBuiltForSaveUseProfileObjects) {
    CProfileControl* control = CProfileControl::GetInstance();
    IXmlObject* root = control->CreateNode(u"ignored");
    root->Init(u"Store", nullptr);
    IXmlObject* child = control->CreateNode(nullptr);
    child->Init(u"Speaker", root);
    child->SetAttribute(u"__Balance", u"1");
    root->AddChild(child);
    EXPECT_NE(dynamic_cast<CProfileObject*>(root), nullptr);
    ASSERT_EQ(control->Save(u"C:\\docs\\Profile.xml", root), 1);
    EXPECT_EQ(ReadDoc("Profile.xml"), "<Store>\n  <Speaker __Balance=\"1\" />\n</Store>\n");
    root->Release();
}

}  // namespace
