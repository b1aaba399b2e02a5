#pragma once
// What a USB layer fuzzer does with every node, unit, chain and entity a
// layer built, with values the input gives: KS-style gets and sets of
// levels, switches, the selector and the output type (a channel past the
// count among them), the terminals' types, jacks and pin information, the
// endpoint-type hints, every processing unit and render chain run on PCM
// and on a compressed stream, the status path's questions to the entities,
// and the nodes' restore when asked.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "driver/adapter/stream_engine.h"
#include "driver/usb/node_builder.h"
#include "driver/usb/uac1_audio_hal.h"
#include "platform/kernel/fp_state.h"
#include "platform/portcls/ks_guids.h"

namespace hal_fuzz {

// The values the gets and sets use, as the input gives them.
class WalkValues {
public:
    virtual ~WalkValues() = default;
    virtual std::uint8_t Value() = 0;
    LONG Long() {
        ULONG value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | Value();
        return static_cast<LONG>(value);
    }
};

inline constexpr LONG kSilence = static_cast<LONG>(0x80000000);

// A channel past the count is asked too: it must be refused, not read.
inline constexpr ULONG kChannelsPast = 1;
inline constexpr ULONG kMostChannels = 8;

inline LONG LevelToSet(WalkValues& script, LONG maximum, LONG minimum, LONG step) {
    const std::uint8_t pick = script.Value();
    switch (pick & 3) {
        // A step along the range (whatever the device made of it).
        case 0: return static_cast<LONG>(std::clamp<LONGLONG>(LONGLONG{minimum} + LONGLONG{step} * (pick >> 2),
                                                              INT32_MIN, INT32_MAX));
        case 1: return maximum;
        case 2: return script.Long();
        default: return kSilence;
    }
}

inline void Levels(IAudioNode* node, WalkValues& script) {
    Released<IAudioLevel> level(QueryAs<IAudioLevel>(node, IID_IAudioLevel));
    if (!level) return;
    ULONG channels = 0;
    level->GetChannelCount(&channels);
    LONG maximum = 0, minimum = 0, step = 0;
    level->GetRange(&maximum, &minimum, &step);
    for (ULONG c = 0; c < std::min(channels, kMostChannels) + kChannelsPast; ++c) {
        LONG value = 0;
        level->GetLevel(c, &value);
        level->SetLevel(c, LevelToSet(script, maximum, minimum, step));
        level->GetLevel(c, &value);
    }
    level->GetLevel(0, nullptr);
    level->GetRange(nullptr, &minimum, &step);
}

inline void Switches(IAudioNode* node, WalkValues& script) {
    Released<IAudioSwitch> control(QueryAs<IAudioSwitch>(node, IID_IAudioSwitch));
    if (!control) return;
    ULONG channels = 0;
    control->GetChannelCount(&channels);
    for (ULONG c = 0; c < std::min(channels, kMostChannels) + kChannelsPast; ++c) {
        UCHAR value = 0;
        control->GetValue(c, &value);
        control->SetValue(c, script.Value() & 1);
        control->GetValue(c, &value);
    }
    control->GetValue(0, nullptr);
}

inline void Selector(IAudioNode* node, WalkValues& script) {
    Released<IAudioMux> mux(QueryAs<IAudioMux>(node, IID_IAudioMux));
    if (!mux) return;
    ULONG inputs = 0, selection = 0;
    mux->GetInputCount(&inputs);
    mux->GetSelection(&selection);
    mux->Select(script.Value() % (inputs + 2));
    mux->GetSelection(&selection);
    mux->GetSelection(nullptr);
}

inline void Terminal(IAudioNode* node) {
    Released<IAudioTerminal> terminal(QueryAs<IAudioTerminal>(node, IID_IAudioTerminal));
    if (!terminal) return;
    ULONG type = 0;
    terminal->GetType(&type);
    ULONG types[4] = {};
    ULONG room = std::min<ULONG>(terminal->GetTypeCount(), std::size(types));
    terminal->GetTypes(&room, types);
    ULONG none = 0;
    terminal->GetTypes(&none, types);
    ULONG jacks = 0;
    terminal->GetJackCount(&jacks);
    std::vector<JackRecord> records(std::min<ULONG>(jacks, 16) + 1);
    terminal->GetJacks(static_cast<ULONG>(records.size() * sizeof(JackRecord)), records.data());
    terminal->GetJacks(sizeof(JackRecord) - 1, records.data());
    TerminalPinInfo info{};
    terminal->GetPinInfo(&info);
}

inline void OutputType(IAudioNode* node, WalkValues& script) {
    Released<IChannelConfig> config(QueryAs<IChannelConfig>(node, IID_IChannelConfig));
    if (!config) return;
    ULONG values[8] = {};
    ULONG count = std::min<ULONG>(config->GetCount(), std::size(values));
    config->GetList(&count, values);
    ULONG current = 0;
    config->GetCurrent(&current);
    const std::uint8_t pick = script.Value();
    config->Select(count != 0 && pick < 0x80 ? values[pick % count] : pick);
    config->GetCurrent(&current);
    if (config->IsChanged() != 0) config->ClearChanged();
}

// The audio a processing unit gets: up to 8 channels of PCM (as the
// engine's float buffers) and a compressed stream (raw bytes).
inline void Process(IAudioUnit* unit, WalkValues& script) {
    // As a chain runs its units: with the extended state saved (the effect
    // units' kernels use AVX registers, which kernel code may not touch
    // otherwise).
    XSTATE_SAVE saved{};
    if (!NT_SUCCESS(KeSaveExtendedProcessorState(XSTATE_MASK_LEGACY | XSTATE_MASK_AVX, &saved))) return;
    constexpr ULONG kFrames = 16;
    float samples[kMostChannels][kFrames];
    float* channels[kMostChannels];
    for (ULONG c = 0; c < kMostChannels; ++c) {
        channels[c] = samples[c];
        std::fill(samples[c], samples[c] + kFrames, 0.5f);
    }
    WAVEFORMATEXTENSIBLE pcm{};
    pcm.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    pcm.Format.nChannels = static_cast<WORD>(script.Value() % (kMostChannels + 1));
    pcm.Format.nSamplesPerSec = 48000;
    pcm.Format.wBitsPerSample = 16;
    pcm.Format.nBlockAlign = static_cast<WORD>(pcm.Format.nChannels * 2);
    pcm.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    pcm.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    unit->Process(&pcm, channels, kFrames);
    WAVEFORMATEXTENSIBLE compressed{};
    compressed.Format.wFormatTag = 0x0092;  // AC-3 over S/PDIF
    compressed.Format.nChannels = 2;
    compressed.Format.nSamplesPerSec = 48000;
    compressed.Format.wBitsPerSample = 16;
    compressed.Format.nBlockAlign = 4;
    std::uint8_t bytes[4 * kFrames] = {};
    unit->Process(&compressed, bytes, kFrames);
    KeRestoreExtendedProcessorState(&saved);
}

inline void Processing(IAudioNode* node, WalkValues& script) {
    Released<IAudioUnit> unit(QueryAs<IAudioUnit>(node, IID_IAudioUnit));
    if (unit) Process(unit.get(), script);
}

// What the status path and KS ask of the entities: the node behind a control
// (a terminal re-reads its jacks), and the re-evaluation after a rename of
// whatever id.
inline void EveryEntity(CUac1AudioHal& hal, WalkValues& script) {
    for (ULONG i = 0; i < hal.GetEntityCount(); ++i) {
        CUacEntity* entity = nullptr;
        if (!NT_SUCCESS(hal.GetEntity(i, &entity))) continue;
        ULONG node = 0;
        for (UCHAR selector : {UCHAR(1), UCHAR(2), script.Value()})
            entity->GetNodeForControl(selector, script.Value() % (kMostChannels + 1), &node);
    }
    hal.ReinstallChangedSubdevices(reinterpret_cast<PVOID>(ULONG_PTR{script.Value()}));
}

// Every render chain's units (the jack gain and the pair swap among them).
inline void EveryChain(CUac1AudioHal& hal, WalkValues& script) {
    for (ULONG e = 0; e < hal.GetEngineCount(); ++e) {
        IStreamEngine* engine = nullptr;
        if (!NT_SUCCESS(hal.GetEngine(e, &engine))) continue;
        auto* chain = static_cast<CStreamEngine*>(engine);
        for (ULONG u = 0; u < chain->GetUnitCount(); ++u) {
            IAudioUnit* unit = nullptr;
            if (NT_SUCCESS(chain->GetUnit(u, &unit))) Process(unit, script);
        }
    }
}

inline void EveryNode(CUac1AudioHal& hal, WalkValues& script, bool restore) {
    for (ULONG i = 0; i < hal.GetNodeCount(); ++i) {
        IAudioNode* node = nullptr;
        if (!NT_SUCCESS(hal.GetNode(i, &node))) continue;
        if (Released<INodeEndpointType> hinted(QueryAs<INodeEndpointType>(node, IID_INodeEndpointType)); hinted)
            hinted->SetEndpointType(script.Value() % 4, nullptr);
        Levels(node, script);
        Switches(node, script);
        Selector(node, script);
        Terminal(node);
        OutputType(node, script);
        Processing(node, script);
        if (restore) {
            node->SaveAll();
            node->ApplyAll(i);
        }
    }
}


}  // namespace hal_fuzz
