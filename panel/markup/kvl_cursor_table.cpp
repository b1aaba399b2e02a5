#include "panel/markup/kvl_cursor_table.h"

const KvlCursorRow& FindKvlCursor(std::u16string_view name) {
    for (const KvlCursorRow& row : kKvlCursors)
        if (row.name == name) return row;
    return kKvlCursors[0];
}
