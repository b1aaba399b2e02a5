#pragma once
// One machine on virtual time, entered by the test thread, with helpers to
// run code on system threads and to wait for them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>

#include "platform/kernel/clock.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/system_thread.h"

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
    PKTHREAD StartThread(std::function<void()> body) {
        bodies_.push_back(std::move(body));
        HANDLE handle = nullptr;
        EXPECT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, &RunBody,
                                       &bodies_.back()),
                  STATUS_SUCCESS);
        PVOID object = nullptr;
        EXPECT_EQ(ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &object, nullptr),
                  STATUS_SUCCESS);
        machine.Handles().Remove(handle);
        return static_cast<PKTHREAD>(object);
    }

    void Join(PKTHREAD thread) {
        EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
        ObDereferenceObject(thread);
    }

    static VOID RunBody(PVOID context) { (*static_cast<std::function<void()>*>(context))(); }

    // Outlives the machine, whose end waits for the threads that run them.
    std::list<std::function<void()>> bodies_;
    Machine machine;
    MachineScope scope{machine};
    Clock& clock = machine.Get<Clock>();
};

}  // namespace kernel
