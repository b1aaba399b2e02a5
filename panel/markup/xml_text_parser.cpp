#include "panel/markup/xml_text_parser.h"

#include <algorithm>
#include <array>
#include <new>

#include "platform/ui/char_class_api.h"
#include "platform/ui/codepage_api.h"
#include "platform/ui/file_api.h"

namespace {

constexpr WCHAR kErrorOpening[] = u"Error opening file";
constexpr WCHAR kFileEmpty[] = u"File is empty";
constexpr WCHAR kFileTooLarge[] = u"File too large";
constexpr WCHAR kCouldNotRead[] = u"Could not read file";
constexpr WCHAR kExpectedStartTag[] = u"Expected start tag";
constexpr WCHAR kElementName[] = u"Error parsing element name";
constexpr WCHAR kStartTagClosing[] = u"Expected start-tag closing";
constexpr WCHAR kEndTagStart[] = u"Expected end-tag start";
constexpr WCHAR kUnmatchedClosing[] = u"Unmatched closing tag";
constexpr WCHAR kAttributes[] = u"Error while parsing attributes";
constexpr WCHAR kAttributeValue[] = u"Expected attribute value";
constexpr WCHAR kAttributeString[] = u"Error while parsing attribute string";
constexpr WCHAR kNestedTooDeeply[] = u"Elements nested too deeply";
constexpr WCHAR kOutOfMemory[] = u"Out of memory";

bool IsWhitespace(WCHAR c) { return c >= 0x01 && c <= 0x20; }

// ASCII name characters: letters, digits, '_', ':' and '.'.
constexpr std::array<bool, 128> kAsciiNameCharacters = [] {
    std::array<bool, 128> table{};
    for (char16_t c = u'0'; c <= u'9'; ++c) table[c] = true;
    for (char16_t c = u'A'; c <= u'Z'; ++c) table[c] = true;
    for (char16_t c = u'a'; c <= u'z'; ++c) table[c] = true;
    table[u'_'] = table[u':'] = table[u'.'] = true;
    return table;
}();

bool IsNameCharacter(WCHAR c) { return c < 0x80 ? kAsciiNameCharacters[c] : IsCharAlphaNumericW(c) != FALSE; }

struct Entity {
    std::u16string_view written;  // from '&' to ';'
    WCHAR decoded;
};
constexpr Entity kEntities[] = {
    {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''},
};

// Compares unit by unit, so it stops at the text's terminator.
bool StartsWith(const WCHAR* text, std::u16string_view prefix) {
    for (size_t i = 0; i < prefix.size(); ++i)
        if (text[i] != prefix[i]) return false;
    return true;
}

// Closes the handle however LoadFile leaves.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

}  // namespace

// One pass over the converted text. The text ends at its first NUL: the
// buffer is terminated, so no scan runs past it, and the tokeniser only
// writes NULs behind the place it reads.
class CXmlTextParser::Tokenizer {
public:
    explicit Tokenizer(CXmlTextParser& reader) : reader_(reader), t_(reader.text_.get()) {}

    bool ParseDocument();

private:
    struct Element {
        UINT32 record;
        size_t nameStart;
        size_t nameEnd;
    };
    enum class Level { Top, Child };

    bool AtEnd() const { return t_[pos_] == 0; }
    bool At(WCHAR a, WCHAR b) const { return t_[pos_] == a && t_[pos_ + 1] == b; }
    void SkipWhitespace() {
        while (IsWhitespace(t_[pos_])) ++pos_;
    }
    void ScanName() {
        while (IsNameCharacter(t_[pos_])) ++pos_;
    }

    bool Fail(LPCWSTR message, size_t contextAt);
    bool AppendRecord(UINT32 parent, UINT32& record);
    void SkipMarkupDeclaration();
    bool ParseElements(UINT32 parent, UINT32 depth);
    bool ParseElement(UINT32 parent, UINT32 depth, UINT32& previousSibling);
    bool ParseAttributes();
    bool ParseEndTag(const Element& element);
    size_t ParseText(WCHAR delimiter);

