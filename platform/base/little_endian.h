/*
 * Builds and splits integers byte by byte, so the result depends on neither the host's byte order
 * nor alignment. Wider routines are composed from narrower ones. Nothing here checks bounds: the
 * caller's pointer must cover the whole field.
 */
#pragma once
// Reads and writes of packed little-endian fields (descriptors, registry
// binaries, property buffers) at any alignment.
#include <cstdint>

namespace base {

constexpr std::uint16_t ReadLe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t ReadLe24(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16);
}
constexpr std::uint32_t ReadLe32(const std::uint8_t* p) {
    return ReadLe24(p) | (static_cast<std::uint32_t>(p[3]) << 24);
}
constexpr std::uint64_t ReadLe64(const std::uint8_t* p) {
    // The upper half is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    return ReadLe32(p) | (static_cast<std::uint64_t>(ReadLe32(p + 4)) << 32);
}

constexpr void WriteLe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
// Bits 24 to 31 of the value are dropped.
constexpr void WriteLe24(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
}
constexpr void WriteLe32(std::uint8_t* p, std::uint32_t v) {
    WriteLe24(p, v);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}
constexpr void WriteLe64(std::uint8_t* p, std::uint64_t v) {
    WriteLe32(p, static_cast<std::uint32_t>(v));
    WriteLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// Sign-extends a packed 24-bit sample.
constexpr std::int32_t ReadLe24Signed(const std::uint8_t* p) {
    const std::uint32_t raw = ReadLe24(p);
    // The left shift moves bit 23 into the sign position and the right shift copies it down: FF FF
    // FF becomes 0xFFFFFF00, then -1.
    return static_cast<std::int32_t>(raw << 8) >> 8;
}

}  // namespace base
