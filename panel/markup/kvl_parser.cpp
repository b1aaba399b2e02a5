/*
 * Loads style dictionaries and builds element trees from markup files, both read through
 * CXmlTextParser. LoadResourceDictionary keeps the files named by a design dictionary as node
 * trees in dictionaries_. Parse walks a document depth first, has the listener make the elements,
 * and sends styles from those trees and the written attributes as SetProperty calls, the more
 * specific ones later. SetBasePath must come before LoadResourceDictionary if relative names are
 * listed, and the dictionaries must be loaded before a Parse that needs their styles.
 */
#include "panel/markup/kvl_parser.h"

#include <algorithm>
#include <limits>
#include <new>

#include "panel/markup/kvl_object_interface.h"
#include "panel/markup/xml_object_interface.h"
#include "panel/markup/xml_text_parser.h"
#include "panel/skin/skin_parse.h"
#include "platform/base/format.h"
#include "platform/ui/debug_api.h"

namespace {

constexpr WCHAR kMergedDictionaries[] = u"ResourceDictionary.MergedDictionaries";

// Clamps to the LONG range so that the cast to int keeps the value: 2147483647 + 10 gives
// "2147483647" instead of wrapping to a negative number.
std::u16string DecimalText(INT64 value) {
    const INT64 clamped =
        std::clamp<INT64>(value, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max());
    return base::FormatString(u"%d", static_cast<int>(clamped));
}

// Reads the file; a refusal is logged with the reader's reason and offset.
bool ReadDocument(CXmlTextParser& reader, LPCWSTR path) {
    if (!reader.LoadFile(path)) {
        OutputDebugStringW(base::FormatString(u"Markup reader: %s at offset %u of %s\n", reader.ErrorMessage(),
                                              reader.ErrorOffset(), path)
                               .c_str());
        return false;
    }
    // Record 0 is not an element: the root is record 1, and a link of 0 ends a child or sibling
    // chain. Fewer than two records therefore means there is no root to read.
    if (reader.Count() < 2) {
        OutputDebugStringW(base::FormatString(u"Markup reader: no element in %s\n", path).c_str());
        return false;
    }
    return true;
}

// The list names its record before SplitAttributes fills it. NameAt and ValueAt read through
// list.reader, so a list must not be used after its reader is gone or reset.
XmlAttributeList AttributesOf(const CXmlTextParser& reader, UINT32 record) {
    XmlAttributeList list;
    list.element = record;
    reader.SplitAttributes(list);
    return list;
}

LPCWSTR NameAt(const XmlAttributeList& list, UINT32 index) {
    return list.reader->StringAt(list.pairs[index].nameOffset);
}
LPCWSTR ValueAt(const XmlAttributeList& list, UINT32 index) {
    return list.reader->StringAt(list.pairs[index].valueOffset);
}

bool HasAttributeNamed(const XmlAttributeList& list, const std::u16string& name) {
    for (UINT32 i = 0; i < list.count; ++i)
        if (name == NameAt(list, i)) return true;
    return false;
}

// The value of a node's first attribute, whatever it is called.
bool FirstAttributeValue(IXmlObject* node, std::u16string& value) {
    if (node->GetAttributeCount() < 1) return false;
    std::u16string name;
    node->GetAttribute(0, name, value);
    return true;
}

// Exactly "Setter" with "Property" then "Value".
bool ReadSetter(IXmlObject* node, std::u16string& property, std::u16string& value) {
    if (node->GetName() != u"Setter" || node->GetAttributeCount() != 2) return false;
    std::u16string firstName, secondName;
    node->GetAttribute(0, firstName, property);
    node->GetAttribute(1, secondName, value);
    // Both outputs are already filled when the names turn out wrong, so the caller may use them
    // only on true. A setter that writes "Value" before "Property" is refused.
    return firstName == u"Property" && secondName == u"Value";
}

}  // namespace

IKvlParser* CKvlParser::CreateInstance(IKvlParserListener* listener) {
    // Null when memory runs out; otherwise the caller holds the parser until it calls Release.
    return new (std::nothrow) CKvlParser(listener);
}

void CKvlParser::Release() {
    for (IXmlObject* dictionary : dictionaries_) dictionary->Release();
    dictionaries_.clear();
    delete this;
}

void CKvlParser::SetBasePath(LPCWSTR folder) { basePath_ = folder != nullptr ? folder : u""; }

std::u16string CKvlParser::ResolvePath(const std::u16string& name) const {
    // A colon in second place marks a drive path, which is kept as it is, like an empty name.
    // Other names are appended directly to basePath_, with no separator added, so the folder must
    // end with one.
    if (name.empty() || (name.size() > 1 && name[1] == u':')) return name;
    return basePath_ + name;
}

