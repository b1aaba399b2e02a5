#pragma once
// What a headset keeps across a restart, as the stand-ins keep it: a text
// file beside the library ("Headset.values"), written whole (beside it and
// renamed over it) whenever a kept value changes and read when the library
// loads. It belongs to the model it was written under: a file kept for
// another model (another device) is not read, so that device starts from
// its model's values.
//
//   orvanta-kept-values 1 <model fingerprint, 16 hexadecimal digits>
//   <key> TAB <text>                      one value a line
//
// Keys are the library's own (no tab, no line break); in a text '%', tab,
// CR and LF stand as "%25", "%09", "%0D" and "%0A". A line that does not
// read is skipped; a file that does not read as a whole keeps nothing.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/outside/common/call_log.h"

namespace outside {

inline constexpr const char* kKeptValuesFileName = "Headset.values";

using KeptValues = std::map<std::string, std::string>;

// The model text's fingerprint (64-bit FNV-1a), the same in every build.
uint64_t ModelFingerprint(std::string_view modelText);

// The file's text for these values, and the values of a file's text (none
// when it was kept for another model; lines that do not read are skipped
// and logged). The second answers the first's values whole.
std::string KeptValuesText(uint64_t fingerprint, const KeptValues& values);
KeptValues ParseKeptValues(std::string_view text, uint64_t fingerprint, CallLog& log);
// A file holds no more values than this; the rest are skipped.
inline constexpr size_t kMaxKeptValues = 8192;

// The values kept in `folder` for the model of that fingerprint; none when
// there is no file, it was kept for another model or it does not read
// (logged, with the line for a line skipped).
KeptValues ReadKeptValues(const std::string& folder, uint64_t fingerprint, CallLog& log);
// Writes the values for the model; false (logged) when the file cannot be
// written, which leaves an earlier file as it was.
bool WriteKeptValues(const std::string& folder, uint64_t fingerprint, const KeptValues& values, CallLog& log);
// Forgets whatever the folder keeps.
void ForgetKeptValues(const std::string& folder);

}  // namespace outside
