#pragma once
// The AudioStreaming fuzzer's layers: the 1.0 layer behind the simulated 1.0
// headset's AudioControl part, and the HVB1 layer behind the HVB1 headset's.
// Each layer is started once for a whole run on a machine of its own
// (adapter_machine.h), its AudioControl part parsed: starting a layer cost
// far more than a chain's parse. After each chain the layer gives back what
// the parse added (its engines and nodes, the listeners and endpoint types
// it hooked up to the configuration nodes, the terminal links it moved) and
// the machine goes back to its baseline. A picture of the layer (its nodes,
// values and links, its engines, what the parse printed) shows that a kept
// layer answers every chain as one started fresh does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace streaming_fuzz {

constexpr std::size_t kLayerCount = 2;

// What a layer holds, in text: equal pictures, equal layers.
using Picture = std::string;

class KeptLayer {
public:
    // Layer `layer` (0: 1.0, 1: HVB1) started with its AudioControl part.
    explicit KeptLayer(std::size_t layer);
    ~KeptLayer();
    KeptLayer(const KeptLayer&) = delete;
    KeptLayer& operator=(const KeptLayer&) = delete;

    // The chain parsed as the layer's AudioStreaming part, then everything
    // the parse added given back. `afterParse` (when given) takes the
    // layer's picture before that. False when something of the chain was
    // left: a pool block, a running system thread.
    bool Run(std::span<const std::uint8_t> chain, Picture* afterParse = nullptr);
    // The layer's picture as it stands.
    Picture Now();
    // The layer stopped and removed (the destructor does it too): true when
    // every pool block its start took came back and every system thread it
    // started has ended.
    bool End();
    // The chain parsed as in Run, and the layer ended holding what the parse
    // built: its own stop and release give that back, not Run's taking back.
    bool EndAfter(std::span<const std::uint8_t> chain, Picture* afterParse = nullptr);

private:
    void Parse(std::span<const std::uint8_t> chain, Picture* afterParse);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace streaming_fuzz
