#include "platform/kernel/system_time.h"

#include <thread>

#include "platform/kernel/dispatcher_internal.h"
#include "platform/kernel/irql.h"

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency) {
    if (performanceFrequency != nullptr) performanceFrequency->QuadPart = kernel::kTicksPerSecond;
    LARGE_INTEGER counter;
    counter.QuadPart = kernel::MachineClock().Now();
    return counter;
}

VOID KeQuerySystemTime(PLARGE_INTEGER currentTime) {
    kernel::Clock& clock = kernel::MachineClock();
    currentTime->QuadPart = clock.SystemTimeAtStart() + clock.Now();
}

ULONGLONG KeQueryInterruptTime() { return static_cast<ULONGLONG>(kernel::MachineClock().Now()); }

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE waitMode, BOOLEAN alertable, PLARGE_INTEGER interval) {
    UNREFERENCED_PARAMETER(waitMode);
    UNREFERENCED_PARAMETER(alertable);
    kernel::AssertIrqlAtMost(APC_LEVEL, "KeDelayExecutionThread");
    if (interval->QuadPart == 0) {
        std::this_thread::yield();
        return STATUS_SUCCESS;
    }
    return kernel::WaitForObjects(0, nullptr, WaitAny, interval, STATUS_SUCCESS, "KeDelayExecutionThread");
}

ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN setResolution) {
    return kernel::MachineClock().SetTimerResolution(desiredTime, setResolution != 0);
}
