/*
 * Checks that debug prints made while a MachineScope is open land in that machine's DebugOutput,
 * are cut to a maximum length and reach stderr on request. Each test opens a scope, prints, and
 * reads the capture back from the same machine.
 */
#include "platform/kernel/debug_print.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/machine.h"

namespace kernel {
namespace {

TEST(DebugPrintTest, MessagesAreCapturedPerMachine) {
    Machine machine, other;
    {
        // The print calls name no machine; the open scope ties them to `machine`, so `other` must
        // end up with no messages.
        MachineScope scope(machine);
        DbgPrint("start %d\n", 7);
        KdPrint(("%s: %ws\n", "adapter", u"ready"));
        DbgPrintEx(96, DPFLTR_ERROR_LEVEL, "code 0x%08lX\n", 0xC0000001UL);
    }
    const auto messages = machine.Get<DebugOutput>().Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, "start 7\n");
    EXPECT_EQ(messages[0].componentId, DebugOutput::kDbgPrintComponent);
    EXPECT_EQ(messages[1].text, "adapter: ready\n");
    EXPECT_EQ(messages[2].componentId, 96u);
    EXPECT_EQ(messages[2].level, ULONG{DPFLTR_ERROR_LEVEL});
    EXPECT_TRUE(machine.Get<DebugOutput>().Contains("code 0xC0000001"));
    EXPECT_TRUE(other.Get<DebugOutput>().Messages().empty());
}

TEST(DebugPrintTest, OneMessageCarriesAtMost511Characters) {
    Machine machine;
    MachineScope scope(machine);
    // The format pads "x" to 600 characters, so 89 of them must be dropped.
    DbgPrint("%600s", "x");
    EXPECT_EQ(machine.Get<DebugOutput>().Messages().at(0).text.size(), 511u);
}

TEST(DebugPrintTest, EchoGoesToStderr) {
    Machine machine;
    MachineScope scope(machine);
    machine.Get<DebugOutput>().SetEcho(DebugOutput::Echo::ToStderr);
    // Capturing has to start before the print, or the echoed line would go to the real stderr.
    testing::internal::CaptureStderr();
    DbgPrint("echoed %s\n", "line");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "echoed line\n");
}

}  // namespace
}  // namespace kernel
