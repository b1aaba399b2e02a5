// The stand-ins' reader of the values a headset keeps, on arbitrary text
// (kept for the model of fingerprint 0): it keeps no more values than its
// limit, and what it read, written again unless the writer refuses it,
// reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/outside/common/kept_values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    outside::CallLog log;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const outside::KeptValues values = outside::ParseKeptValues(text, 0, log);
    if (values.size() > outside::kMaxKeptValues) std::abort();
    // The writer refuses what the reader would not take back (escapes may
    // make a line longer than it was read); what it writes reads back whole.
    std::string written;
    if (outside::KeptValuesText(0, values, written) != outside::KeptWrite::Written) return 0;
    if (written.size() > outside::kMaxKeptFileBytes || outside::ParseKeptValues(written, 0, log) != values) std::abort();
    return 0;
}
