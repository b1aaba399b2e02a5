#include "panel/markup/xml_object.h"

#include <stdexcept>

namespace {

std::u16string_view ViewOf(LPCWSTR text) { return text != nullptr ? std::u16string_view(text) : std::u16string_view(); }

// Indexes come from callers that iterate up to a count; anything else is a
// caller's fault, refused rather than read past the list.
size_t CheckedIndex(int index, size_t count, const char* what) {
    if (index < 0 || static_cast<size_t>(index) >= count) throw std::out_of_range(what);
    return static_cast<size_t>(index);
}

}  // namespace

int CXmlObject::Init(LPCWSTR name, IXmlObject* parent) {
    name_ = ViewOf(name);
    parent_ = parent;
    return 0;
}

int CXmlObject::Release() {
    // Leaves first: each child empties its own list before it goes.
    for (IXmlObject* child : children_)
        if (child != nullptr) child->Release();
    children_.clear();
    attributes_.clear();
    delete this;
    return 1;
}

int CXmlObject::AddChild(IXmlObject* child) {
    children_.push_back(child);
    return 1;
}

int CXmlObject::SetAttribute(LPCWSTR name, LPCWSTR value) {
    const std::u16string_view key = ViewOf(name);
    for (auto& [storedName, storedValue] : attributes_) {
        if (storedName == key) {
            storedValue = ViewOf(value);
            return 1;
        }
    }
    attributes_.emplace_back(key, ViewOf(value));
    return 1;
}

int CXmlObject::EndElement() { return 0; }

std::u16string CXmlObject::GetName() { return name_; }

std::u16string CXmlObject::GetText() { return text_; }

int CXmlObject::SetText(LPCWSTR text) {
    if (text == nullptr) return 0;
    text_ = text;
    return 1;
}

int CXmlObject::GetChildCount() { return static_cast<int>(children_.size()); }

IXmlObject* CXmlObject::GetParent() { return parent_; }

int CXmlObject::GetDepth() {
    int depth = 0;
    for (IXmlObject* node = parent_; node != nullptr; node = node->GetParent()) ++depth;
    return depth;
}

IXmlObject* CXmlObject::GetChild(int index) {
    return children_[CheckedIndex(index, children_.size(), "CXmlObject::GetChild")];
}

int CXmlObject::GetAttributeCount() { return static_cast<int>(attributes_.size()); }

int CXmlObject::GetAttribute(int index, std::u16string& name, std::u16string& value) {
    const auto& pair = attributes_[CheckedIndex(index, attributes_.size(), "CXmlObject::GetAttribute")];
    name = pair.first;
    value = pair.second;
    return 1;
}

bool CXmlObject::FindAttribute(LPCWSTR name, std::u16string& value) {
    const std::u16string_view key = ViewOf(name);
    for (const auto& [storedName, storedValue] : attributes_) {
        if (storedName == key) {
            value = storedValue;
            return true;
        }
    }
    return false;
}
