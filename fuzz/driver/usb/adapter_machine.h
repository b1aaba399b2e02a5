#pragma once
// A machine for a HAL fuzzer's whole run, with the stand-in adapter device
// started once: building a machine and starting an adapter cost far more
// than a HAL on them. After each input the machine goes back to where the
// start left it (machine_baseline.h). The adapter's removal and a machine's
// end belong to no input: the first machine made rehearses them once, on a
// machine of its own, and must give every pool block back.
#include <cstddef>
#include <cstdlib>
#include <optional>

#include "driver/adapter/adapter_driver.h"
#include "fuzz/machine_baseline.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "tests/driver/adapter/bases/adapter_device.h"

namespace hal_fuzz {

struct AdapterMachine {
    AdapterMachine() {
        static const bool rehearsed = [] {
            kernel::Machine once;
            kernel::MachineScope scope(once);
            adapter_test::AdapterDevice started;
            if (!NT_SUCCESS(adapter_test::StartAdapterDevice(&started, kAdapterExtensionSize))) std::abort();
            adapter_test::RemoveAdapterDevice(started);
            return once.Get<kernel::PoolLedger>().LeakReport().empty();
        }();
        if (!rehearsed) std::abort();
        kernel::MachineScope scope(machine);
        if (!NT_SUCCESS(adapter_test::StartAdapterDevice(&adapter, kAdapterExtensionSize))) std::abort();
        baseline.emplace(machine);
    }
    AdapterMachine(const AdapterMachine&) = delete;
    AdapterMachine& operator=(const AdapterMachine&) = delete;

    kernel::Machine machine;
    adapter_test::AdapterDevice adapter;
    std::optional<fuzz::MachineBaseline> baseline;
};

// The bench (an adapter machine and what a layer needs on it) of layer
// `pick`, made at the layer's first input and kept for the run.
template <typename Bench, typename Layer, std::size_t N>
Bench& LayerBenchOf(const Layer (&layers)[N], std::size_t pick) {
    static Bench* benches[N] = {};
    if (benches[pick] == nullptr) benches[pick] = new Bench(layers[pick]);
    return *benches[pick];
}

}  // namespace hal_fuzz