    CXmlTextParser& reader_;
    WCHAR* t_;
    size_t pos_ = 0;
};

bool CXmlTextParser::Tokenizer::Fail(LPCWSTR message, size_t contextAt) {
    reader_.Fail(message);
    reader_.errorOffset_ = static_cast<UINT32>(pos_);
    size_t units = 0;
    while (units + 1 < kContextUnits && t_[contextAt + units] != 0) {
        reader_.errorContext_[units] = t_[contextAt + units];
        ++units;
    }
    reader_.errorContext_[units] = 0;
    return false;
}

// Records grow by half of themselves plus 500, to keep reallocations few.
bool CXmlTextParser::Tokenizer::AppendRecord(UINT32 parent, UINT32& record) {
    if (reader_.count_ == reader_.capacity_) {
        const UINT64 grown = UINT64{reader_.capacity_} + reader_.capacity_ / 2 + 500;
        if (grown > 0xFFFFFFFFu) return Fail(kOutOfMemory, pos_);
        try {
            reader_.nodes_.reserve(static_cast<size_t>(grown));
        } catch (const std::bad_alloc&) {
            return Fail(kOutOfMemory, pos_);
        }
        reader_.capacity_ = static_cast<UINT32>(grown);
    }
    record = reader_.count_++;
    reader_.nodes_.push_back({static_cast<UINT32>(pos_), 0, 0, parent, 0});
    return true;
}

// At the unit after "<!" or "<?": comments, the declaration and processing
// instructions run to "->" or "?>"; without one the rest of the text goes.
void CXmlTextParser::Tokenizer::SkipMarkupDeclaration() {
    const WCHAR first = t_[pos_] == u'!' ? u'-' : u'?';
    ++pos_;
    while (!AtEnd() && !At(first, u'>')) ++pos_;
    if (!AtEnd()) pos_ += 2;
    SkipWhitespace();
}

bool CXmlTextParser::Tokenizer::ParseDocument() {
    UINT32 record = 0;
    if (!AppendRecord(0, record)) return false;
    reader_.nodes_[0] = {0, 0, 0, 0, 0};
    SkipWhitespace();
    return ParseElements(0, 1);
}

// The elements under `parent` (0: the top level) up to its end tag, which is
// left for the caller, or to the end of the text. Text between elements is
// refused; the whitespace there is skipped.
bool CXmlTextParser::Tokenizer::ParseElements(UINT32 parent, UINT32 depth) {
    UINT32 previous = 0;
    for (;;) {
        SkipWhitespace();
        if (AtEnd()) return parent == 0 ? true : Fail(kExpectedStartTag, pos_);
        if (t_[pos_] != u'<') return Fail(kExpectedStartTag, pos_);
        // An end tag: the parent's, or at the top level the end of reading.
        if (t_[pos_ + 1] == u'/') return true;
        t_[pos_++] = 0;
        SkipWhitespace();
        if (t_[pos_] == u'!' || t_[pos_] == u'?') {
            SkipMarkupDeclaration();
            continue;
        }
        if (depth > kMaxDepth) return Fail(kNestedTooDeeply, pos_);
        if (!ParseElement(parent, depth, previous)) return false;
    }
}

// From the element's name to past its end (its "/>" or its end tag).
bool CXmlTextParser::Tokenizer::ParseElement(UINT32 parent, UINT32 depth, UINT32& previousSibling) {
    Element element{};
    if (!AppendRecord(parent, element.record)) return false;
    std::vector<XmlNodeRecord>& nodes = reader_.nodes_;
    if (previousSibling != 0) nodes[previousSibling].nextSibling = element.record;
    else if (parent != 0) nodes[parent].firstChild = element.record;
    previousSibling = element.record;

    element.nameStart = pos_;
    ScanName();
    element.nameEnd = pos_;
    // A nameless element is no XML: taking it would also take the unit after
    // the missing name as its end, which nothing written could give back.
    if (AtEnd() || element.nameEnd == element.nameStart) return Fail(kElementName, element.nameStart);
    if (!ParseAttributes()) return false;
    SkipWhitespace();
    if (At(u'/', u'>')) {
        nodes[element.record].textOffset = static_cast<UINT32>(pos_);
        t_[pos_] = 0;
        pos_ += 2;
        t_[element.nameEnd] = 0;
        return true;
    }
    if (t_[pos_] != u'>') return Fail(kStartTagClosing, pos_);
    ++pos_;
    nodes[element.record].textOffset = static_cast<UINT32>(pos_);
    const size_t textEnd = ParseText(u'<');
    // The terminator goes where the decoded text ends; when nothing shrank,
    // that is the '<' itself, which the next step overwrites.
    if (textEnd < pos_) t_[textEnd] = 0;
    if (AtEnd()) return Fail(kEndTagStart, pos_);
    if (t_[pos_ + 1] != u'/' && !ParseElements(element.record, depth + 1)) return false;
    return ParseEndTag(element);
}

