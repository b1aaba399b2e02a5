#include "second_start_request.h"

#include <algorithm>
#include <cstdint>

namespace orvhost {
namespace {

// What a request starts with: a stranger's bytes on the socket (or an older
// host's request) are told apart before anything is read as a length.
constexpr std::string_view kRequestMagic = "orvhost second start 1\n";
static_assert(kRequestMagic.size() == 23, "kLongestRequest counts the magic's bytes");
// The model's name and the switches.
constexpr size_t kMostStrings = 1 + kMostProgramSwitches;

void PutLength(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift & 0xFF));
}

// The bytes read front to back: each take either has what it asks for, or
// tells that the bytes ended first.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool Take(size_t size, std::string_view& taken) {
        if (bytes_.size() < size) return false;
        taken = bytes_.substr(0, size);
        bytes_.remove_prefix(size);
        return true;
    }
    bool TakeLength(uint32_t& value) {
        std::string_view taken;
        if (!Take(4, taken)) return false;
        const auto byte = [&taken](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(taken[at])); };
        value = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
        return true;
    }
    std::string_view Rest() const { return bytes_; }

private:
    std::string_view bytes_;
};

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

RequestBytes ParseSecondStartRequest(std::string_view bytes, std::string& model, std::vector<std::string>& switches) {
    Reader reader(bytes);
    std::string_view magic;
    if (!reader.Take(kRequestMagic.size(), magic))
        return kRequestMagic.starts_with(reader.Rest()) ? RequestBytes::Partial : RequestBytes::Bad;
    if (magic != kRequestMagic) return RequestBytes::Bad;
    uint32_t count = 0;
    if (!reader.TakeLength(count)) return RequestBytes::Partial;
    if (count == 0 || count > kMostStrings) return RequestBytes::Bad;
    std::vector<std::string_view> strings;
    for (uint32_t index = 0; index < count; ++index) {
        uint32_t length = 0;
        const size_t longest = index == 0 ? kLongestModelName : kLongestProgramSwitch;
        if (!reader.TakeLength(length)) return RequestBytes::Partial;
        if (length > longest) return RequestBytes::Bad;
        std::string_view text;
        if (!reader.Take(length, text)) return RequestBytes::Partial;
        if (index > 0 && !IsProgramSwitch(text)) return RequestBytes::Bad;
        strings.push_back(text);
    }
    model.assign(strings.front());
    switches.assign(strings.begin() + 1, strings.end());
    return RequestBytes::Whole;
}

bool IsProgramSwitch(std::string_view text) {
    return text.size() >= 2 && text.size() <= kLongestProgramSwitch && text[0] == '/' &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c <= '~' && c != '"' && c != '\''; });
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
