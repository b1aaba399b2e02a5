// The stand-ins' reader of the values a headset keeps, on arbitrary text
// (kept for the model of fingerprint 0): it keeps no more values than its
// limit, and what it read, written again, reads back the same.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/outside/common/headset_model.h"
#include "platform/outside/common/kept_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    outside::CallLog log;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const outside::KeptValues values = outside::ParseKeptValues(text, 0, log);
    if (values.size() > outside::kMaxKeptValues) std::abort();
    const std::string written = outside::KeptValuesText(0, values);
    // A line the writer made longer (escapes) than the reader takes is
    // outside this check.
    size_t longest = 0;
    for (size_t at = 0, end; at < written.size(); at = end + 1) {
        end = written.find('\n', at);
        longest = std::max(longest, end - at);
    }
    if (longest <= outside::kMaxLineBytes && outside::ParseKeptValues(written, 0, log) != values) std::abort();
    return 0;
}
