/*
 * Reads a profile file into a tree of IXmlObject nodes and writes such a tree back as UTF-8 text.
 * Load lets the text reader split the file into records, then BuildNode and BuildChildren turn
 * them into nodes that the listener creates, and the listener receives the root. Save runs the
 * other way: WriteElement fills output_ recursively, and the result goes to the file in one piece.
 * A Load without a listener builds nothing and returns 0.
 */
#include "panel/markup/profile_parser.h"

#include <algorithm>
#include <new>

#include "panel/markup/file_replace.h"
#include "panel/markup/xml_text_parser.h"
#include "platform/base/format.h"
#include "platform/base/text_conversion.h"
#include "platform/ui/debug_api.h"
#include "platform/ui/file_api.h"

namespace {

constexpr WCHAR kFailToLoad[] = u"Fail to load profile file( %s )";
constexpr WCHAR kRootInvalid[] = u"Profile file root node is invalid";
constexpr WCHAR kFailToParse[] = u"Fail to parse profile file( %s )";

// Indentation with spaces is text; only TAB, LF and CR are layout.
bool IsBlank(LPCWSTR text) {
    // An empty string never enters the loop and counts as blank.
    for (; *text != 0; ++text)
        if (*text != u'\t' && *text != u'\n' && *text != u'\r') return false;
    return true;
}

struct Escape {
    WCHAR character;
    std::u16string_view written;
};
constexpr Escape kEscapes[] = {
    {u'&', u"&amp;"}, {u'<', u"&lt;"}, {u'>', u"&gt;"}, {u'"', u"&quot;"}, {u'\'', u"&apos;"},
};

// The folder part of a Win32 path, with its separator; empty when none.
}  // namespace

IProfileParser* CProfileParser::CreateInstance(IProfileParserListener* listener) {
    return new (std::nothrow) CProfileParser(listener);
}

void CProfileParser::Release() { delete this; }

void CProfileParser::ReportError(LPCWSTR format, LPCWSTR path) {
    if (listener_ == nullptr) return;
    const std::u16string message = base::FormatString(format, path);
    listener_->OnParseError(message.c_str());
}

int CProfileParser::Load(LPCWSTR path) {
    if (path == nullptr) path = u"";
    CXmlTextParser reader;
    if (!reader.LoadFile(path)) {
        // The reader's own reason goes to the log; the listener gets ours.
        OutputDebugStringW(base::FormatString(u"Profile reader: %s at offset %u of %s\n", reader.ErrorMessage(),
                                              reader.ErrorOffset(), path)
                               .c_str());
        ReportError(kFailToLoad, path);
        return 0;
    }
    // Record 0 is never built, which lets 0 mean "no record" in the child and sibling links; the
    // root is record 1, so a usable file has at least two.
    if (reader.Count() < 2) {
        if (listener_ != nullptr) listener_->OnParseError(kRootInvalid);
        return 0;
    }
    IXmlObject* root = BuildNode(reader, 1, nullptr);
    const bool built = root != nullptr && BuildChildren(reader, 1, root);
    reader.Reset();
    if (!built) {
        if (root != nullptr) root->Release();  // every node built hangs below it
        ReportError(kFailToParse, path);
        return 0;
    }
    // No test of listener_ is needed: BuildNode returns null without one, so a built tree proves
    // it is set. The root now belongs to the listener.
    listener_->OnDocumentLoaded(root);
    return 1;
}

IXmlObject* CProfileParser::BuildNode(const CXmlTextParser& reader, UINT32 record, IXmlObject* parent) {
    if (listener_ == nullptr) return nullptr;
    const XmlNodeRecord& node = reader.Nodes()[record];
    LPCWSTR name = reader.StringAt(node.nameOffset);
    IXmlObject* element = listener_->CreateNode(name);
    if (element == nullptr) return nullptr;
    element->Init(name, parent);
    LPCWSTR text = reader.StringAt(node.textOffset);
    if (!IsBlank(text)) element->SetText(text);
    XmlAttributeList attributes;
    // The record number goes in through the list itself; SplitAttributes fills in the count and
    // the pairs.
    attributes.element = record;
    reader.SplitAttributes(attributes);
    for (UINT32 i = 0; i < attributes.count; ++i)
        element->SetAttribute(reader.StringAt(attributes.pairs[i].nameOffset),
                              reader.StringAt(attributes.pairs[i].valueOffset));
    return element;
}

// Depth first; the reader bounds the depth, so the recursion is bounded too.
bool CProfileParser::BuildChildren(const CXmlTextParser& reader, UINT32 record, IXmlObject* node) {
    for (UINT32 child = reader.Nodes()[record].firstChild; child != 0; child = reader.Nodes()[child].nextSibling) {
        IXmlObject* element = BuildNode(reader, child, node);
        if (element == nullptr) return false;
        // The child is hung on its parent before its own children are built, so that after a
        // failure deeper down Load can free everything by releasing the root.
        node->AddChild(element);
        if (reader.Nodes()[child].firstChild != 0 && !BuildChildren(reader, child, element)) return false;
        element->EndElement();
    }
    return true;
}

int CProfileParser::Save(LPCWSTR path, IXmlObject* root) {
    if (root == nullptr || path == nullptr) return 0;
    // The writing methods only append to output_, so it has to start empty.
    output_.clear();
    WriteElement(root, true);
    const std::string bytes = base::Utf16ToUtf8(output_);
    output_.clear();
    return WriteFileReplacing(path, bytes) ? 1 : 0;
}

void CProfileParser::WriteStartTag(IXmlObject* element, const std::u16string& indent) {
    output_ += indent;
    output_ += u'<';
    output_ += element->GetName();
    std::u16string name, value;
    for (int i = 0; i < element->GetAttributeCount(); ++i) {
        element->GetAttribute(i, name, value);
        output_ += u' ';
        output_ += name;
        output_ += u"=\"";
        AppendEscaped(value);
        output_ += u'"';
    }
}

void CProfileParser::WriteElement(IXmlObject* element, bool isRoot) {
    // Two spaces for each level: a depth of 3 gives six.
    const std::u16string indent(2 * static_cast<size_t>(element->GetDepth()), u' ');
    WriteStartTag(element, indent);
    const std::u16string name = element->GetName();
    // Children win over text: an element with both is written with its children only.
    const int children = element->GetChildCount();
    if (children > 0) {
        output_ += u">\n";
        for (int i = 0; i < children; ++i)
            if (IXmlObject* child = element->GetChild(i); child != nullptr) WriteElement(child, false);
        output_ += indent + u"</" + name + u">\n";
        return;
    }
    const std::u16string text = element->GetText();
    if (!text.empty()) {
        output_ += u'>';
        AppendEscaped(text);
        output_ += u"</" + name + u">\n";
    } else if (isRoot) {
        // An empty root keeps an end tag of its own, on the next line.
        output_ += u" >\n</" + name + u">\n";
    } else {
        output_ += u" />\n";
    }
}

void CProfileParser::AppendEscaped(const std::u16string& text) {
    // Each character is looked up once and written straight to output_, so the ampersand of an
    // escape is not escaped again: A&B becomes A&amp;B.
    for (WCHAR c : text) {
        const Escape* escape = nullptr;
        for (const Escape& row : kEscapes)
            if (row.character == c) escape = &row;
        if (escape != nullptr) output_ += escape->written;
        else output_ += c;
    }
}

bool CProfileParser::WriteFileReplacing(LPCWSTR path, const std::string& bytes) {
    // Without the leading colons the name would resolve to this member, which would call itself
    // without end.
    return ::WriteFileReplacing(path, bytes);
}
