#include "second_start_request.h"

#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace orvhost {
namespace {

// What a request starts with: a stranger's bytes on the socket (or an older
// host's request) are told apart before anything is read as a length.
constexpr std::string_view kRequestMagic = "orvhost second start 1\n";
// The model's name and the switches.
constexpr size_t kMostStrings = 1 + kMostProgramSwitches;

bool ReceiveAll(int connection, void* data, size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::recv(connection, bytes, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

void PutLength(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift & 0xFF));
}

bool ReceiveLength(int connection, uint32_t& value) {
    std::array<unsigned char, 4> bytes{};
    if (!ReceiveAll(connection, bytes.data(), bytes.size())) return false;
    value = static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}

// The program's switches as its single instance hands them on, in the
// order the running panel applies them; "/h" is dropped by the second start
// and "/d" changes nothing in a panel that runs.
struct SwitchEffect {
    std::string_view name;
    unsigned bit;
    std::string_view effect;  // empty: none in a running panel
};
constexpr SwitchEffect kSwitchEffects[] = {
    {"/d", 1, ""}, {"/h", 2, ""}, {"/u", 4, "empties its data folder"},
    {"/i", 16, "puts back the factory settings"}, {"/q", 8, "closes"},
};
constexpr unsigned kDroppedBits = 2;
// The running panel takes a sum from 1 to 16 as switches; any other (none,
// or "/q" with "/i") only brings it forward.
constexpr unsigned kMostTakenFlags = 16;

}  // namespace

std::string SecondStartEffect(const std::vector<std::string>& switches) {
    unsigned flags = 0;
    for (const SwitchEffect& row : kSwitchEffects)
        if (std::find(switches.begin(), switches.end(), row.name) != switches.end()) flags |= row.bit;
    flags &= ~kDroppedBits;
    if (flags == 0 || flags > kMostTakenFlags) return "it comes forward";
    std::string effects;
    for (const SwitchEffect& row : kSwitchEffects)
        if ((flags & row.bit) != 0 && !row.effect.empty())
            effects += (effects.empty() ? "it " : " and ") + std::string(row.effect);
    return effects.empty() ? "nothing changes in a panel that runs" : effects;
}

bool ReadSecondStartRequest(int connection, std::string& model, std::vector<std::string>& switches) {
    std::string magic(kRequestMagic.size(), '\0');
    if (!ReceiveAll(connection, magic.data(), magic.size()) || magic != kRequestMagic) return false;
    uint32_t count = 0;
    if (!ReceiveLength(connection, count) || count == 0 || count > kMostStrings) return false;
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t length = 0;
        const size_t longest = index == 0 ? kLongestModelName : kLongestProgramSwitch;
        if (!ReceiveLength(connection, length) || length > longest) return false;
        std::string text(length, '\0');
        if (!ReceiveAll(connection, text.data(), text.size())) return false;
        if (index == 0) model = std::move(text);
        else if (IsProgramSwitch(text)) switches.push_back(std::move(text));
        else return false;
    }
    return true;
}

bool IsProgramSwitch(std::string_view text) {
    return text.size() >= 2 && text.size() <= kLongestProgramSwitch && text[0] == '/' &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c <= '~' && c != '"'; });
}

std::string SwitchesLine(const std::vector<std::string>& switches) {
    std::string line;
    for (const std::string& each : switches) line += (line.empty() ? "" : " ") + each;
    return line;
}

std::string EncodeSecondStartRequest(const std::string& model, const std::vector<std::string>& switches) {
    std::string out(kRequestMagic);
    PutLength(out, static_cast<uint32_t>(1 + switches.size()));
    PutLength(out, static_cast<uint32_t>(model.size()));
    out += model;
    for (const std::string& each : switches) {
        PutLength(out, static_cast<uint32_t>(each.size()));
        out += each;
    }
    return out;
}

}  // namespace orvhost
