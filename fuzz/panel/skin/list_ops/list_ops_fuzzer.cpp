// The drop list's arithmetic under any geometry, item count and script of
// keys, wheel, scroll steps and hits: offsets stay in [0, maximum], the hot
// index stays an item, and a hit names an item or -1.
#include <cstdint>
#include <cstring>

#include "panel/skin/drop_list_math.h"

namespace {

int Int(const std::uint8_t*& data, std::size_t& size) {
    std::int32_t value = 0;
    const std::size_t take = size < 4 ? size : 4;
    std::memcpy(&value, data, take);
    data += take;
    size -= take;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace drop_list;
    const Margins margins{Int(data, size), Int(data, size), Int(data, size), Int(data, size)};
    const int itemHeight = Int(data, size);
    const int count = Int(data, size) & 0xFFFF;
    const RECT items{Int(data, size), Int(data, size), Int(data, size), Int(data, size)};
    ContentHeight(margins, itemHeight, count);
    Overflow(margins, itemHeight, count, Int(data, size));
    const int maximum = ScrollMaximum(itemHeight, count, items);
    if (maximum < 0) __builtin_trap();
    int offset = 0;
    int hot = -1;
    while (size > 0) {
        const int op = *data % 4;
        ++data;
        --size;
        switch (op) {
            case 0: offset = Step(offset, Int(data, size), itemHeight, maximum); break;
            case 1: hot = MoveHot(hot, Int(data, size), count); break;
            case 2: {
                const POINT point{Int(data, size), Int(data, size)};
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
    return 0;
}