// At "</" of `element`'s end tag: the name must match over its whole length
// and be closed by '>'.
bool CXmlTextParser::Tokenizer::ParseEndTag(const Element& element) {
    t_[pos_] = 0;
    pos_ += 2;
    SkipWhitespace();
    const size_t tagName = pos_;
    for (size_t i = element.nameStart; i < element.nameEnd; ++i, ++pos_)
        if (t_[pos_] != t_[i]) return Fail(kUnmatchedClosing, tagName);
    SkipWhitespace();
    if (t_[pos_] != u'>') return Fail(kUnmatchedClosing, AtEnd() ? pos_ : pos_ + 1);
    ++pos_;
    t_[element.nameEnd] = 0;
    return true;
}

// At the first unit after an element's name. An attribute is a name (maybe
// empty), '=', and a double-quoted value decoded in place.
bool CXmlTextParser::Tokenizer::ParseAttributes() {
    if (t_[pos_] == u'>' || At(u'/', u'>')) return true;
    t_[pos_++] = 0;  // ends the element's name
    SkipWhitespace();
    while (!AtEnd() && t_[pos_] != u'/' && t_[pos_] != u'>') {
        ScanName();
        const size_t nameEnd = pos_;
        SkipWhitespace();
        if (t_[pos_] != u'=') return Fail(kAttributes, pos_);
        t_[pos_++] = u' ';
        t_[nameEnd] = 0;
        SkipWhitespace();
        if (t_[pos_] != u'"') return Fail(kAttributeValue, AtEnd() ? pos_ : pos_ + 1);
        ++pos_;
        const size_t valueEnd = ParseText(u'"');
        if (AtEnd()) return Fail(kAttributeString, pos_);
        // The closing quote becomes blank and the value's terminator is written
        // after it (on it, when decoding shrank nothing), so whitespace alone
        // separates one attribute's terminator from the next name.
        t_[pos_++] = u' ';
        t_[valueEnd] = 0;
        SkipWhitespace();
    }
    return true;
}

// Decodes in place from here to `delimiter` or the end of the text; stops at
// the delimiter. Returns where the decoded text ends; the units between there
// and the delimiter become spaces.
size_t CXmlTextParser::Tokenizer::ParseText(WCHAR delimiter) {
    // Until the first entity nothing moves: the text stays where it is.
    while (t_[pos_] != delimiter && t_[pos_] != u'&' && t_[pos_] != 0) ++pos_;
    size_t write = pos_;
    while (!AtEnd() && t_[pos_] != delimiter) {
        WCHAR c = t_[pos_];
        size_t length = 1;
        if (c == u'&') {
            for (const Entity& entity : kEntities) {
                if (StartsWith(t_ + pos_, entity.written)) {
                    c = entity.decoded;
                    length = entity.written.size();
                    break;
                }
            }
        }
        t_[write++] = c;
        pos_ += length;
    }
    if (write < pos_) std::fill(t_ + write + 1, t_ + pos_, u' ');
    return write;
}

void CXmlTextParser::FreeDocument() {
    text_.reset();
    textLength_ = 0;
    std::vector<XmlNodeRecord>().swap(nodes_);
    count_ = 0;
    capacity_ = 0;
}

