#pragma once
// What every whole-road test does first with the KS client: find a filter by
// its name among the driver's enumeration-interface links and open it, and
// open a PCM pin on it as the audio stack asks for one (pin 0). Each handle opened is
// added to `handles`; the test closes them, newest first. Then what the
// stream roads do with a pin: queue a buffer and run, and check a captured
// ramp.
#include <list>
#include <string>
#include <vector>

#include "platform/portcls/ks_client.h"

namespace fakes {

// The filter whose link ends in "\<name>"; null, with a test failure, when
// the driver has none.
HANDLE OpenFilterNamed(portcls::KsClient& client, const std::u16string& name, std::vector<HANDLE>& handles);
// Pin 0 with PCM of `channels` channels at `rate` (16 bits unless told);
// null, with a test failure, when the filter refuses it.
HANDLE OpenPcmPin(portcls::KsClient& client, HANDLE filter, ULONG channels, ULONG rate,
                  std::vector<HANDLE>& handles, ULONG bits = 16);

// One client buffer on a pin and the request that carries it; it must
// outlive the request.
struct KsRoadBuffer {
    KSSTREAM_HEADER header{};
    io::UserProcess::AsyncRequest request;
};
// Queues `bytes` of `data` on the pin (a write plays all of them, a read
// fills them) as a new buffer of `buffers`, and runs the pin.
KsRoadBuffer& StreamAndRun(portcls::KsClient& client, HANDLE pin, ULONG code, UCHAR* data, ULONG bytes,
                           std::list<KsRoadBuffer>& buffers);

// A captured 16-bit mono ramp (sample n + 1 is sample n + 1, wrapping)
// starts within its first 50 ms at `rate` and runs on without a gap; test
// failures name the first gaps.
void ExpectContiguousRamp(const std::vector<UCHAR>& captured, ULONG rate);

// A 16-bit stereo ramp: frame n carries n's low 16 bits on the left and its
// high bits, marked, on the right, so every frame of ten seconds differs
// from every other and from silence.
std::vector<UCHAR> StereoRamp(ULONG frames);

}  // namespace fakes
