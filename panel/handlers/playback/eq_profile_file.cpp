/*
 * Turns the bytes of a user profile file into a sorted map of names and gains, and such a map back
 * into bytes. ParseProfiles walks the records with one running offset and compares what is left
 * with what a record needs before reading it. A failure goes through Refuse, which empties the
 * map, so a caller never sees half a list. SerializeProfiles writes the same layout with no end
 * marker, since the reader also stops where the bytes run out. File access is left to the callers.
 */
#include "panel/handlers/playback/eq_profile_file.h"

#include <cmath>
#include <cstring>

namespace eq_profiles {
namespace {

constexpr uint64_t kGainBytes = kBandCount * sizeof(float);

uint32_t ReadU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

// Shifting puts the low byte first whatever the host's byte order: 3 becomes 03 00 00 00, which
// ReadU32 reverses.
void AppendU32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

ReadResult Refuse(ProfileMap& out, ReadError error, size_t record, uint64_t offset) {
    out.clear();
    return {error, record, offset};
}

}  // namespace

const char* ReadErrorName(ReadError error) {
    switch (error) {
    case ReadError::None: return "none";
    case ReadError::NameTooLong: return "name longer than 255 units";
    case ReadError::RecordPastEnd: return "record past the end of the file";
    case ReadError::GainNotFinite: return "gain not finite";
    case ReadError::FileTooLarge: return "file too large";
    case ReadError::Unreadable: return "unreadable";
    }
    return "unknown";
}

ReadResult ParseProfiles(std::span<const uint8_t> bytes, ProfileMap& out) {
    out.clear();
    if (bytes.size() > kMaxFileBytes) return Refuse(out, ReadError::FileTooLarge, 0, kMaxFileBytes);
    uint64_t at = 0;
    for (size_t record = 0; at < bytes.size(); ++record) {
        const uint64_t remaining = bytes.size() - at;
        if (remaining < sizeof(uint32_t)) return Refuse(out, ReadError::RecordPastEnd, record, at);
        const uint32_t units = ReadU32(bytes.data() + at);
        // Bytes after a zero count are not examined, and the result is still a success.
        if (units == 0) break;
        if (units > kMaxNameUnits) return Refuse(out, ReadError::NameTooLong, record, at);
        const uint64_t nameBytes = uint64_t{units} * 2;
        // `remaining` is at least 4 here, so the subtraction cannot wrap. A three-unit name needs
        // 6 + 40 = 46 bytes after its count.
        if (remaining - sizeof(uint32_t) < nameBytes + kGainBytes)
            return Refuse(out, ReadError::RecordPastEnd, record, at);
        const uint8_t* name = bytes.data() + at + sizeof(uint32_t);
        std::u16string text;
        for (uint32_t i = 0; i < units; ++i) {
            const char16_t unit = static_cast<char16_t>(name[2 * i] | name[2 * i + 1] << 8);
            if (unit == 0) break;
            text.push_back(unit);
        }
        const uint64_t gainsAt = at + sizeof(uint32_t) + nameBytes;
        Gains gains{};
        for (size_t band = 0; band < kBandCount; ++band) {
            const uint32_t bits = ReadU32(bytes.data() + gainsAt + band * sizeof(float));
            std::memcpy(&gains[band], &bits, sizeof(float));
            if (!std::isfinite(gains[band]))
                return Refuse(out, ReadError::GainNotFinite, record, gainsAt + band * sizeof(float));
        }
        // An earlier record of the name stays. A name that is empty once cut
        // at its NUL would be written back as the list's end: it is dropped.
        if (!text.empty()) out.emplace(std::move(text), gains);
        // The step uses the stored unit count, not the length of the cut text, so a NUL inside a
        // name does not shift the next record. With three units a record takes 4 + 6 + 40 = 50
        // bytes.
        at = gainsAt + kGainBytes;
    }
    return {};
}

std::string SerializeProfiles(const ProfileMap& profiles) {
    std::string out;
    for (const auto& [name, gains] : profiles) {
        // Either would end or refuse the list when it is read back.
        if (name.empty() || name.size() > kMaxNameUnits) continue;
        AppendU32(out, static_cast<uint32_t>(name.size()));
        for (char16_t unit : name) {
            out.push_back(static_cast<char>(unit & 0xFF));
            out.push_back(static_cast<char>(unit >> 8));
        }
        for (float gain : gains) {
            uint32_t bits = 0;
            std::memcpy(&bits, &gain, sizeof(bits));
            AppendU32(out, bits);
        }
    }
    return out;
}

}  // namespace eq_profiles
