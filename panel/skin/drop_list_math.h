#pragma once
// The drop list's arithmetic, apart from its window: content size, overflow,
// where items lie at a scroll offset, which item a point hits, and the
// clamps of every scroll (buttons, wheel, keys). Offsets are in pixels from
// the top of the first item; all sums are 64-bit and saturate into int, so a
// huge item height or count from markup cannot wrap.
#include "platform/ui/windef.h"

namespace drop_list {

struct Margins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// An empty list is as high as three items, so an empty combo still opens.
int ContentHeight(const Margins& margins, int itemHeight, int count);
// How far the content exceeds the client height (the scroll bar shows from 1).
int Overflow(const Margins& margins, int itemHeight, int count, int clientHeight);
// The largest offset: the last item's bottom on the items area's bottom; 0
// when everything fits.
int ScrollMaximum(int itemHeight, int count, const RECT& itemsRect);
// The item's top at an offset.
long long ItemTop(const RECT& itemsRect, int offset, int index, int itemHeight);
// The item shows (at least partly) in the items area.
bool ItemShows(const RECT& itemsRect, int offset, int index, int itemHeight);
// The item under y, -1 when none (past the last item, or outside the area).
int ItemAt(const RECT& itemsRect, int offset, int itemHeight, int count, POINT point);
// The smallest offset at or above `offset` that shows the item's bottom,
// and the largest at or below it that shows its top.
int RevealBottom(const RECT& itemsRect, int offset, int index, int itemHeight);
int RevealTop(const RECT& itemsRect, int offset, int index, int itemHeight);
// One scroll step of an item height up (direction < 0) or down, clamped to
// [0, maximum].
int Step(int offset, int direction, int itemHeight, int maximum);
// The hot index after an arrow key: up stops at 0, down at the last item;
// with no hot item (-1) down starts at 0.
int MoveHot(int hot, int direction, int count);

}  // namespace drop_list
