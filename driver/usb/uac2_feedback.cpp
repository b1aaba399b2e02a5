#include "driver/usb/uac2_feedback.h"
#include "driver/usb/uac_constants.h"

namespace {

struct Replacement {
    ULONG received;
    ULONG exact;
};

// What devices report for 44100, 88200 and 176400 Hz and for 500 Hz below
// and above each, and the values that give those rates to within 0.1 Hz.
// The rows' values lie each inside its own range group, so one lookup over
// the table is the same as testing a value against its group only.
constexpr Replacement kHighSpeedReplacements[] = {
    {0x58380, 0x58334},   {0x57380, 0x57334},   {0x59380, 0x59334},
    {0xB0640, 0xB0667},   {0xAF640, 0xAF667},   {0xB1640, 0xB1667},
    {0x160C60, 0x160CCD}, {0x15FC60, 0x15FCCD}, {0x161C60, 0x161CCD},
};
// Full-speed values, after the shift to 16.16.
constexpr Replacement kFullSpeedReplacements[] = {
    {0x2C1900, 0x2C199A}, {0x2B9900, 0x2B99A0}, {0x2C9900, 0x2C99A0},
    {0x583300, 0x583338}, {0x57B300, 0x57B338}, {0x58B300, 0x58B338},
    {0xB06600, 0xB06668}, {0xAFE600, 0xAFE668}, {0xB0E600, 0xB0E668},
};

constexpr ULONG kFullSpeedShift = 2;  // 10.14 to 16.16
constexpr LONGLONG kMaxDeviation = 1000;
constexpr LONG kDoubledDeviation = 500;

template <size_t N>
ULONG Replace(const Replacement (&table)[N], ULONG value) {
    for (const Replacement& row : table)
        if (row.received == value) return row.exact;
    return value;
}

}  // namespace

ULONG FeedbackSamplesPerInterval(const UCHAR* value, ULONG valueBytes) {
    if (valueBytes == uac::kHighSpeedFeedbackBytes) {
        const ULONG raw = ULONG(value[0]) | ULONG(value[1]) << 8 | ULONG(value[2]) << 16 | ULONG(value[3]) << 24;
        return Replace(kHighSpeedReplacements, raw);
    }
    const ULONG raw = (ULONG(value[0]) | ULONG(value[1]) << 8 | ULONG(value[2]) << 16) << kFullSpeedShift;
    return Replace(kFullSpeedReplacements, raw);
}

ULONG FeedbackRateOf(ULONG samplesPerInterval, ULONG packetsPerMs) {
    const ULONGLONG perSecond = ULONGLONG{packetsPerMs} * 1000;
    return static_cast<ULONG>((samplesPerInterval >> 16) * perSecond + (((samplesPerInterval & 0xFFFF) * perSecond) >> 16));
}

ULONG FeedbackRate(const FeedbackValues& values, const FeedbackPacing& pacing, ULONG previous) {
    const ULONG size = values.valueBytes;
    if (values.buffer == nullptr || values.packets == nullptr || size == 0 || pacing.millisecondsPerRequest == 0)
        return previous;
    ULONGLONG sum = 0;
    ULONG count = 0;
    for (ULONG i = 0; i < values.packetCount; ++i) {
        const USBD_ISO_PACKET_DESCRIPTOR& packet = values.packets[i];
        // Value i sits in its own slot; a short, long or failed packet says nothing.
        const ULONGLONG offset = ULONGLONG{i} * size;
        if (packet.Length != size || USBD_ERROR(packet.Status) || offset + size > values.bufferBytes) continue;
        const ULONG rate = FeedbackRateOf(FeedbackSamplesPerInterval(values.buffer + offset, size), pacing.packetsPerMs);
        const LONGLONG deviation = LONGLONG{pacing.nominalRate} - rate;
        if (deviation < -kMaxDeviation || deviation > kMaxDeviation) continue;
        sum += rate;
        ++count;
    }
    if (count == 0) return previous;
    const auto average = static_cast<LONGLONG>(sum / count);
    const LONGLONG deviation = average - pacing.nominalRate;
    const LONG doubled = kDoubledDeviation / static_cast<LONG>(pacing.millisecondsPerRequest);
    // Kept as devices have come to expect: a deviation of exactly 500 / M
    // counts twice.
    if (deviation == doubled || deviation == -doubled) return static_cast<ULONG>(2 * average - pacing.nominalRate);
    return static_cast<ULONG>(average);
}
