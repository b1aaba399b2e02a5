// The drop list's arithmetic under any geometry, item count and script of
// keys, wheel, scroll steps and hits: offsets stay in [0, maximum], the hot
// index stays an item, and a hit names an item or -1.
#include "fuzz/panel/skin/list_ops/list_ops.h"
#include "panel/skin/drop_list_math.h"

namespace list_ops {

void DropListArithmetic(Script& in) {
    using namespace drop_list;
    const Margins margins{in.Int(), in.Int(), in.Int(), in.Int()};
    const int itemHeight = in.Int();
    const int count = in.Int() & 0xFFFF;
    const RECT items{in.Int(), in.Int(), in.Int(), in.Int()};
    ContentHeight(margins, itemHeight, count);
    Overflow(margins, itemHeight, count, in.Int());
    const int maximum = ScrollMaximum(itemHeight, count, items);
    if (maximum < 0) __builtin_trap();
    int offset = 0;
    int hot = -1;
    while (!in.Empty()) {
        switch (in.Byte() % 4) {
            case 0: offset = Step(offset, in.Int(), itemHeight, maximum); break;
            case 1: hot = MoveHot(hot, in.Int(), count); break;
            case 2: {
                const POINT point{in.Int(), in.Int()};
                const int hit = ItemAt(items, offset, itemHeight, count, point);
                if (hit < -1 || hit >= count) __builtin_trap();
                break;
            }
            case 3:
                if (hot >= 0 && itemHeight > 0) {
                    RevealBottom(items, offset, hot, itemHeight);
                    RevealTop(items, offset, hot, itemHeight);
                    ItemShows(items, offset, hot, itemHeight);
                }
                break;
        }
        if (offset < 0 || offset > maximum) __builtin_trap();
        if (hot < -1 || hot >= count) __builtin_trap();
    }
}

}  // namespace list_ops
