#pragma once
// One machine on virtual time, entered by the test thread, with helpers to
// run code on system threads and to wait for them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <utility>

#include "platform/kernel/clock.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/system_thread.h"
#include "tests/fakes/system_thread_bodies.h"

namespace kernel {

using namespace std::chrono_literals;

inline LARGE_INTEGER Relative(std::chrono::nanoseconds duration) {
    LARGE_INTEGER value;
    value.QuadPart = -ToTicks(duration);
    return value;
}

class KernelTest : public ::testing::Test {
protected:
    ~KernelTest() override { EXPECT_EQ(machine.Get<PoolLedger>().LeakReport(), ""); }

    // Runs `body` on a new system thread; returns its referenced thread object.
    PKTHREAD StartThread(std::function<void()> body) { return threads_.Start(std::move(body)); }
    void Join(PKTHREAD thread) { fakes::SystemThreadBodies::Join(thread); }

    // Outlives the machine, whose end waits for the threads that run them.
    fakes::SystemThreadBodies threads_;
    Machine machine;
    MachineScope scope{machine};
    Clock& clock = machine.Get<Clock>();
};

}  // namespace kernel
