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
// CR and LF stand as "%25", "%09", "%0D" and "%0A". Every line ends with its
// break, the last one too, so a file cut short inside a line (a value, a key
// or the first line) shows it: that line is skipped, as is a line that does
// not read; a file whose first line does not read keeps nothing. A file cut
// exactly after a break reads as one with fewer values: the format carries
// no sign of it.
//
// A write goes to a partial file beside it ("Headset.values.partial-<pid>-
// <unique>"), held under an exclusive lock (flock) from its creation until
// it is renamed over the kept one: two libraries, of one process or of two,
// may keep values in one folder. A partial nobody holds is what a write that
// ended mid-way (a crash, a kill) left; the next start or write removes it.
#include <cstddef>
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

// What a kept file may hold. The reader drops a file larger than the first
// whole, skips a line (without its break) longer than the second and every
// value past the third; the writer refuses values that would pass any of
// them, so that what it wrote is what the next start reads.
inline constexpr size_t kMaxKeptFileBytes = 1 << 20;
inline constexpr size_t kMaxKeptLineBytes = 4096;
inline constexpr size_t kMaxKeptValues = 8192;

// What a write of the values came to. Refused ones leave the file as it was.
enum class KeptWrite {
    Written,
    BadKey,         // refused: a key the reader cannot take (empty, or a tab or line break in it)
    LineTooLong,    // refused: a value's line would pass kMaxKeptLineBytes
    FileTooLarge,   // refused: the file would pass kMaxKeptFileBytes
    TooManyValues,  // refused: more than kMaxKeptValues
    NotWritten,     // the folder would not take the file
};
constexpr bool IsRefused(KeptWrite result) { return result != KeptWrite::Written && result != KeptWrite::NotWritten; }

// The file's text for these values, or the limit they would pass (the text
// is then left empty); and the values of a file's text (none when it was
// kept for another model; lines that do not read are skipped and logged).
// The second answers the first's values whole.
KeptWrite KeptValuesText(uint64_t fingerprint, const KeptValues& values, std::string& text);
KeptValues ParseKeptValues(std::string_view text, uint64_t fingerprint, CallLog& log);

// The values kept in `folder` for the model of that fingerprint; none when
// there is no file, it was kept for another model or it does not read
// (logged, with the line for a line skipped). A partial file an ended write
// left beside it goes first (logged).
KeptValues ReadKeptValues(const std::string& folder, uint64_t fingerprint, CallLog& log);
// Writes the values for the model, after removing what an ended write left.
// Anything but Written is logged and leaves an earlier file as it was; a
// refusal writes nothing.
KeptWrite WriteKeptValues(const std::string& folder, uint64_t fingerprint, const KeptValues& values, CallLog& log);
// Why the kept file in `folder` is not read whole, in words for a person
// (it cannot be read, is larger than the reader takes, is no kept file, was
// cut short inside a line, or holds lines or values the reader skips); empty when it reads whole, when
// there is none, and when it was kept for another model (another device's,
// not a broken one). The reader's own answer: a start over such a file
// keeps what it could read, and its next write replaces the file.
std::string KeptValuesFault(const std::string& folder);
// Forgets whatever the folder keeps.
void ForgetKeptValues(const std::string& folder);

}  // namespace outside
