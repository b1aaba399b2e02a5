#pragma once
// The explicit-feedback values of one request turned into the rate the
// render stream paces at. A device reports samples per packet interval:
// 16.16 in 4 bytes at high speed, 10.14 in 3 bytes at full speed. Coarse
// values devices are known to send for 44.1 kHz and its multiples are
// replaced by exact ones first. Pure: no state, no allocation.
#include "platform/usb/urb.h"

struct FeedbackValues {
    const UCHAR* buffer;                      // the request's transfer buffer
    ULONG bufferBytes;                        // what it holds
    const USBD_ISO_PACKET_DESCRIPTOR* packets;
    ULONG packetCount;
    ULONG valueBytes;                         // 4 (high speed) or 3 (full speed)
};

struct FeedbackPacing {
    ULONG nominalRate;            // the format's nSamplesPerSec
    ULONG packetsPerMs;           // of the data endpoint
    ULONG millisecondsPerRequest; // M
};

// One value as 16.16 samples per interval, replacement applied.
ULONG FeedbackSamplesPerInterval(const UCHAR* value, ULONG valueBytes);
// The rate (Hz) a 16.16 value stands for at `packetsPerMs` intervals per ms.
ULONG FeedbackRateOf(ULONG samplesPerInterval, ULONG packetsPerMs);

// The new feedback rate: the average of the values within 1000 Hz of the
// nominal rate, taken only from packets of exactly `valueBytes` with a good
// status; a deviation of exactly 500 / M is doubled. No such value: `previous`.
ULONG FeedbackRate(const FeedbackValues& values, const FeedbackPacing& pacing, ULONG previous);
