// The driver's pageable routines (the dispatch routines it takes over, the
// topology filter's property handlers, the registry settings) say so first
// thing: called at DISPATCH_LEVEL each stops the machine naming itself,
// before it touches anything, as Windows' paging assertion would.
#include <gtest/gtest.h>

#include <functional>

#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/registry_settings.h"
#include "driver/adapter/topology_properties.h"
#include "platform/kernel/irql.h"

namespace {

struct PagedRoutineRow {
    const char* name;
    std::function<void()> call;
};

const PagedRoutineRow kPagedRoutineRows[] = {
    {"AddDevice", [] { AddDevice(nullptr, nullptr); }},
    {"StartDevice", [] { StartDevice(nullptr, nullptr, nullptr); }},
    {"DispatchCreate", [] { DispatchCreate(nullptr, nullptr); }},
    {"DispatchClose", [] { DispatchClose(nullptr, nullptr); }},
    {"DispatchCleanup", [] { DispatchCleanup(nullptr, nullptr); }},
    {"DispatchDeviceControl", [] { DispatchDeviceControl(nullptr, nullptr); }},
    {"DispatchPnp", [] { DispatchPnp(nullptr, nullptr); }},
    {"TopologyLevelHandler", [] { TopologyLevelHandler(nullptr); }},
    {"TopologySwitchHandler", [] { TopologySwitchHandler(nullptr); }},
    {"TopologyMuxHandler", [] { TopologyMuxHandler(nullptr); }},
    {"TopologyJackHandler", [] { TopologyJackHandler(nullptr); }},
    {"TopologyDevSpecificHandler", [] { TopologyDevSpecificHandler(nullptr); }},
    {"TopologyPrivateFilterHandler", [] { TopologyPrivateFilterHandler(nullptr); }},
    {"TopologyPinInfoHandler", [] { TopologyPinInfoHandler(nullptr); }},
    {"WavePrivateFilterHandler", [] { WavePrivateFilterHandler(nullptr); }},
    {"ReadWrite", [] { RegistrySettings::ReadWrite(nullptr, 0, nullptr, nullptr, REG_DWORD, nullptr, 0); }},
    {"ReadWriteBinary", [] { RegistrySettings::ReadWriteBinary(nullptr, 0, nullptr, 0, nullptr); }},
    {"ReadWriteIndexed", [] { RegistrySettings::ReadWriteIndexed(nullptr, 0, nullptr, 0, nullptr, 0); }},
};

TEST(PagedRoutineDeathTest, EachStopsTheMachineAtDispatchLevel) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const PagedRoutineRow& row : kPagedRoutineRows) {
        SCOPED_TRACE(row.name);
        EXPECT_DEATH(
            {
                KIRQL old;
                KeRaiseIrql(DISPATCH_LEVEL, &old);
                row.call();
            },
            std::string(row.name) + " called at IRQL 2");
    }
}

}  // namespace