// Makes a single node with its attributes. The parent is only told to the node through Init;
// BuildNodeTree adds the node to the parent's children.
IXmlObject* CKvlParser::BuildNode(const CXmlTextParser& reader, UINT32 record, IXmlObject* parent) {
    LPCWSTR name = reader.StringAt(reader.Nodes()[record].nameOffset);
    IXmlObject* node = listener_->CreateNode(name);
    if (node == nullptr) return nullptr;
    node->Init(name, parent);
    const XmlAttributeList attributes = AttributesOf(reader, record);
    for (UINT32 i = 0; i < attributes.count; ++i) node->SetAttribute(NameAt(attributes, i), ValueAt(attributes, i));
    return node;
}

// Depth first; the reader bounds the depth. Texts are not kept.
void CKvlParser::BuildNodeTree(const CXmlTextParser& reader, UINT32 record, IXmlObject* node) {
    for (UINT32 child = reader.Nodes()[record].firstChild; child != 0; child = reader.Nodes()[child].nextSibling) {
        IXmlObject* element = BuildNode(reader, child, node);
        // A node the listener declines is left out together with its subtree.
        if (element == nullptr) continue;
        node->AddChild(element);
        if (reader.Nodes()[child].firstChild != 0) BuildNodeTree(reader, child, element);
        // Comes after the recursion, so the node has its whole subtree when it is told that it
        // ends.
        element->EndElement();
    }
}

IXmlObject* CKvlParser::LoadDictionaryFile(LPCWSTR path) {
    // The tree outlives this local reader, so a node may not keep the string pointers it was
    // handed.
    CXmlTextParser reader;
    if (!ReadDocument(reader, path)) return nullptr;
    IXmlObject* root = BuildNode(reader, 1, nullptr);
    if (root != nullptr) BuildNodeTree(reader, 1, root);
    return root;
}

BOOL CKvlParser::LoadResourceDictionary(LPCWSTR path) {
    if (listener_ == nullptr || path == nullptr) return FALSE;
    IXmlObject* design = LoadDictionaryFile(path);
    if (design == nullptr) return FALSE;
    std::vector<std::u16string> sources;
    if (design->GetName() == kMergedDictionaries) {
        for (int i = 0; i < design->GetChildCount(); ++i) {
            std::u16string source;
            if (FirstAttributeValue(design->GetChild(i), source)) sources.push_back(source);
        }
    }
    // The file names were copied into sources, so the design tree can go before the listed files
    // are loaded.
    design->Release();
    // Merging is one level deep: a listed file's own list is not followed.
    for (const std::u16string& source : sources) {
        const std::u16string resolved = ResolvePath(source);
        if (resolved.empty()) continue;
        if (IXmlObject* dictionary = LoadDictionaryFile(resolved.c_str())) dictionaries_.push_back(dictionary);
    }
    // A listed file that yields no tree is left out, and a design root with another name adds
    // nothing; both still count as success. A second call appends, so dictionaries loaded earlier
    // stay first in the lookups.
    return TRUE;
}

void CKvlParser::ApplySetter(IKvlObject* element, IXmlObject* setter, const XmlAttributeList* own) {
    std::u16string property, value;
    if (!ReadSetter(setter, property, value)) return;
    // Needed because a "Style" may be written after the attribute it competes with: with
    // Width="50" Style="Big" and a setter of 80, the 80 would otherwise be sent last. Implicit
    // styles pass null, since they are applied before the element's own attributes.
    if (own != nullptr && HasAttributeNamed(*own, property)) return;  // the element's own value wins
    listener_->SetProperty(element, property.c_str(), value.c_str());
}

// Only the first dictionary that serves the type is used, even when it
// holds no setter.
void CKvlParser::ApplyImplicitStyle(IKvlObject* element, LPCWSTR typeName) {
    const std::u16string_view type(typeName);
    for (IXmlObject* dictionary : dictionaries_) {
        // This is a substring test: a root named "RadioButton" also serves the tag "Button", so
        // the load order decides which dictionary is used.
        if (dictionary->GetName().find(type) == std::u16string::npos) continue;
        for (int i = 0; i < dictionary->GetChildCount(); ++i) {
            IXmlObject* child = dictionary->GetChild(i);
            // "Style" children are keyed and wait for FindStyle; ApplySetter ignores other
            // children that are not well-formed setters.
            if (child->GetName() != u"Style") ApplySetter(element, child, nullptr);
        }
        return;
    }
}

IXmlObject* CKvlParser::FindStyle(LPCWSTR tag, const std::u16string& key) {
    const std::u16string_view type(tag);
    for (IXmlObject* dictionary : dictionaries_) {
        // Unlike the implicit style, the search goes on to later dictionaries when a matching one
        // lacks the key. The first style with the key wins, and the key is the value of its first
        // attribute.
        if (dictionary->GetName().find(type) == std::u16string::npos) continue;
        for (int i = 0; i < dictionary->GetChildCount(); ++i) {
            IXmlObject* style = dictionary->GetChild(i);
            std::u16string styleKey;
            if (style->GetName() == u"Style" && FirstAttributeValue(style, styleKey) && styleKey == key) return style;
        }
    }
    return nullptr;
}

