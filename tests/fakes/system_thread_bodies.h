#pragma once
// Test code run on system threads of the current machine, which its clock
// counts while they run (a test thread's code would not be). Start hands
// back the thread object, referenced; Join waits for the thread's end and
// drops the reference. The bodies live as long as this object, which must
// outlive every thread started through it.
#include <gtest/gtest.h>

#include <functional>
#include <list>

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/system_thread.h"

namespace fakes {

class SystemThreadBodies {
public:
    PKTHREAD Start(std::function<void()> body) {
        bodies_.push_back(std::move(body));
        HANDLE handle = nullptr;
        EXPECT_EQ(PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, &Run, &bodies_.back()),
                  STATUS_SUCCESS);
        PVOID object = nullptr;
        EXPECT_EQ(ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, *PsThreadType, KernelMode, &object, nullptr),
                  STATUS_SUCCESS);
        kernel::CurrentMachine().Handles().Remove(handle);
        return static_cast<PKTHREAD>(object);
    }
    static void Join(PKTHREAD thread) {
        EXPECT_EQ(KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
        ObDereferenceObject(thread);
    }

private:
    static VOID Run(PVOID context) { (*static_cast<std::function<void()>*>(context))(); }

    std::list<std::function<void()>> bodies_;
};

}  // namespace fakes