void CXmlTextParser::Reset() {
    FreeDocument();
    path_.clear();
}

void CXmlTextParser::ClearError() {
    errorMessage_[0] = 0;
    errorContext_[0] = 0;
    errorOffset_ = 0;
}

bool CXmlTextParser::Fail(LPCWSTR message) {
    const std::u16string_view text(message);
    const size_t units = std::min(text.size(), kMessageUnits - 1);
    std::copy_n(text.data(), units, errorMessage_);
    errorMessage_[units] = 0;
    errorContext_[0] = 0;
    errorOffset_ = 0;
    return false;
}

bool CXmlTextParser::LoadFile(LPCWSTR path) {
    Reset();
    ClearError();
    path_ = path != nullptr ? path : u"";
    FileHandle file(CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) return Fail(kErrorOpening);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) return Fail(kCouldNotRead);
    if (size.QuadPart == 0) return Fail(kFileEmpty);
    if (static_cast<UINT64>(size.QuadPart) > kMaxFileBytes) return Fail(kFileTooLarge);
    std::unique_ptr<BYTE[]> bytes(new (std::nothrow) BYTE[static_cast<size_t>(size.QuadPart)]);
    if (bytes == nullptr) return Fail(kOutOfMemory);
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes.get(), static_cast<DWORD>(size.QuadPart), &read, nullptr) ||
        read != static_cast<DWORD>(size.QuadPart)) {
        FreeDocument();
        return Fail(kCouldNotRead);
    }
    return ParseUtf8(bytes.get(), read);
}

bool CXmlTextParser::ParseUtf8(const BYTE* bytes, size_t byteCount) {
    FreeDocument();
    ClearError();
    if (byteCount >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        byteCount -= 3;
    }
    if (byteCount > kMaxFileBytes) return Fail(kFileTooLarge);
    // UTF-8 never takes fewer bytes than UTF-16 units, so the byte count
    // bounds the converted length and one conversion is enough.
    text_.reset(new (std::nothrow) WCHAR[byteCount + 1]);
    if (text_ == nullptr) return Fail(kOutOfMemory);
    int units = 0;
    if (byteCount > 0) {
        try {
            units = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<LPCSTR>(bytes), static_cast<int>(byteCount),
                                        text_.get(), static_cast<int>(byteCount));
        } catch (const std::bad_alloc&) {
            units = 0;
        }
        if (units <= 0) {
            FreeDocument();
            return Fail(kOutOfMemory);
        }
    }
    text_[static_cast<size_t>(units)] = 0;
    textLength_ = static_cast<UINT32>(units);
    Tokenizer tokenizer(*this);
    if (tokenizer.ParseDocument()) return true;
    FreeDocument();
    return false;
}

// The region between an element's name and its text holds, per attribute:
// whitespace, the name (maybe empty) and its NUL, whitespace (the '=' became
// a space), the opening quote, the value and its NUL, and blanks (what
// decoding freed and the closing quote). Names and values hold no NUL, so
// the walk is exact; every step stays below the text offset.
void CXmlTextParser::SplitAttributes(XmlAttributeList& list) const {
    list.count = 0;
    list.reader = this;
    if (text_ == nullptr || list.element == 0 || list.element >= count_) return;
    const XmlNodeRecord& record = nodes_[list.element];
    const WCHAR* t = text_.get();
    const size_t end = record.textOffset;
    size_t pos = record.nameOffset;
    while (pos < end && t[pos] != 0) ++pos;  // the name's terminator
    ++pos;
    while (list.count < XmlAttributeList::kMaxAttributes) {
        while (pos < end && IsWhitespace(t[pos])) ++pos;
        if (pos >= end || t[pos] == u'>' || t[pos] == u'/') return;
        const size_t name = pos;
        while (pos < end && t[pos] != 0) ++pos;
        while (pos < end && t[pos] != u'"') ++pos;
        const size_t value = ++pos;
        while (pos < end && t[pos] != 0) ++pos;
        if (pos >= end) return;
        ++pos;
        list.pairs[list.count++] = {static_cast<UINT32>(name), static_cast<UINT32>(value)};
    }
}
