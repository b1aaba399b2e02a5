#pragma once
// The profile document reader and writer (see IProfileParser).
//
// Reading builds the element under record 1 and everything below it through
// the listener: per element CreateNode, Init, SetText (unless the text is
// blank: only TAB, LF and CR), SetAttribute in document order (at most 64),
// AddChild, its children depth first, EndElement (never on the root). When
// the listener gives no node, what was built is released and the listener
// gets the failure.
//
// Writing: UTF-8 without declaration or byte-order mark, LF line ends, two
// spaces of indentation per level of depth, attributes in order; values and
// texts escape & < > " and '. The document goes to a new file in the same
// folder, every write checked, and is renamed over the old one only when
// complete, so a failed save leaves the old file byte for byte.
#include <string>

#include "panel/markup/profile_parser_interface.h"
#include "panel/markup/profile_parser_listener.h"

class CXmlTextParser;

class CProfileParser final : public IProfileParser {
public:
    // None when memory runs out.
    static IProfileParser* CreateInstance(IProfileParserListener* listener);

    int Load(LPCWSTR path) override;
    int Save(LPCWSTR path, IXmlObject* root) override;
    void Release() override;

private:
    explicit CProfileParser(IProfileParserListener* listener) : listener_(listener) {}

    IXmlObject* BuildNode(const CXmlTextParser& reader, UINT32 record, IXmlObject* parent);
    bool BuildChildren(const CXmlTextParser& reader, UINT32 record, IXmlObject* node);
    void WriteElement(IXmlObject* element, bool isRoot);
    void WriteStartTag(IXmlObject* element, const std::u16string& indent);
    void AppendEscaped(const std::u16string& text);
    bool WriteFileReplacing(LPCWSTR path, const std::string& bytes);
    void ReportError(LPCWSTR format, LPCWSTR path);

    IProfileParserListener* listener_;  // not owned
    std::u16string output_;             // empty between calls
};
