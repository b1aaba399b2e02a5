#pragma once
// CKvlParser: see IKvlParser. Dictionaries are node trees kept for the
// parser's life; each serves every type name its root name contains
// (exact case). Per element the order is: the implicit style of "Control",
// the implicit style of the tag, the element's own attributes (a "Style"
// attribute applies a keyed style, skipping what the element sets itself
// anywhere), OnObjectCreated, the children. A document's reader is freed
// before Parse returns; Parse may be re-entered (an embed loads its own
// document while its parent's is being built). UI thread only.
#include <string>
#include <vector>

#include "panel/markup/kvl_parser_interface.h"

class CXmlTextParser;
struct XmlAttributeList;

class CKvlParser final : public IKvlParser {
public:
    static IKvlParser* CreateInstance(IKvlParserListener* listener);

    IKvlObject* Parse(LPCWSTR path, IKvlObject* element, const RECT* rectangle) override;
    BOOL LoadResourceDictionary(LPCWSTR path) override;
    void Release() override;
    void SetBasePath(LPCWSTR folder) override;

    size_t DictionaryCount() const { return dictionaries_.size(); }

private:
    explicit CKvlParser(IKvlParserListener* listener) : listener_(listener) {}
    ~CKvlParser() = default;

    std::u16string ResolvePath(const std::u16string& name) const;
    // The file's whole tree, or null when it cannot be read or is empty.
    IXmlObject* LoadDictionaryFile(LPCWSTR path);
    IXmlObject* BuildNode(const CXmlTextParser& reader, UINT32 record, IXmlObject* parent);
    void BuildNodeTree(const CXmlTextParser& reader, UINT32 record, IXmlObject* node);

    void ApplyImplicitStyle(IKvlObject* element, LPCWSTR typeName);
    IXmlObject* FindStyle(LPCWSTR tag, const std::u16string& key);
    void ApplyStyle(IKvlObject* element, const XmlAttributeList& own, LPCWSTR tag, const std::u16string& key);
    void ApplySetter(IKvlObject* element, IXmlObject* setter, const XmlAttributeList* own);
    void ParseChildren(const CXmlTextParser& reader, UINT32 record, IKvlObject* parent);
    void ApplyAttributes(IKvlObject* element, const XmlAttributeList& attributes, LPCWSTR tag, const RECT* offset);

    IKvlParserListener* listener_;
    std::vector<IXmlObject*> dictionaries_;
    std::u16string basePath_;
};
