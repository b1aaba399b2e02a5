#pragma once
// Tables of headsets, each row plugged and started under PnP once in every
// virtual-time mode: the machine in the row's mode with the driver loaded,
// what the start offered and printed, and a TearDown that removes the
// driver and finds every pool block and IRP back. `Row` is the table's row
// type, with a `name`.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/io/object_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "tests/fakes/driver_under_pnp.h"
#include "tests/fakes/machine_modes.h"

namespace usb_road {

// Each wave filter's offered formats, "<filter>: channels x bits / mask @
// rate ...", in engine order.
std::vector<std::string> OfferedFormats(PDEVICE_OBJECT fdo);
// Every debug message the machine printed, one after another.
std::string DebugText(kernel::Machine& machine);

template <typename Row>
class PluggedRows : public ::testing::TestWithParam<std::tuple<Row, fakes::MachineMode>> {
public:
    // The test's name for a row in a mode.
    static std::string RowName(const testing::TestParamInfo<std::tuple<Row, fakes::MachineMode>>& row) {
        return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).Name();
    }

protected:
    PluggedRows() : modeApplied_((std::get<1>(this->GetParam()).Apply(machine_), true)) {}
    void TearDown() override {
        driver_.Remove();
        machine_.Get<kernel::Clock>().Settle();
        EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
        EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0);
    }
    const Row& row() const { return std::get<0>(this->GetParam()); }
    std::vector<std::string> OfferedFormats() { return usb_road::OfferedFormats(driver_.Fdo()); }
    std::string DebugText() { return usb_road::DebugText(machine_); }

    kernel::Machine machine_;
    kernel::MachineScope scope_{machine_};
    const bool modeApplied_;  // before anything runs on the machine
    fakes::DriverUnderPnp driver_{machine_};
};

}  // namespace usb_road
