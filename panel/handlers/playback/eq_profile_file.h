#pragma once
// The equaliser pages' user profile files: records to the end of the file,
// each a little-endian u32 N, N UTF-16LE units of name, ten IEEE floats of
// band gains. A zero N ends the list; a name ends at its first NUL; the
// first of equal names wins. The reader checks before it takes: a name of
// more than 255 units, a record past the end of the file or a gain that is
// not finite refuses the whole file (nothing of it is kept). A name that is
// empty once cut at its NUL is dropped.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>

namespace eq_profiles {

inline constexpr size_t kBandCount = 10;
inline constexpr uint32_t kMaxNameUnits = 255;
// A file larger than this is no profile list the panel wrote.
inline constexpr uint64_t kMaxFileBytes = 4u << 20;

using Gains = std::array<float, kBandCount>;
// Ordered by the names' UTF-16 code units.
using ProfileMap = std::map<std::u16string, Gains>;

enum class ReadError { None, NameTooLong, RecordPastEnd, GainNotFinite, FileTooLarge, Unreadable };

struct ReadResult {
    ReadError error = ReadError::None;
    size_t record = 0;    // 0-based record where the file went wrong
    uint64_t offset = 0;  // byte offset of the field that went wrong

    bool ok() const { return error == ReadError::None; }
};

// `out` is left empty unless the whole file is good.
ReadResult ParseProfiles(std::span<const uint8_t> bytes, ProfileMap& out);
std::string SerializeProfiles(const ProfileMap& profiles);
const char* ReadErrorName(ReadError error);

}  // namespace eq_profiles
