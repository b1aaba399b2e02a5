// A registry file is outside input (the host keeps the machine's state in
// one). Any bytes either load or are refused with a line; whatever loads
// saves to a file that loads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/kernel/registry_tree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kernel::RegistryTree tree;
    const std::string empty = tree.SaveText();
    const kernel::RegistryLoadResult result = tree.LoadText(text);
    if (!result.Ok()) {
        if (result.line == 0 || tree.SaveText() != empty) std::abort();  // a line is named, nothing loaded
        return 0;
    }
    const std::string saved = tree.SaveText();
    kernel::RegistryTree again;
    if (!again.LoadText(saved).Ok() || again.SaveText() != saved) std::abort();
    return 0;
}
