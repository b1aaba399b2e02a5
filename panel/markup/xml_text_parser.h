#pragma once
// Reads a small subset of XML (UTF-8, double-quoted attributes, the five
// predefined entities; comments, declarations and processing instructions
// skipped; no DTD, no namespaces) into one UTF-16 buffer, tokenised in place:
// names, texts and attribute values become NUL-terminated strings inside
// it, addressed by offsets, and a flat array of records links the elements
// into a tree. Record 0 stands for the document, record 1 is the first
// top-level element; a reader holds one document at a time.
//
// Guarantees: a file above 4 MiB is refused before it is read; malformed
// UTF-8 becomes U+FFFD; elements nest at most kMaxDepth deep (the walks over
// the records recurse); a document that ends inside any open element is an
// error. A refusal leaves no text and no records, and says why: one of the
// fixed messages, the offset in UTF-16 units of the converted text where the
// reading stopped, and up to 49 units of text from there.
#include <memory>
#include <string>
#include <vector>

#include "platform/base/windows_types.h"

struct XmlNodeRecord {
    UINT32 nameOffset;
    UINT32 firstChild;   // 0 = none
    UINT32 nextSibling;  // 0 = none
    UINT32 parent;       // 0 for top-level elements
    UINT32 textOffset;   // an empty element's points at an empty string
};
static_assert(sizeof(XmlNodeRecord) == 20);

class CXmlTextParser;

struct XmlAttributePair {
    UINT32 nameOffset;
    UINT32 valueOffset;
};

// Filled by SplitAttributes for one element; at most kMaxAttributes pairs,
// in document order.
struct XmlAttributeList {
    static constexpr UINT32 kMaxAttributes = 64;
    UINT32 element = 0;
    UINT32 count = 0;
    XmlAttributePair pairs[kMaxAttributes] = {};
    const CXmlTextParser* reader = nullptr;
};

class CXmlTextParser {
public:
    static constexpr UINT64 kMaxFileBytes = 4 * 1024 * 1024;
    static constexpr UINT32 kMaxDepth = 256;
    static constexpr size_t kMessageUnits = 100;
    static constexpr size_t kContextUnits = 50;

    CXmlTextParser() = default;
    CXmlTextParser(const CXmlTextParser&) = delete;
    CXmlTextParser& operator=(const CXmlTextParser&) = delete;
    ~CXmlTextParser() { Reset(); }

    // Reads, converts and tokenises one file (a Win32 path); the file is
    // closed before this returns, whatever the outcome.
    bool LoadFile(LPCWSTR path);
    // Converts and tokenises a UTF-8 buffer (an EF BB BF mark is skipped).
    bool ParseUtf8(const BYTE* bytes, size_t byteCount);
    // Fills the pairs of the element `list.element` names.
    void SplitAttributes(XmlAttributeList& list) const;
    // Frees the text and the records and forgets the path.
    void Reset();

    // The document: the text, `Count()` records (the root is record 1 when
    // there are at least two).
    LPCWSTR Text() const { return text_.get(); }
    // Units of the converted text, without its final terminator.
    UINT32 TextLength() const { return textLength_; }
    LPCWSTR StringAt(UINT32 offset) const { return text_.get() + offset; }
    const XmlNodeRecord* Nodes() const { return nodes_.data(); }
    UINT32 Count() const { return count_; }
    UINT32 Capacity() const { return capacity_; }
    const std::u16string& Path() const { return path_; }

    // The last refusal; empty after a success.
    LPCWSTR ErrorMessage() const { return errorMessage_; }
    LPCWSTR ErrorContext() const { return errorContext_; }
    UINT32 ErrorOffset() const { return errorOffset_; }

private:
    class Tokenizer;

    bool Fail(LPCWSTR message);
    void ClearError();
    void FreeDocument();

    std::unique_ptr<WCHAR[]> text_;
    UINT32 textLength_ = 0;
    std::vector<XmlNodeRecord> nodes_;
    UINT32 count_ = 0;
    UINT32 capacity_ = 0;
    WCHAR errorMessage_[kMessageUnits] = {};
    WCHAR errorContext_[kContextUnits] = {};
    UINT32 errorOffset_ = 0;
    std::u16string path_;
};
