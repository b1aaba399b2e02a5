#pragma once
// Window timers, multimedia timers and time, all on the machine clock: in a
// virtual machine a test that advances 300 ms sees exactly the ticks due.
#include "platform/ui/mmsystem_types.h"
#include "platform/ui/window_types.h"

using TIMERPROC = void (*)(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// WM_TIMER comes through the owner's queue; like WM_PAINT it is a flag, so
// periods that pass while nobody takes messages give one message.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC timerProc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

DWORD GetTickCount();
ULONGLONG GetTickCount64();

namespace kernel {
class Machine;
}
namespace ui {
// Added to the machine's GetTickCount (0 unless set), so a machine can be as
// if it had run for days, just before the 32-bit count wraps; the time of
// messages and timers moves with it. GetTickCount64 keeps the machine's time.
void SetTickCountOffset(kernel::Machine& machine, DWORD milliseconds);
}  // namespace ui
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

using LPTIMECALLBACK = void (*)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);
constexpr UINT TIME_ONESHOT = 0x0000;
constexpr UINT TIME_PERIODIC = 0x0001;
constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
constexpr UINT TIME_KILL_SYNCHRONOUS = 0x0100;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

// Callbacks run on the machine's multimedia-timer thread, one at a time; a
// callback may kill its own timer. Returns 0 when the timer cannot be made.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
MMRESULT timeKillEvent(UINT timerId);
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
DWORD timeGetTime();
