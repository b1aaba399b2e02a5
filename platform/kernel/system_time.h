#pragma once
// Time as the kernel reports it, all from the machine clock (clock.h). The
// performance counter runs at 10 MHz, so one count is one 100-ns tick.
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"
#include "platform/kernel/dispatcher.h"

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency);
VOID KeQuerySystemTime(PLARGE_INTEGER currentTime);
ULONGLONG KeQueryInterruptTime();
// Interval as a wait time-out (negative relative, positive absolute); returns
// STATUS_SUCCESS once it has passed. At most APC_LEVEL.
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE waitMode, BOOLEAN alertable, PLARGE_INTEGER interval);
// Recorded on the machine clock; returns the resolution now in force (100 ns).
ULONG ExSetTimerResolution(ULONG desiredTime, BOOLEAN setResolution);
