// The HVA1 road's machine: the headset host's machine on virtual time with
// an HVA1 headset plugged, the KS client, the filters it found, and readers
// of the chip's registers and of the register writes the headset took.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "headset_machine.h"
#include "ks_device_view.h"
#include "model_table.h"
#include "sim/models.h"
#include "tests/fakes/machine_modes.h"

namespace hva1_road {

constexpr ULONG kRate = 48000;

// The silence the HVA1 headset states before a played signal.
inline ULONG StatedDelayFrames() { return orvhost::FindModel("hva1")->outputDelayFrames; }
// The feature units' control selectors, and one decibel in a level's 16.16
// fixed point.
constexpr UCHAR kMuteControl = 1, kVolumeControl = 2;
constexpr LONG kDb = 65536;

// The machine with one HVA1 headset plugged; a row plugs the product it needs
// (the default: vendor F's jack product). It runs in deterministic time
// unless a race-hunting mode is given.
class Hva1RoadBase : public ::testing::Test {
protected:
    Hva1RoadBase() : Hva1RoadBase(fakes::MachineMode{}) {}
    explicit Hva1RoadBase(const fakes::MachineMode& mode) : machine_(SettingsFor(mode)) {}

    void Plug(sim::HeadsetModel headset) {
        ASSERT_EQ(machine_.Plug(std::move(headset)), STATUS_SUCCESS);
        filters_ = orvhost::ReadFilters(client_);
    }
    // The device stopped and started again through PnP with `headset` (a
    // fresh one, holding none of the old one's values) in the same port: the
    // driver's settings stay. Every handle on the old device must be closed.
    void Restart(sim::HeadsetModel headset) {
        ASSERT_EQ(machine_.Replug(std::move(headset)), STATUS_SUCCESS);
        filters_ = orvhost::ReadFilters(client_);
    }
    const orvhost::FilterView* Filter(const std::string& name) const {
        for (const orvhost::FilterView& filter : filters_)
            if (filter.name == name) return &filter;
        return nullptr;
    }
    sim::HeadsetDevice& Device() { return machine_.Headset()->Device(); }
    // The chip register writes the headset took, (register, value), in order.
    std::vector<std::pair<int, int>> RegisterWrites() {
        std::lock_guard guard(machine_.Headset()->Lock());
        std::vector<std::pair<int, int>> writes;
        for (const auto& logged : Device().RequestLog()) {
            const sim::SetupPacket& s = logged.setup;
            if (!s.IsIn() && s.bRequest == 0x09 && s.wValue == 0x0200 && logged.data.size() == 4 && !logged.stalled)
                writes.emplace_back(logged.data[3], logged.data[1] | (logged.data[2] << 8));
        }
        return writes;
    }
    std::uint16_t ChipRegister(int reg) {
        std::lock_guard guard(machine_.Headset()->Lock());
        return Device().Chip().registers[reg];
    }

    static orvhost::MachineSettings SettingsFor(const fakes::MachineMode& mode) {
        orvhost::MachineSettings settings;
        if (mode.raceHunting) settings.raceSeed = mode.seed;
        return settings;
    }

    orvhost::HeadsetMachine machine_;
    portcls::KsClient client_{machine_.Machine()};
    std::vector<orvhost::FilterView> filters_;
};

// The jack product's road, in deterministic time and in race-hunting time
// with every seed (ORV_RACE_SEEDS chooses them).
class Hva1Road : public Hva1RoadBase, public ::testing::WithParamInterface<fakes::MachineMode> {
protected:
    Hva1Road() : Hva1RoadBase(GetParam()) {}
    void SetUp() override { Plug(sim::Hva1Headset()); }
};

}  // namespace hva1_road
