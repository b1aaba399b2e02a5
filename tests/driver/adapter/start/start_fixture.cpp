/*
 * Builds engine plans, adds the device through the driver's own AddDevice and passes single IRPs
 * down the PDO's stack, so a test can take start one step at a time.
 */
#include "tests/driver/adapter/start/start_fixture.h"

#include "platform/io/device_object.h"
#include "platform/io/irp.h"

namespace start_test {

void AddEngine(DevicePlan& plan, ULONG direction, ULONG endpointType) {
    fakes::AddTerminalEngine(plan, direction, endpointType);
}

void AddTwoSpeakersAndAMicrophone(DevicePlan& plan) {
    AddEngine(plan, kEngineDirectionRender, 1);
    AddEngine(plan, kEngineDirectionRender, 1);
    AddEngine(plan, kEngineDirectionCapture, 7);
}

StartTest::~StartTest() {
    // device_ outlives this body, so the removal is explicit: the ledger must be read after it.
    device_.Remove();
    EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
}

NTSTATUS StartTest::AddByHand() {
    PDRIVER_OBJECT driver = device_.Driver();
    return driver->DriverExtension->AddDevice(driver, Pdo());
}

NTSTATUS StartTest::Send(UCHAR major, UCHAR minor, PFILE_OBJECT file, ULONG controlCode) {
    NTSTATUS status = STATUS_PENDING;
    EXPECT_NE(fakes::SendToStack(Pdo(), major, minor, file, controlCode, &status), STATUS_PENDING);
    return status;
}

}  // namespace start_test
