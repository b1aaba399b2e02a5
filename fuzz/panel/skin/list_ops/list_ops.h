#pragma once
// One family of list operations the list_ops target drives: each reads its
// own script from the bytes it is given and traps when an invariant breaks.
#include <cstddef>
#include <cstdint>

namespace list_ops {

// Reads little-endian values; past the end every value is 0.
class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return size_ == 0; }
    std::uint8_t Byte() {
        if (size_ == 0) return 0;
        --size_;
        return *data_++;
    }
    std::int32_t Int() {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) value |= static_cast<std::uint32_t>(Byte()) << shift;
        return static_cast<std::int32_t>(value);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// The drop list's arithmetic: geometry, scroll steps, hot moves, hits.
void DropListArithmetic(Script& script);
// A popup menu with sub-menus: items added and removed at any index, any
// margins, widths, aligns and points, pointer moves, clicks, keys and fade
// ticks.
void MenuOperations(Script& script);

}  // namespace list_ops
