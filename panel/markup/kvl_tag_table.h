#pragma once
// The markup's tags as data: exact, case-sensitive names in the order they
// are tested, and the element each makes. A maker that cannot make its
// control (a popup menu is made only by its owner) makes nothing: the
// element is logged and skipped with its subtree, as an unknown tag is.
#include <span>
#include <string_view>

#include "panel/markup/kvl_context.h"

class IKvlObject;

struct KvlTagRow {
    std::u16string_view tag;
    IKvlObject* (*make)(const KvlContext& context);
};

std::span<const KvlTagRow> KvlTagTable();
// The row of the tag; null for unknown tags and "Window", which only ever
// stands for an existing dialog.
const KvlTagRow* FindKvlTag(std::u16string_view tag);
