#pragma once
// Element attributes as data: one row per attribute name (exact, case-
// sensitive), one small function per row, one walker.
#include <optional>
#include <string_view>

#include "platform/base/windows_types.h"

template <typename Element>
struct KvlAttributeRow {
    std::u16string_view name;
    void (*apply)(Element& element, LPCWSTR value);
};

// Runs the row named `name`; false when no row has that name.
template <typename Element, size_t Count>
bool ApplyKvlAttributeRow(const KvlAttributeRow<Element> (&rows)[Count], Element& element, LPCWSTR name,
                          LPCWSTR value) {
    const std::u16string_view wanted(name);
    for (const KvlAttributeRow<Element>& row : rows) {
        if (row.name != wanted) continue;
        row.apply(element, value);
        return true;
    }
    return false;
}

// The markup's exact words: whole text, case-sensitive.
inline bool IsKvlWord(LPCWSTR value, std::u16string_view word) { return std::u16string_view(value) == word; }

// "Stretch": 1 none, 2 uniform, 3 uniform to fill; any other word (Fill
// among them) leaves the mode.
inline std::optional<int> KvlStretchMode(LPCWSTR value) {
    if (IsKvlWord(value, u"None")) return 1;
    if (IsKvlWord(value, u"Uniform")) return 2;
    if (IsKvlWord(value, u"UniformToFill")) return 3;
    return std::nullopt;
}
