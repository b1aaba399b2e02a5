// The running panel's reader of a second start's request, over the bytes a
// connection has sent so far: whatever they are, a request it takes is
// within its bounds and encodes back to the bytes it read; every shorter
// beginning of those bytes is told as a request still coming, never as a
// whole one or a bad one; and bytes it calls the beginning of a request are
// shorter than the longest request.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "second_start_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string model;
    std::vector<std::string> switches;
    const orvhost::RequestBytes read = orvhost::ParseSecondStartRequest(bytes, model, switches);
    if (read == orvhost::RequestBytes::Partial && size >= orvhost::kLongestRequest) std::abort();
    if (read != orvhost::RequestBytes::Whole) return 0;
    if (model.size() > orvhost::kLongestModelName || switches.size() > orvhost::kMostProgramSwitches) std::abort();
    for (const std::string& each : switches)
        if (!orvhost::IsProgramSwitch(each)) std::abort();
    const std::string again = orvhost::EncodeSecondStartRequest(model, switches);
    if (again.size() > size || again.size() > orvhost::kLongestRequest || !bytes.starts_with(again)) std::abort();
    for (size_t cut = 0; cut < again.size(); ++cut) {
        std::string partModel;
        std::vector<std::string> partSwitches;
        if (orvhost::ParseSecondStartRequest(bytes.substr(0, cut), partModel, partSwitches) !=
            orvhost::RequestBytes::Partial)
            std::abort();
    }
    return 0;
}