void CKvlParser::ApplyStyle(IKvlObject* element, const XmlAttributeList& own, LPCWSTR tag, const std::u16string& key) {
    IXmlObject* style = FindStyle(tag, key);
    // An unknown key changes nothing; the element keeps its implicit styles and its own
    // attributes.
    if (style == nullptr) return;
    for (int i = 0; i < style->GetChildCount(); ++i) ApplySetter(element, style->GetChild(i), &own);
}

// `offset`: the rectangle whose left and top a root's own Left and Top are
// relative to (rectangle mode), else null.
void CKvlParser::ApplyAttributes(IKvlObject* element, const XmlAttributeList& attributes, LPCWSTR tag,
                                 const RECT* offset) {
    for (UINT32 i = 0; i < attributes.count; ++i) {
        const std::u16string_view name(NameAt(attributes, i));
        LPCWSTR value = ValueAt(attributes, i);
        if (name == u"Style") {
            ApplyStyle(element, attributes, tag, value);
        } else if (offset != nullptr && (name == u"Left" || name == u"Top")) {
            const INT64 origin = name == u"Left" ? offset->left : offset->top;
            // With an offset whose left is 200, Left="10" is sent as "210". The sum is made in 64
            // bits so that it cannot overflow before DecimalText clamps it.
            const std::u16string placed = DecimalText(INT64{ParseSkinInteger(value)} + origin);
            listener_->SetProperty(element, NameAt(attributes, i), placed.c_str());
        } else {
            listener_->SetProperty(element, NameAt(attributes, i), value);
        }
    }
}

void CKvlParser::ParseChildren(const CXmlTextParser& reader, UINT32 record, IKvlObject* parent) {
    for (UINT32 child = reader.Nodes()[record].firstChild; child != 0; child = reader.Nodes()[child].nextSibling) {
        LPCWSTR tag = reader.StringAt(reader.Nodes()[child].nameOffset);
        IKvlObject* element = listener_->CreateObject(tag, parent);
        if (element == nullptr) continue;  // skipped with its subtree
        // The general style goes first so that the tag's own style can replace its values, and the
        // written attributes can replace both.
        ApplyImplicitStyle(element, u"Control");
        ApplyImplicitStyle(element, tag);
        ApplyAttributes(element, AttributesOf(reader, child), tag, nullptr);
        // Must precede the children: the element makes its control here, and the children's
        // elements are created under it.
        listener_->OnObjectCreated(element);
        if (reader.Nodes()[child].firstChild != 0) ParseChildren(reader, child, element);
    }
}

IKvlObject* CKvlParser::Parse(LPCWSTR path, IKvlObject* element, const RECT* rectangle) {
    if (listener_ == nullptr || path == nullptr) return nullptr;
    // Without a rectangle the element itself is the root and must exist. With one it is only the
    // new root's parent and may be null.
    if (rectangle == nullptr && element == nullptr) return nullptr;
    CXmlTextParser reader;
    if (!ReadDocument(reader, path)) return nullptr;
    LPCWSTR tag = reader.StringAt(reader.Nodes()[1].nameOffset);
    IKvlObject* root = element;
    if (rectangle != nullptr) {
        root = listener_->CreateObject(tag, element);
        if (root == nullptr) return nullptr;
        ApplyImplicitStyle(root, u"Control");
        ApplyImplicitStyle(root, tag);
        const RECT& area = *rectangle;
        // Sent after the implicit styles, so the rectangle overrides their placement, and before
        // the root's own attributes, so a written Width or Height still wins. A rectangle of 200,
        // 100, 500, 300 gives Left 200, Top 100, Width 300 and Height 200.
        listener_->SetProperty(root, u"Left", DecimalText(area.left).c_str());
        listener_->SetProperty(root, u"Top", DecimalText(area.top).c_str());
        listener_->SetProperty(root, u"Width", DecimalText(INT64{area.right} - area.left).c_str());
        listener_->SetProperty(root, u"Height", DecimalText(INT64{area.bottom} - area.top).c_str());
    } else {
        ApplyImplicitStyle(root, u"Control");
        ApplyImplicitStyle(root, tag);
    }
    // In rectangle mode the root's own Left and Top are shifted by the rectangle's corner; a
    // wrapper passes null here and gets them as written.
    ApplyAttributes(root, AttributesOf(reader, 1), tag, rectangle);
    if (rectangle != nullptr) root->Create();  // a wrapper's control exists already
    ParseChildren(reader, 1, root);
    // The tag points into the reader's text and must not be used past this line.
    reader.Reset();
    listener_->OnDocumentEnd(root);
    return root;
}
