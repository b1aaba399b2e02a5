// Arbitrary AudioStreaming descriptor chains through the version 1.0
// parser behind the AudioControl part of the simulated 1.0 headset, and
// through the HVB1 parser (8-channel render engines that send the device
// two) behind the HVB1 headset's, so terminal links find real entities and
// the channel-configuration hookup runs. A parser must refuse what it cannot
// use, never read past the bytes, and what it built must go back: every pool
// block, after each chain. Each layer is started once for the whole run and
// gives back what each chain's parse added (streaming_bench.h); the layer's
// stop and removal belong to no chain: the first chain of each layer also
// runs on a layer of its own, which then goes and must give every block back.
//
// Input: byte 0 picks the layer (its low bit: 1.0, HVB1), the rest is the
// chain.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include <sanitizer/lsan_interface.h>

#include "fuzz/driver/usb/audio_streaming/streaming_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4097) return 0;
    const std::size_t pick = data[0] & 1;
    const std::span<const std::uint8_t> chain(data + 1, size - 1);
    static streaming_fuzz::KeptLayer* layers[streaming_fuzz::kLayerCount] = {};
    if (layers[pick] == nullptr) {
        // Each layer's own stop and release of what a chain built, and its
        // removal, once: the kept layer below never reaches them.
        streaming_fuzz::KeptLayer once(pick);
        if (!once.EndAfter(chain)) std::abort();
        // What the kept layer's start took stays for the run, some of it
        // held only from pool pages, which the leak check does not scan:
        // not a chain's leak (the layer of its own above gave it all back).
        __lsan::ScopedDisabler keptForTheRun;
        layers[pick] = new streaming_fuzz::KeptLayer(pick);
    }
    if (!layers[pick]->Run(chain)) std::abort();
    return 0;
}
