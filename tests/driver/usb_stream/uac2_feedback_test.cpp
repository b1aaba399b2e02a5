// The explicit-feedback parser on tables of requests: the values devices
// send at high and full speed, the coarse values replaced by exact ones,
// the 1000 Hz window, the deliberate doubling of a deviation of exactly
// 500 / M, and the packets that say nothing.
#include <gtest/gtest.h>

#include <vector>

#include "driver/usb/uac2_feedback.h"

namespace uac2_feedback_test {
namespace {

constexpr ULONG kHighSpeed = 8;  // packets per millisecond
constexpr ULONG kFullSpeed = 1;
constexpr ULONG kPrevious = 12345;

constexpr ULONG kOwnSize = ~0u;

// One feedback packet: its value, and how it came back.
struct Value {
    ULONG value;
    ULONG length = kOwnSize;
    USBD_STATUS status = USBD_STATUS_SUCCESS;
};

struct FeedbackRow {
    const char* name;
    ULONG valueBytes;
    ULONG packetsPerMs;
    ULONG milliseconds;
    ULONG nominal;
    std::vector<Value> values;
    ULONG expected;
};

// The request as the render stream reads it back: value i in slot i.
ULONG Parse(const FeedbackRow& row) {
    std::vector<UCHAR> buffer(row.values.size() * row.valueBytes);
    std::vector<USBD_ISO_PACKET_DESCRIPTOR> packets(row.values.size());
    for (size_t i = 0; i < row.values.size(); ++i) {
        for (ULONG b = 0; b < row.valueBytes; ++b)
            buffer[i * row.valueBytes + b] = static_cast<UCHAR>(row.values[i].value >> (8 * b));
        packets[i].Offset = static_cast<ULONG>(i * row.valueBytes);
        packets[i].Length = row.values[i].length != kOwnSize ? row.values[i].length : row.valueBytes;
        packets[i].Status = row.values[i].status;
    }
    const FeedbackValues values{.buffer = buffer.data(),
                                .bufferBytes = static_cast<ULONG>(buffer.size()),
                                .packets = packets.data(),
                                .packetCount = static_cast<ULONG>(packets.size()),
                                .valueBytes = row.valueBytes};
    return FeedbackRate(values, {row.nominal, row.packetsPerMs, row.milliseconds}, kPrevious);
}

TEST(Uac2Feedback, RateOfEachRequest) {
    constexpr ULONG kSix = 0x60000;               // 6.0 samples per microframe: 48000 Hz
    constexpr ULONG kSixPlus100Hz = 0x60000 + 820; // 48100 Hz
    constexpr USBD_STATUS kError = static_cast<USBD_STATUS>(0xC0000011);
    const FeedbackRow rows[] = {
        {"high speed, 6.0 per microframe", 4, kHighSpeed, 5, 48000, {{kSix}, {kSix}, {kSix}, {kSix}, {kSix}}, 48000},
        {"full speed 10.14, shifted and replaced", 3, kFullSpeed, 1, 44100, {{0x0B0640}}, 44100},
        {"exactly +500 / M is doubled (M 5)", 4, kHighSpeed, 5, 48000,
         {{kSixPlus100Hz}, {kSixPlus100Hz}, {kSixPlus100Hz}, {kSixPlus100Hz}, {kSixPlus100Hz}}, 48200},
        {"exactly -500 / M is doubled (M 10)", 4, kHighSpeed, 10, 48000, {{kSix - 405}}, 47900},
        {"500 / 3 truncates to 166 (M 3)", 3, kFullSpeed, 3, 48000, {{789153}}, 48000 + 332},
        {"one Hz beside the doubled deviation", 4, kHighSpeed, 5, 48000, {{kSix + 828}}, 48101},
        {"every value more than 1000 Hz off: the rate stays", 4, kHighSpeed, 5, 48000,
         {{0x70000}, {0x50000}, {0}}, kPrevious},
        {"a far value is dropped, the others averaged", 4, kHighSpeed, 5, 48000,
         {{kSix}, {0x70000}, {kSix + 8192}}, 48500},
        {"exactly 1000 Hz off counts", 4, kHighSpeed, 2, 48000, {{kSix + 8192}}, 49000},
        {"1001 Hz off does not", 4, kHighSpeed, 2, 48000, {{kSix + 8201}}, kPrevious},
        {"a short packet says nothing", 4, kHighSpeed, 5, 48000, {{0x70000, 3}, {kSix}}, 48000},
        {"a long packet says nothing", 4, kHighSpeed, 5, 48000, {{0x70000, 8}, {kSix}}, 48000},
        {"an empty packet says nothing", 4, kHighSpeed, 5, 48000, {{kSix + 8192, 0}}, kPrevious},
        {"a failed packet says nothing", 4, kHighSpeed, 5, 48000, {{kSix + 8192, 0, kError}, {kSix}}, 48000},
        {"no packets", 4, kHighSpeed, 5, 48000, {}, kPrevious},
    };
    for (const FeedbackRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Parse(row), row.expected);
    }
}

// Every coarse value a device sends for 44.1 kHz and its multiples, and for
// 500 Hz either side, becomes the exact value of its rate.
TEST(Uac2Feedback, EveryReplacementRowGivesItsRate) {
    struct Row {
        ULONG valueBytes;
        ULONG received;  // as sent (3-byte values unshifted)
        ULONG exact;     // 16.16
        ULONG rate;
    };
    const Row rows[] = {
        {4, 0x58380, 0x58334, 44100},    {4, 0x57380, 0x57334, 43600},    {4, 0x59380, 0x59334, 44600},
        {4, 0xB0640, 0xB0667, 88200},    {4, 0xAF640, 0xAF667, 87700},    {4, 0xB1640, 0xB1667, 88700},
        {4, 0x160C60, 0x160CCD, 176400}, {4, 0x15FC60, 0x15FCCD, 175900}, {4, 0x161C60, 0x161CCD, 176900},
        {3, 0x2C1900 >> 2, 0x2C199A, 44100}, {3, 0x2B9900 >> 2, 0x2B99A0, 43600},
        {3, 0x2C9900 >> 2, 0x2C99A0, 44600}, {3, 0x583300 >> 2, 0x583338, 88200},
        {3, 0x57B300 >> 2, 0x57B338, 87700}, {3, 0x58B300 >> 2, 0x58B338, 88700},
        {3, 0xB06600 >> 2, 0xB06668, 176400}, {3, 0xAFE600 >> 2, 0xAFE668, 175900},
        {3, 0xB0E600 >> 2, 0xB0E668, 176900},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.received);
        const UCHAR bytes[4] = {UCHAR(row.received), UCHAR(row.received >> 8), UCHAR(row.received >> 16),
                                UCHAR(row.received >> 24)};
        EXPECT_EQ(FeedbackSamplesPerInterval(bytes, row.valueBytes), row.exact);
        const ULONG packetsPerMs = row.valueBytes == 4 ? kHighSpeed : kFullSpeed;
        EXPECT_EQ(Parse({"", row.valueBytes, packetsPerMs, 1, row.rate, {{row.received}}, 0}), row.rate);
    }
    // A value next to a row is taken as it is.
    const UCHAR beside[4] = {0x81, 0x83, 0x05, 0};
    EXPECT_EQ(FeedbackSamplesPerInterval(beside, 4), 0x58381u);
}

}  // namespace
}  // namespace uac2_feedback_test
