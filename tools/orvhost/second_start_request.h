#pragma once
// What a second start from the host sends a running panel, and how the
// panel reads it: the program's switches and the headset model the asker
// names. The bytes come from another process, so reading bounds every count
// and length before it reads what they announce.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvhost {

// The panel program's switches a command line may hand it ("/q", "/h"):
// at most this many, each a '/' and up to kLongestProgramSwitch - 1
// printable characters, no blanks or quotes (neither '"' nor '\''; a second
// start hands them to a running panel as its command line).
inline constexpr size_t kMostProgramSwitches = 16;
inline constexpr size_t kLongestProgramSwitch = 32;
bool IsProgramSwitch(std::string_view text);
// The switches as the program's command line after its executable ("/h /q").
std::string SwitchesLine(const std::vector<std::string>& switches);

// What the running panel does with a second start given those switches,
// for the second start's line ("it comes forward", "it closes").
std::string SecondStartEffect(const std::vector<std::string>& switches);

// A model's name longer than this is no request.
inline constexpr size_t kLongestModelName = 32;

// The request: a magic line, a count, then each string's little-endian
// 32-bit length and bytes; the model's name first, then the switches.
std::string EncodeSecondStartRequest(const std::string& model, const std::vector<std::string>& switches);

// No request is longer: the magic, the count, and every string at its
// bound with its length.
inline constexpr size_t kLongestRequest =
    23 + 4 + (1 + kMostProgramSwitches) * 4 + kLongestModelName + kMostProgramSwitches * kLongestProgramSwitch;

// What the bytes a connection has sent so far hold: a whole request (any
// bytes after it are not read), the beginning of one (more may come), or
// something that no bytes added can make a request: another magic, a count
// or length past its bound, a switch the program takes none of.
enum class RequestBytes { Whole, Partial, Bad };
// Reads the request from `bytes`; `model` and `switches` are filled only
// when it is whole. The bytes are a stranger's: every count and length is
// checked against its bound before it is used.
RequestBytes ParseSecondStartRequest(std::string_view bytes, std::string& model, std::vector<std::string>& switches);

}  // namespace orvhost
