// Any bytes: the reader accepts or refuses them without reading out of
// bounds, and what it accepts is a consistent tree: every record's offsets
// lie inside the text, every link points forward to a record in use, parents
// agree with the child lists, and every attribute pair lies between its
// element's name and its text. The conversion's fast path agrees with the
// plain converter on every input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <string>
#include <string_view>

#include "panel/markup/xml_text_parser.h"
#include "platform/base/text_conversion.h"
#include "platform/ui/codepage_api.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckConversion(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string expected = base::Utf8ToUtf16(bytes);
    const int count = static_cast<int>(size);
    Check(MultiByteToWideChar(CP_UTF8, 0, bytes.data(), count, nullptr, 0) == static_cast<int>(expected.size()));
    std::u16string converted(size, u'\0');
    const int units = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), count, converted.data(), count);
    Check(units == static_cast<int>(expected.size()) && converted.substr(0, expected.size()) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckConversion(data, size);
    CXmlTextParser reader;
    if (!reader.ParseUtf8(data, size)) {
        Check(reader.Count() == 0 && reader.Text() == nullptr && reader.ErrorMessage()[0] != 0);
        return 0;
    }
    const size_t length = reader.TextLength();
    Check(reader.Text()[length] == 0);
    const XmlNodeRecord* nodes = reader.Nodes();
    for (UINT32 record = 1; record < reader.Count(); ++record) {
        const XmlNodeRecord& node = nodes[record];
        Check(node.nameOffset <= length && node.textOffset <= length && node.nameOffset <= node.textOffset);
        Check(node.firstChild == 0 || (node.firstChild > record && node.firstChild < reader.Count()));
        Check(node.nextSibling == 0 || (node.nextSibling > record && node.nextSibling < reader.Count()));
        for (UINT32 child = node.firstChild; child != 0; child = nodes[child].nextSibling)
            Check(nodes[child].parent == record);
        XmlAttributeList attributes;
        attributes.element = record;
        reader.SplitAttributes(attributes);
        Check(attributes.count <= XmlAttributeList::kMaxAttributes);
        for (UINT32 i = 0; i < attributes.count; ++i) {
            Check(attributes.pairs[i].nameOffset > node.nameOffset && attributes.pairs[i].nameOffset < node.textOffset);
            Check(attributes.pairs[i].valueOffset > attributes.pairs[i].nameOffset &&
                  attributes.pairs[i].valueOffset < node.textOffset);
        }
    }
    return 0;
}
