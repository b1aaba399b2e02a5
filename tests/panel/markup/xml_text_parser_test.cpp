#include "panel/markup/xml_text_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "markup_test_support.h"
#include "platform/base/text_conversion.h"

namespace {

std::string Utf8(LPCWSTR text) { return base::Utf16ToUtf8(text); }

// name[attr=value;...]'text'{children}, siblings apart by a blank.
std::string DumpElement(const CXmlTextParser& reader, UINT32 record) {
    const XmlNodeRecord& node = reader.Nodes()[record];
    std::string out = Utf8(reader.StringAt(node.nameOffset));
    XmlAttributeList attributes;
    attributes.element = record;
    reader.SplitAttributes(attributes);
    EXPECT_EQ(attributes.reader, &reader);
    for (UINT32 i = 0; i < attributes.count; ++i) {
        out += i == 0 ? "[" : ";";
        out += Utf8(reader.StringAt(attributes.pairs[i].nameOffset));
        out += '=';
        out += Utf8(reader.StringAt(attributes.pairs[i].valueOffset));
    }
    if (attributes.count > 0) out += "]";
    out += '\'';
    out += Utf8(reader.StringAt(node.textOffset));
    out += '\'';
    for (UINT32 child = node.firstChild; child != 0; child = reader.Nodes()[child].nextSibling) {
        EXPECT_EQ(reader.Nodes()[child].parent, record);
        out += child == node.firstChild ? "{" : " ";
        out += DumpElement(reader, child);
    }
    if (node.firstChild != 0) out += "}";
    return out;
}

std::string Dump(const CXmlTextParser& reader) {
    std::string out;
    for (UINT32 record = reader.Count() >= 2 ? 1 : 0; record != 0; record = reader.Nodes()[record].nextSibling) {
        if (!out.empty()) out += " ";
        out += DumpElement(reader, record);
    }
    return out;
}

struct ReaderCase {
    const char* name;
    std::string input;
    std::string dump;  // on success
    std::u16string message;
    UINT32 offset;
};

const std::u16string kNone;
const ReaderCase kReaderCases[] = {
    {"empty element", "<a/>", "a''", kNone, 0},
    {"empty element, blank before />", "<a />", "a''", kNone, 0},
    {"start and end tag, empty text", "<a></a>", "a''", kNone, 0},
    {"byte-order mark only", "\xEF\xBB\xBF", "", kNone, 0},
    {"whitespace, comment, declaration only", " \r\n<!-- note -->\t<?xml version=\"1.0\"?>\n", "", kNone, 0},
    {"unterminated processing instruction skips the rest", "<?pi <a/>", "", kNone, 0},
    {"doctype without hyphen-bracket skips the rest", "<!DOCTYPE r><r/>", "", kNone, 0},
    {"blank after the end tag's name", "<a>t</a >", "a't'", kNone, 0},
    {"blank after <", "< a>t</a>", "a't'", kNone, 0},
    {"numeric and unknown references stay literal", "<a>&#65;&nbsp;&amp;lt;&AMP;&amp</a>",
     "a'&#65;&nbsp;&lt;&AMP;&amp'", kNone, 0},
    {"five entities in a value", "<a b=\"x&quot;y&apos;z&gt;&lt;&amp;\">t</a>", "a[b=x\"y'z><&]'t'", kNone, 0},
    {"decoded value, then more attributes, one unnamed", "<a x=\"&lt;\" y=\"2\" =\"3\"/>", "a[x=<;y=2;=3]''",
     kNone, 0},
    {"attributes without a blank between", "<a x=\"1\"y=\"2\"/>", "a[x=1;y=2]''", kNone, 0},
    {"the reader keeps repeated attributes", "<a x=\"1\" x=\"2\"/>", "a[x=1;x=2]''", kNone, 0},
    {"second top-level element is a sibling", "<a/><b/>", "a'' b''", kNone, 0},
    {"end tag at the top level ends reading", "</x><a/>", "", kNone, 0},
    {"end tag after the first element ends reading", "<a></a></b>", "a''", kNone, 0},
    {"letters of any script, _ : . in names", "<\xC3\xA9.x:y_1/>", "\xC3\xA9.x:y_1''", kNone, 0},
    {"slash then blank opens the element", "<a/ >t</a>", "a't'", kNone, 0},
    {"whitespace kept in text, skipped between children",
     "<a>\n  <b>x</b>\n  <c  k=\"v\" />\n</a>", "a'\n  '{b'x' c[k=v]''}", kNone, 0},
    {"line ends and tabs unchanged", "<r>a\r\n\tb</r>", "r'a\r\n\tb'", kNone, 0},
    {"malformed UTF-8 becomes U+FFFD", "<a>\xFF\xC3</a>", "a'\xEF\xBF\xBD\xEF\xBF\xBD'", kNone, 0},

    {"single-quoted value", "<a x='1'>", "", u"Expected attribute value", 5},
    {"attribute without =", "<a x>", "", u"Error while parsing attributes", 4},
    {"hyphen is no name character", "<a-b/>", "", u"Error while parsing attributes", 4},
    {"stray character among attributes", "<a x=\"1\" ? >", "", u"Error while parsing attributes", 9},
    {"other end tag", "<a>t</b>", "", u"Unmatched closing tag", 6},
    {"longer end tag", "<a>t</ab>", "", u"Unmatched closing tag", 7},
    {"text after a child", "<r><b/>tail</r>", "", u"Expected start tag", 7},
    {"text after a comment in content", "<a>x<!--c-->y</a>", "", u"Expected start tag", 12},
    {"comment ends at the first ->", "<!-- a->b --><r/>", "", u"Expected start tag", 8},
    {"text at the top level", "text", "", u"Expected start tag", 0},
    {"text after the top-level element", "<a>1</a>junk", "", u"Expected start tag", 8},
    // A document cut short inside any open element is refused.
    {"cut in a child's text", "<r><a>text", "", u"Expected end-tag start", 10},
    {"cut in the top-level element's text", "<r>text", "", u"Expected end-tag start", 7},
    {"cut between children", "<r><a/>", "", u"Expected start tag", 7},
    {"cut in a name", "<r", "", u"Error parsing element name", 2},
    // An element needs a name: without one the unit after it would be taken
    // as the name's end, and no writer could give the element back.
    {"nameless element", "<\"=\"\"/>", "", u"Error parsing element name", 1},
    {"nameless element, blank after <", "< =\"\">t</>", "", u"Error parsing element name", 2},
    {"nameless element closed at once", "<>", "", u"Error parsing element name", 1},
    {"nameless child", "<r><>t</></r>", "", u"Error parsing element name", 4},
    {"cut in an attribute", "<r a", "", u"Error while parsing attributes", 4},
    {"cut after =", "<r a=", "", u"Expected attribute value", 5},
    {"cut in a value", "<r a=\"1", "", u"Error while parsing attribute string", 7},
    {"cut after a value", "<r a=\"1\"", "", u"Expected start-tag closing", 8},
    {"cut in an end tag", "<r>t</r", "", u"Unmatched closing tag", 7},
};

TEST(XmlTextParserTest, EdgeCaseTable) {
    for (const ReaderCase& row : kReaderCases) {
        SCOPED_TRACE(row.name);
        CXmlTextParser reader;
        const bool parsed = reader.ParseUtf8(reinterpret_cast<const BYTE*>(row.input.data()), row.input.size());
        EXPECT_EQ(parsed, row.message.empty());
        EXPECT_EQ(std::u16string(reader.ErrorMessage()), row.message);
        if (parsed) {
            EXPECT_EQ(Dump(reader), row.dump);
            EXPECT_GE(reader.Count(), 1u);
        } else {
            EXPECT_EQ(reader.ErrorOffset(), row.offset);
            EXPECT_EQ(reader.Count(), 0u);  // a refusal keeps nothing
            EXPECT_EQ(reader.Text(), nullptr);
        }
    }
}

TEST(XmlTextParserTest, ErrorContextIsTheTextThere) {
    CXmlTextParser reader;
    std::string input = "<a>t</bcd>";
    input.append(80, 'x');
    ASSERT_FALSE(reader.ParseUtf8(reinterpret_cast<const BYTE*>(input.data()), input.size()));
    const std::u16string context = reader.ErrorContext();
    EXPECT_EQ(context.size(), 49u);
    EXPECT_EQ(context.substr(0, 5), u"bcd>x");
    const std::string single = "<a x='1' y='2'/>";
    ASSERT_FALSE(reader.ParseUtf8(reinterpret_cast<const BYTE*>(single.data()), single.size()));
    EXPECT_EQ(std::u16string(reader.ErrorContext()), u"1' y='2'/>");
    // A success clears the last error.
    ASSERT_TRUE(reader.ParseUtf8(reinterpret_cast<const BYTE*>("<a/>"), 4));
    EXPECT_EQ(std::u16string(reader.ErrorMessage()), u"");
}

TEST(XmlTextParserTest, SeventyAttributesReportTheFirst64) {
    std::string input = "<a";
    for (int i = 0; i < 70; ++i) input += " n" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    input += "/>";
    CXmlTextParser reader;
    ASSERT_TRUE(reader.ParseUtf8(reinterpret_cast<const BYTE*>(input.data()), input.size()));
    XmlAttributeList attributes;
    attributes.element = 1;
    reader.SplitAttributes(attributes);
    ASSERT_EQ(attributes.count, 64u);
    EXPECT_EQ(Utf8(reader.StringAt(attributes.pairs[0].nameOffset)), "n0");
    EXPECT_EQ(Utf8(reader.StringAt(attributes.pairs[63].valueOffset)), "v63");
}

std::string Nested(int depth) {
    std::string input;
    for (int i = 0; i < depth; ++i) input += "<e>";
    for (int i = 0; i < depth; ++i) input += "</e>";
    return input;
}

TEST(XmlTextParserTest, NestingIsBoundedAt256) {
    CXmlTextParser reader;
    const std::string deepest = Nested(256);
    ASSERT_TRUE(reader.ParseUtf8(reinterpret_cast<const BYTE*>(deepest.data()), deepest.size()));
    EXPECT_EQ(reader.Count(), 257u);
    const std::string deeper = Nested(300);
    ASSERT_FALSE(reader.ParseUtf8(reinterpret_cast<const BYTE*>(deeper.data()), deeper.size()));
    EXPECT_EQ(std::u16string(reader.ErrorMessage()), u"Elements nested too deeply");
    EXPECT_EQ(reader.ErrorOffset(), 256u * 3 + 1);  // the 257th element's name
    // 4 MiB of open tags stops at the same place, long before the stack.
    std::string tags;
    for (size_t i = 0; i < CXmlTextParser::kMaxFileBytes / 3; ++i) tags += "<a>";
    ASSERT_FALSE(reader.ParseUtf8(reinterpret_cast<const BYTE*>(tags.data()), tags.size()));
    EXPECT_EQ(std::u16string(reader.ErrorMessage()), u"Elements nested too deeply");
}

TEST(XmlTextParserTest, RecordsGrowByHalfPlus500) {
    std::string input = "<r>";
    for (int i = 0; i < 600; ++i) input += "<c/>";
    input += "</r>";
    CXmlTextParser reader;
    ASSERT_TRUE(reader.ParseUtf8(reinterpret_cast<const BYTE*>(input.data()), input.size()));
    EXPECT_EQ(reader.Count(), 602u);
    EXPECT_EQ(reader.Capacity(), 1250u);
    UINT32 children = 0;
    for (UINT32 c = reader.Nodes()[1].firstChild; c != 0; c = reader.Nodes()[c].nextSibling) ++children;
    EXPECT_EQ(children, 600u);
}

class XmlTextParserFileTest : public markup_test::MachineWithDriveC {};

// A document of exactly `bytes` bytes: one element whose text fills it.
std::string DocumentOfSize(size_t bytes) {
    return "<a>" + std::string(bytes - 7, 'x') + "</a>";
}

TEST_F(XmlTextParserFileTest, SizesAndOpeningFailures) {
    struct Row {
        const char* name;
        const char* file;
        std::string bytes;
        bool write;
        std::u16string message;
    };
    const Row rows[] = {
        {"exactly 4 MiB", "full.xml", DocumentOfSize(CXmlTextParser::kMaxFileBytes), true, u""},
        {"one byte more", "over.xml", DocumentOfSize(CXmlTextParser::kMaxFileBytes + 1), true, u"File too large"},
        {"empty", "empty.xml", "", true, u"File is empty"},
        {"missing", "missing.xml", "", false, u"Error opening file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.write) WriteDoc(row.file, row.bytes);
        const std::u16string path = u"C:\\docs\\" + base::Utf8ToUtf16(row.file);
        CXmlTextParser reader;
        EXPECT_EQ(reader.LoadFile(path.c_str()), row.message.empty());
        EXPECT_EQ(std::u16string(reader.ErrorMessage()), row.message);
        EXPECT_EQ(std::u16string(reader.ErrorContext()), u"");
        EXPECT_EQ(reader.Path(), path);
        EXPECT_EQ(reader.Count(), row.message.empty() ? 2u : 0u);
    }
}

TEST_F(XmlTextParserFileTest, FailedReadLeavesNothing) {
    WriteDoc("unreadable.xml", "<a>text</a>");
    ASSERT_EQ(machine_.Get<kernel::FileSystem>().FailReadsOf(u"\\??\\C:\\docs\\unreadable.xml",
                                                              STATUS_IO_DEVICE_ERROR),
              STATUS_SUCCESS);
    CXmlTextParser reader;
    EXPECT_FALSE(reader.LoadFile(u"C:\\docs\\unreadable.xml"));
    EXPECT_EQ(std::u16string(reader.ErrorMessage()), u"Could not read file");
    EXPECT_EQ(reader.Count(), 0u);
    EXPECT_EQ(reader.Text(), nullptr);
}

TEST_F(XmlTextParserFileTest, SecondLoadReplacesTheFirstAndResetForgets) {
    WriteDoc("one.xml", "<one/>");
    WriteDoc("two.xml", "<two><c/></two>");
    CXmlTextParser reader;
    ASSERT_TRUE(reader.LoadFile(u"C:\\docs\\one.xml"));
    ASSERT_TRUE(reader.LoadFile(u"C:\\docs\\two.xml"));
    EXPECT_EQ(Dump(reader), "two''{c''}");
    reader.Reset();
    EXPECT_EQ(reader.Count(), 0u);
    EXPECT_EQ(reader.Text(), nullptr);
    EXPECT_EQ(reader.Path(), u"");
}

}  // namespace
