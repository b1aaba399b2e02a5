// Operations on the toolkit's lists with any index, geometry and input. The
// first byte picks the family (a row below); the rest is that family's
// script. A new family is a new row.
#include <cstdint>
#include <iterator>

#include "fuzz/panel/skin/list_ops/list_ops.h"

namespace {

constexpr void (*kFamilies[])(list_ops::Script&) = {
    &list_ops::DropListArithmetic,
    &list_ops::MenuOperations,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    list_ops::Script script(data, size);
    const std::uint8_t family = script.Byte();
    if (family >= std::size(kFamilies)) return 0;
    kFamilies[family](script);
    return 0;
}
