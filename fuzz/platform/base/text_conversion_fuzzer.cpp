// Outside text reaches the system as UTF-8, ANSI bytes and GUID strings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/base/guid.h"
#include "platform/base/text_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string wide = base::Utf8ToUtf16(bytes);
    if (base::Utf8ToUtf16(base::Utf16ToUtf8(wide)) != wide) std::abort();  // UTF-8 output is well formed
    const std::u16string units(reinterpret_cast<const char16_t*>(data), size / 2);
    (void)base::Utf16ToUtf8(units);
    (void)base::WideToAnsi(units);
    (void)base::ParseGuid(bytes);
    (void)base::ParseGuid(units);
    return 0;
}
