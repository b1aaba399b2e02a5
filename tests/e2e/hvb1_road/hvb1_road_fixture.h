#pragma once
// One machine with the HVB1 headset plugged in, as a user-mode program sees
// it through the KS client: the topology filter with the two effect units'
// nodes (enable over DEV_SPECIFIC, values over the effect-parameter
// property), and the headphones' wave filter playing 7.1 into the headset,
// whose two ears the sink keeps. The machine may start from the registry an
// earlier one left (a restart) and runs in the given virtual-time mode.
#include <chrono>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/portcls/ks_client.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/machine_modes.h"

namespace hvb1_road {

class Hvb1Headset {
public:
    explicit Hvb1Headset(const fakes::MachineMode& mode, const std::string& registry = "");
    ~Hvb1Headset();
    Hvb1Headset(const Hvb1Headset&) = delete;
    Hvb1Headset& operator=(const Hvb1Headset&) = delete;

    // The registry as the machine leaves it, once every handle is closed,
    // the headset is gone and every pool block and IRP is back (checked).
    std::string ShutDown();

    // The KS node indexes of the effect units, found by their identities.
    ULONG SurroundNode() const { return surround_; }
    ULONG RoomModelNode() const { return roomModel_; }

    // KSPROPERTY_AUDIO_DEV_SPECIFIC on an effect node: the unit's switch.
    NTSTATUS SetEnable(ULONG node, ULONG enable);
    NTSTATUS GetEnable(ULONG node, ULONG* enable);
    // The effect-parameter property (item 4) with a raw instance, as a
    // program may send it: {first, count, values...} for a SET, {first,
    // count} for a GET, whose answer lands in `value`.
    NTSTATUS SetParameters(const std::vector<ULONG>& instance);
    NTSTATUS GetParameters(const std::vector<ULONG>& instance, std::vector<ULONG>& value);
    // What the headset holds for one of its output unit's effect switches
    // (139 the room model, 140 the surround), read under its lock.
    std::optional<std::int32_t> HeadsetSwitch(UCHAR selector);
    // The surround unit's room and variant, {room, variant}.
    std::vector<ULONG> SurroundValues();

    // Opens the headphones' wave filter and an 8-channel 16-bit pin at
    // 48 kHz, queues all of `pcm` and runs the pin.
    void Play(const std::vector<UCHAR>& pcm);
    // Moves time until the headset has received `frames` frames; false when
    // it has not in `limit` of virtual time.
    bool PlayUntil(size_t frames, std::chrono::milliseconds limit = std::chrono::seconds(3));
    // Waits until the whole buffer is played, then stops the pin.
    void FinishPlaying();
    size_t FramesInSink();
    // What one ear received, as full scale = 1.0.
    std::vector<double> Ear(UCHAR channel);
    // The registry as it stands.
    std::string Registry();

    kernel::Clock& Clock() { return machine_.Get<kernel::Clock>(); }
    fakes::DriverUnderPnp& Driver() { return driver_; }

private:
    ULONG FindEffectNode(const GUID& identity);

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    fakes::DriverUnderPnp driver_{machine_};
    portcls::KsClient client_{machine_};
    std::vector<HANDLE> handles_;
    HANDLE topology_ = nullptr;
    HANDLE pin_ = nullptr;
    ULONG surround_ = 0;
    ULONG roomModel_ = 0;
    std::vector<UCHAR> pcm_;
    KSSTREAM_HEADER header_{};
    io::UserProcess::AsyncRequest request_;
    bool submitted_ = false;
    bool playing_ = false;
    bool shutDown_ = false;
};

}  // namespace hvb1_road
