#pragma once
// A call run on a system thread of its own while the test's thread waits at
// the point under test, a bounded wait: a call that the code under test
// rightly holds off must not hang the test.
#include <functional>

#include "platform/kernel/dispatcher.h"
#include "platform/kernel/system_thread.h"
#include "platform/kernel/zw_close.h"

namespace usb_test {

struct RacingCall {
    std::function<NTSTATUS()> call;
    NTSTATUS status = STATUS_PENDING;
    KEVENT done{};

    explicit RacingCall(std::function<NTSTATUS()> racing) : call(std::move(racing)) {
        KeInitializeEvent(&done, NotificationEvent, FALSE);
    }
    // Starts the call and waits up to 50 ms for it.
    NTSTATUS StartAndWaitBriefly() {
        HANDLE thread = nullptr;
        const NTSTATUS created =
            PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr, &RacingCall::Run, this);
        if (!NT_SUCCESS(created)) return created;
        ZwClose(thread);
        LARGE_INTEGER timeout;
        timeout.QuadPart = -50 * 10'000;
        return KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout);
    }
    void WaitUntilDone() { KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr); }

private:
    static VOID Run(PVOID context) {
        auto* self = static_cast<RacingCall*>(context);
        self->status = self->call();
        KeSetEvent(&self->done, 0, FALSE);
        PsTerminateSystemThread(STATUS_SUCCESS);
    }
};

}  // namespace usb_test
