/*
 * Does the arithmetic of a scrolling list of equally high rows: its height, which row lies where,
 * and how the scroll offset and hot row move. Offsets are pixels scrolled down from the first row.
 * Sums and products are formed in 64 bits, and results returned as int pixels are held to the int
 * range, so extreme counts or heights do not wrap.
 */
#include "panel/skin/drop_list_math.h"

#include <algorithm>
#include <climits>

namespace drop_list {
namespace {

int Saturate(long long value) { return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX)); }

}  // namespace

int ContentHeight(const Margins& margins, int itemHeight, int count) {
    // An empty list is given the height of three rows: margins 2 and 2 with rows of 20 make 64.
    const long long items = count == 0 ? 3 : count;
    return Saturate(static_cast<long long>(margins.top) + margins.bottom + static_cast<long long>(itemHeight) * items);
}

// Unlike ContentHeight this uses the real count; a negative result is the room left over.
int Overflow(const Margins& margins, int itemHeight, int count, int clientHeight) {
    return Saturate(static_cast<long long>(margins.top) + margins.bottom + static_cast<long long>(itemHeight) * count -
                    clientHeight);
}

int ScrollMaximum(int itemHeight, int count, const RECT& itemsRect) {
    // Ten rows of 20 in an area 100 high can scroll by 100; a list that fits gives 0.
    const long long maximum = static_cast<long long>(itemHeight) * count + itemsRect.top - itemsRect.bottom;
    return Saturate(std::max<long long>(0, maximum));
}

long long ItemTop(const RECT& itemsRect, int offset, int index, int itemHeight) {
    return static_cast<long long>(itemsRect.top) - offset + static_cast<long long>(index) * itemHeight;
}

bool ItemShows(const RECT& itemsRect, int offset, int index, int itemHeight) {
    const long long top = ItemTop(itemsRect, offset, index, itemHeight);
    // Both comparisons are strict: a partly visible row counts, one that only touches an edge does
    // not.
    return static_cast<long long>(itemsRect.top) - itemHeight < top && top < itemsRect.bottom;
}

int ItemAt(const RECT& itemsRect, int offset, int itemHeight, int count, POINT point) {
    // The height test also guards the division below.
    if (itemHeight <= 0 || point.x < itemsRect.left || point.x >= itemsRect.right || point.y < itemsRect.top ||
        point.y >= itemsRect.bottom) {
        return -1;
    }
    // With top 5, offset 30 and rows of 20, y 15 gives (10 + 30) / 20 = row 2.
    const long long index = (static_cast<long long>(point.y) - itemsRect.top + offset) / itemHeight;
    return index >= 0 && index < count ? static_cast<int>(index) : -1;
}

int RevealBottom(const RECT& itemsRect, int offset, int index, int itemHeight) {
    // Row 7 of height 20 in an area 100 high needs offset 160 - 100 = 60. The offset is only ever
    // raised here, and only lowered in RevealTop.
    const long long needed = static_cast<long long>(index + 1LL) * itemHeight + itemsRect.top - itemsRect.bottom;
    return Saturate(std::max<long long>(offset, needed));
}

int RevealTop(const RECT& /*itemsRect*/, int offset, int index, int itemHeight) {
    const long long top = static_cast<long long>(index) * itemHeight;
    return Saturate(std::min<long long>(offset, top));
}

int Step(int offset, int direction, int itemHeight, int maximum) {
    // Direction 0 counts as forward.
    const long long moved = static_cast<long long>(offset) + (direction < 0 ? -1LL : 1LL) * itemHeight;
    return Saturate(std::clamp<long long>(moved, 0, std::max(0, maximum)));
}

// Moves without wrapping round. With no hot row (-1), either direction lands on row 0; an empty
// list gives -1.
int MoveHot(int hot, int direction, int count) {
    if (count <= 0) return -1;
    if (direction < 0) return std::max(0, hot - 1);
    return std::min(count - 1, hot + 1);
}

}  // namespace drop_list
