// The running panel's reader of a second start's request, over a socket as
// it reads it: whatever bytes come, it ends (at their end), and what it
// takes is within its bounds and encodes back to the bytes it read.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "second_start_request.h"

namespace {

// A request is some hundreds of bytes; a socket's buffer holds far more
// than this, so the write never waits for the reader.
constexpr size_t kLongestInput = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kLongestInput) return 0;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) std::abort();
    if (size > 0 && send(ends[1], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) std::abort();
    shutdown(ends[1], SHUT_WR);
    std::string model;
    std::vector<std::string> switches;
    const bool read = orvhost::ReadSecondStartRequest(ends[0], model, switches);
    close(ends[0]);
    close(ends[1]);
    if (!read) return 0;
    if (model.size() > orvhost::kLongestModelName || switches.size() > orvhost::kMostProgramSwitches) std::abort();
    for (const std::string& each : switches)
        if (!orvhost::IsProgramSwitch(each)) std::abort();
    const std::string again = orvhost::EncodeSecondStartRequest(model, switches);
    if (again.size() > size || again.compare(0, again.size(), reinterpret_cast<const char*>(data), again.size()) != 0)
        std::abort();
    return 0;
}
