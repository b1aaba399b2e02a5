#pragma once
// The master volume and mute span every output endpoint type of the device
// at once. Reads are by type and kept in the property-value cache; a type
// without an active endpoint answers -1.
#include <array>
#include <span>

#include "platform/base/windows_types.h"

class IDriverInstance;

// The order the master controls read the output types in.
inline constexpr std::array<LONG, 5> kOutputTypesReadOrder = {1, 7, 4, 12, 13};
// The tray popup reads the mutes in an order of its own.
inline constexpr std::array<LONG, 5> kTrayMuteReadOrder = {1, 7, 4, 13, 12};
// The order the mute toggle writes them in, and the master slider.
inline constexpr std::array<LONG, 5> kOutputTypesMuteWriteOrder = {1, 12, 7, 4, 13};
inline constexpr std::array<LONG, 5> kOutputTypesVolumeWriteOrder = {1, 7, 4, 13, 12};

// True when every output type counts as muted: "MuteControl" reads
// non-zero, or the type has no active endpoint (-1); any other failed read
// counts as not muted. The types are read in `order`.
bool AreAllOutputsMuted(IDriverInstance& driver, std::span<const LONG, 5> order = kOutputTypesReadOrder);

// "VolumeScalarControl" of every channel (-1) per output type, in read
// order; `read` false where the read failed or gave a non-finite value.
struct OutputVolumes {
    std::array<float, kOutputTypesReadOrder.size()> value{};
    std::array<bool, kOutputTypesReadOrder.size()> read{};

    // The largest value read, 0 when none.
    float Largest() const;
};
OutputVolumes ReadOutputVolumes(IDriverInstance& driver);

// "MuteControl" := state on every output type, in the mute write order;
// a type without an endpoint refuses and is passed over.
void WriteOutputsMute(IDriverInstance& driver, LONG state);
// Every type that read moves by `delta`, clamped to [0, 1], in the volume
// write order; a type whose read failed is not written (it would be set to
// about the difference alone).
void MoveOutputVolumes(IDriverInstance& driver, const OutputVolumes& volumes, float delta);
