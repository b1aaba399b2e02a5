// The ASIO interface's requests and shared rings are outside input: one or
// two host processes (either bitness) send any codes with any lengths and
// bytes, scribble over the ring headers, let the engines move data, and end
// without closing. Afterwards nothing of the input is left: no pool block,
// no mapping, no setting, no crash.
//
// The driver stays loaded on one machine for the whole run, and its headset
// plugged and started, as for a user who runs host after host: loading the
// driver and plugging the headset cost several times an input, and an input
// never plugs or unplugs. After each input the headset and the machine go
// back to how the plug left them (asio_script.h); a test holds every seed's
// answers on that kept headset to a fresh one's. The load, plug, unplug and
// unload belong to no input: the first input also runs between them, on a
// machine of its own, which must give every block and mapping back.
//
// Input: byte 0 picks the processes (bit 0: a second one; bits 1 and 2: each
// is 32-bit). Then steps, each a byte whose low 3 bits choose:
//   0 request: process (bit 3), code (next byte: an index into the codes, or
//     a raw function), input length, output length, then the input bytes; a
//     handle-taking code gets the process's event when bit 4 is set;
//   1 header write: process, ring, offset, 4 bytes;
//   2 data path: engine (bit 3), record type (bits 4-5), 2-byte count;
//   3 the process ends and a new one opens the interface; with bit 4 set,
//     a time step instead: virtual time moves on by the next byte in ms;
//   4 map: process, frames (2 bytes), a channel mask byte;
//   5 start with a fresh event, 6 stop, 7 the device leaves D0 and comes back
//     (bit 3: stays away until the next 7).
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/driver/adapter/asio_requests/asio_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 2048) return 0;
    const std::span<const uint8_t> input(data, size);
    static const bool freshMachineGaveAllBack = asio_fuzz::RunOnFreshMachine(input);
    if (!freshMachineGaveAllBack) __builtin_trap();
    static asio_fuzz::KeptHeadset* const headset = new asio_fuzz::KeptHeadset;
    if (!headset->Run(input)) __builtin_trap();
    return 0;
}
