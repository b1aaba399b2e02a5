#include <atomic>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/ui/sync_api.h"
#include "platform/ui/timer_api.h"
#include "platform/ui/timer_faults.h"
#include "tests/platform/ui/window/window_test_support.h"

namespace ui::testing {
namespace {

using namespace std::chrono_literals;

class TimerSyncTest : public WindowTest {
protected:
    kernel::Clock& Clock() { return machine_.Get<kernel::Clock>(); }
    LONGLONG NowMs() { return Clock().Now() / kernel::kTicksPerMillisecond; }
};

// A UI thread of its own: a window with a 100 ms timer and a message loop.
struct UiThread {
    HANDLE ready;
    HWND hwnd = nullptr;
    static DWORD Main(LPVOID parameter) {
        auto* self = static_cast<UiThread*>(parameter);
        self->hwnd = CreateWindowExW(0, u"Recorder", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        SetTimer(self->hwnd, 7, 100, nullptr);
        SetEvent(self->ready);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
        return static_cast<DWORD>(msg.wParam);
    }
};

TEST_F(TimerSyncTest, SetTimerOfOneHundredMsGivesThreeTicksInThreeHundredMs) {
    UiThread ui{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    DWORD threadId = 0;
    HANDLE thread = CreateThread(nullptr, 0, &UiThread::Main, &ui, 0, &threadId);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(ui.ready, INFINITE), WAIT_OBJECT_0);
    Clock().Advance(300ms);
    auto ticks = Log().Of(WM_TIMER);
    ASSERT_EQ(ticks.size(), 3u);
    for (const Delivered& tick : ticks) {
        EXPECT_EQ(tick.wParam, 7u);
        EXPECT_EQ(tick.threadId, threadId);
    }
    Clock().Advance(99ms);
    EXPECT_EQ(Log().Of(WM_TIMER).size(), 3u);
    Clock().Advance(1ms);
    EXPECT_EQ(Log().Of(WM_TIMER).size(), 4u);

    PostThreadMessageW(threadId, WM_QUIT, 5, 0);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 5u);
    EXPECT_FALSE(IsWindow(ui.hwnd));  // a thread's windows end with it
    CloseHandle(thread);
    CloseHandle(ui.ready);
}

DWORD EndsWithSevenThread(LPVOID) { return 7; }

// A closed thread handle names nothing: the machine keeps no record of the
// thread for it (a program that starts threads all its life would otherwise
// grow the machine), and every call on it fails as on an unknown handle.
TEST_F(TimerSyncTest, AClosedThreadHandleNamesNoThreadAnyMore) {
    HANDLE thread = CreateThread(nullptr, 0, &EndsWithSevenThread, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 7u);
    ASSERT_TRUE(CloseHandle(thread));
    struct ClosedThreadCall {
        const char* call;
        std::function<BOOL()> run;
    };
    const ClosedThreadCall calls[] = {
        {"GetExitCodeThread", [&] { return GetExitCodeThread(thread, &code); }},
        {"TerminateThread", [&] { return TerminateThread(thread, 3); }},
        {"CloseHandle", [&] { return CloseHandle(thread); }},
    };
    for (const ClosedThreadCall& call : calls) {
        SCOPED_TRACE(call.call);
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(call.run());
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

void NoTimerWork(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

// The multimedia timer service closes its thread's handle as the machine
// ends; made before the thread records, it goes after them, and that close
// must not reach the records' freed memory.
TEST(TimerSyncTeardownTest, AServiceClosingAHandleAsTheMachineEndsFindsTheThreadRecordsGone) {
    auto machine = std::make_unique<kernel::Machine>();
    kernel::MachineScope scope(*machine);
    const UINT id = timeSetEvent(1000, 0, &NoTimerWork, 0, TIME_ONESHOT);
    ASSERT_NE(id, 0u);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    timeKillEvent(id);
    machine.reset();
}

TEST_F(TimerSyncTest, TicksThatNobodyTakesBecomeOneMessageAndKillTimerStopsThem) {
    HWND hwnd = Popup({0, 0, 10, 10});
    Pump();
    ASSERT_EQ(SetTimer(hwnd, 3, 100, nullptr), 3u);
    Clock().Advance(300ms);
    Log().Clear();
    Pump();
    EXPECT_EQ(Log().Of(WM_TIMER).size(), 1u);
    EXPECT_TRUE(KillTimer(hwnd, 3));
    EXPECT_FALSE(KillTimer(hwnd, 3));
    Clock().Advance(500ms);
    Pump();
    EXPECT_EQ(Log().Of(WM_TIMER).size(), 1u);
    EXPECT_EQ(GetTickCount(), 800u);
    LARGE_INTEGER frequency{}, counter{};
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    EXPECT_EQ(counter.QuadPart / (frequency.QuadPart / 1000), 800);
}

// A machine that has run for about 49.7 days: the count wraps past 32 bits
// while timers keep their period and a message's time follows the count.
TEST_F(TimerSyncTest, TheTickCountOffsetWrapsTheCountAndTimersKeepTheirPeriod) {
    HWND hwnd = CreateWindowExW(0, u"Recorder", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    SetTickCountOffset(machine_, 0xFFFFFF00u);
    const struct {
        std::chrono::milliseconds advance;
        DWORD tickCount;
    } rows[] = {{0ms, 0xFFFFFF00u}, {255ms, 0xFFFFFFFFu}, {1ms, 0u}, {512ms, 0x200u}};
    for (const auto& row : rows) {
        Clock().Advance(row.advance);
        EXPECT_EQ(GetTickCount(), row.tickCount);
    }
    // The difference of two counts across the wrap is the time between them.
    EXPECT_EQ(static_cast<DWORD>(GetTickCount() - 0xFFFFFF00u), 0x300u);
    Log().Clear();
    SetTimer(hwnd, 4, 100, nullptr);
    Clock().Advance(300ms);
    Pump();
    EXPECT_EQ(Log().Of(WM_TIMER).size(), 1u);
    MSG msg{};
    PostMessageW(hwnd, WM_USER, 0, 0);
    ASSERT_TRUE(PeekMessageW(&msg, hwnd, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(msg.time, 0x200u + 300u);
    KillTimer(hwnd, 4);
    SetTickCountOffset(machine_, 0);
    EXPECT_EQ(GetTickCount(), 768u + 300u);
    DestroyWindow(hwnd);
}

int gThreadTimerCalls = 0;
void CountThreadTimer(HWND hwnd, UINT message, UINT_PTR, DWORD) {
    EXPECT_EQ(hwnd, nullptr);
    EXPECT_EQ(message, static_cast<UINT>(WM_TIMER));
    ++gThreadTimerCalls;
}

// A timer of the thread (no window) reaches its procedure through the
// thread's loop; nothing else could take it.
TEST_F(TimerSyncTest, AThreadTimerCallsItsProcedure) {
    gThreadTimerCalls = 0;
    const UINT_PTR id = SetTimer(nullptr, 0, 100, &CountThreadTimer);
    ASSERT_NE(id, 0u);
    Clock().Advance(100ms);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    DispatchMessageW(&msg);
    EXPECT_EQ(gThreadTimerCalls, 1);
    EXPECT_TRUE(KillTimer(nullptr, id));
}

struct MultimediaProbe {
    std::atomic<int> calls{0};
    std::atomic<DWORD> thread{0};
    UINT id = 0;
    int killAt = 0;
    static void Callback(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
        auto* probe = reinterpret_cast<MultimediaProbe*>(user);
        probe->thread = GetCurrentThreadId();
        if (++probe->calls == probe->killAt) {
            EXPECT_EQ(timeKillEvent(id), MMSYSERR_NOERROR);
        }
    }
};

TEST_F(TimerSyncTest, MultimediaCallbacksRunOnTheTimerThreadAndMayKillTheirOwnTimer) {
    MultimediaProbe periodic;
    periodic.killAt = 3;
    periodic.id = timeSetEvent(50, 0, &MultimediaProbe::Callback, reinterpret_cast<DWORD_PTR>(&periodic), TIME_PERIODIC);
    ASSERT_NE(periodic.id, 0u);
    MultimediaProbe once;
    ASSERT_NE(timeSetEvent(120, 0, &MultimediaProbe::Callback, reinterpret_cast<DWORD_PTR>(&once), TIME_ONESHOT), 0u);
    EXPECT_EQ(ui::LiveMultimediaTimers(), 2);
    Clock().Advance(149ms);
    EXPECT_EQ(periodic.calls, 2);
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(ui::LiveMultimediaTimers(), 1);  // the one-shot ended with its call
    Clock().Advance(1s);
    EXPECT_EQ(periodic.calls, 3);  // killed from inside its third call
    EXPECT_EQ(once.calls, 1);
    EXPECT_EQ(ui::LiveMultimediaTimers(), 0);
    EXPECT_NE(periodic.thread, 0u);
    EXPECT_NE(periodic.thread, GetCurrentThreadId());
    EXPECT_EQ(timeKillEvent(periodic.id), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeSetEvent(0, 0, &MultimediaProbe::Callback, 0, TIME_PERIODIC), 0u);
}

// Out of timers: no new one, the running one goes on, and they come back.
TEST_F(TimerSyncTest, MultimediaTimersCanRunOut) {
    MultimediaProbe running;
    running.id = timeSetEvent(50, 0, &MultimediaProbe::Callback, reinterpret_cast<DWORD_PTR>(&running), TIME_PERIODIC);
    ASSERT_NE(running.id, 0u);
    FailMultimediaTimers(true);
    MultimediaProbe refused;
    EXPECT_EQ(timeSetEvent(50, 0, &MultimediaProbe::Callback, reinterpret_cast<DWORD_PTR>(&refused), TIME_PERIODIC), 0u);
    Clock().Advance(100ms);
    EXPECT_EQ(running.calls, 2);
    EXPECT_EQ(refused.calls, 0);
    FailMultimediaTimers(false);
    EXPECT_NE(timeSetEvent(50, 0, &MultimediaProbe::Callback, reinterpret_cast<DWORD_PTR>(&refused), TIME_ONESHOT), 0u);
    Clock().Advance(50ms);
    EXPECT_EQ(refused.calls, 1);
    EXPECT_EQ(timeKillEvent(running.id), MMSYSERR_NOERROR);
}

TEST_F(TimerSyncTest, SecondNamedMutexReportsThatItExists) {
    HANDLE first = CreateMutexW(nullptr, FALSE, u"Orvanta RGB 7.1.exeTitle");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    HANDLE second = CreateMutexW(nullptr, FALSE, u"Orvanta RGB 7.1.exeTitle");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    HANDLE other = CreateMutexW(nullptr, FALSE, u"Another name");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Both handles name one mutex: owning it through one holds it for the other.
    ASSERT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(second));
    EXPECT_FALSE(ReleaseMutex(second));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    CloseHandle(first);
    CloseHandle(second);
    CloseHandle(other);
    CreateMutexW(nullptr, FALSE, u"Orvanta RGB 7.1.exeTitle");  // the name went with its last handle
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(TimerSyncTest, WaitsTimeOutOnTheMachineClockAndEventsKeepTheirResetKind) {
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE automatic = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const LONGLONG start = NowMs();
    EXPECT_EQ(WaitForSingleObject(manual, 250), WAIT_TIMEOUT);
    EXPECT_EQ(NowMs() - start, 250);
    SetEvent(automatic);
    HANDLE both[] = {manual, automatic};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // taken by the first wait
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A sleeping thread wakes exactly at its time.
    HANDLE thread = CreateThread(nullptr, 0, [](LPVOID event) -> DWORD {
        Sleep(100);
        SetEvent(static_cast<HANDLE>(event));
        return 0;
    }, automatic, 0, nullptr);
    Clock().Advance(99ms);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
    Clock().Advance(1ms);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(manual);
    CloseHandle(automatic);
}

struct WaitCountCase {
    const char* name;
    DWORD count;
    BOOL waitAll;
    DWORD expected;  // with the last event set
    DWORD error;     // GetLastError after a failure
};

// Up to MAXIMUM_WAIT_OBJECTS handles wait as Windows allows; more fail.
const WaitCountCase kWaitCounts[] = {
    {"one, any", 1, FALSE, WAIT_OBJECT_0, 0},
    {"three, any", 3, FALSE, WAIT_OBJECT_0 + 2, 0},
    {"four, any (beyond the thread's own blocks)", 4, FALSE, WAIT_OBJECT_0 + 3, 0},
    {"sixty-four, any", MAXIMUM_WAIT_OBJECTS, FALSE, WAIT_OBJECT_0 + MAXIMUM_WAIT_OBJECTS - 1, 0},
    {"sixty-four, all", MAXIMUM_WAIT_OBJECTS, TRUE, WAIT_OBJECT_0, 0},
    {"sixty-five", MAXIMUM_WAIT_OBJECTS + 1, FALSE, WAIT_FAILED, ERROR_INVALID_PARAMETER},
    {"none", 0, FALSE, WAIT_FAILED, ERROR_INVALID_PARAMETER},
};

TEST_F(TimerSyncTest, WaitsOnUpToSixtyFourHandles) {
    for (const WaitCountCase& row : kWaitCounts) {
        SCOPED_TRACE(row.name);
        const DWORD made = std::max<DWORD>(row.count, 1);
        std::vector<HANDLE> events(made);
        // All set for a wait on all; else only the last one.
        for (DWORD i = 0; i < made; ++i)
            events[i] = CreateEventW(nullptr, TRUE, row.waitAll || i + 1 == made, nullptr);
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(row.count, events.data(), row.waitAll, 0), row.expected);
        if (row.expected == WAIT_FAILED) {
            EXPECT_EQ(GetLastError(), row.error);
        }
        // Nothing set: the wait times out on the machine clock.
        for (HANDLE event : events) ResetEvent(event);
        if (row.expected != WAIT_FAILED) {
            const LONGLONG start = NowMs();
            EXPECT_EQ(WaitForMultipleObjects(row.count, events.data(), row.waitAll, 20), WAIT_TIMEOUT);
            EXPECT_EQ(NowMs() - start, 20);
        }
        for (HANDLE event : events) CloseHandle(event);
    }
}

TEST_F(TimerSyncTest, CriticalSectionsAreReentrantForTheirOwnerOnly) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    EXPECT_EQ(section.RecursionCount, 2);
    struct Args {
        CRITICAL_SECTION* section;
        std::atomic<int> got{-1};
    } args{&section};
    HANDLE other = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        a->got = TryEnterCriticalSection(a->section);
        return 0;
    }, &args, 0, nullptr);
    WaitForSingleObject(other, INFINITE);
    EXPECT_EQ(args.got, FALSE);
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    EXPECT_EQ(section.OwningThread, nullptr);
    CloseHandle(other);
    DeleteCriticalSection(&section);
}

// An entrant that finds the section held ends up in a kernel wait, so the
// machine settles and time moves while it waits; the owner's leave hands the
// section over.
TEST_F(TimerSyncTest, ABlockedEntrantWaitsInTheKernelUntilTheOwnerLeaves) {
    struct Args {
        CRITICAL_SECTION section;
        std::atomic<LONGLONG> enteredAtMs{-1};
    } args;
    InitializeCriticalSection(&args.section);
    EnterCriticalSection(&args.section);
    HANDLE entrant = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        EnterCriticalSection(&a->section);
        a->enteredAtMs = GetTickCount();
        LeaveCriticalSection(&a->section);
        return 0;
    }, &args, 0, nullptr);
    Clock().Advance(50ms);  // settles only once the entrant waits in the kernel
    EXPECT_EQ(args.enteredAtMs, -1);
    LeaveCriticalSection(&args.section);
    ASSERT_EQ(WaitForSingleObject(entrant, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(args.enteredAtMs, 50);
    CloseHandle(entrant);
    DeleteCriticalSection(&args.section);
}

TEST_F(TimerSyncTest, CriticalSectionsKeepCountsExactUnderContention) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    struct Args {
        CRITICAL_SECTION section;
        int count = 0;  // guarded by the section only
    } args;
    InitializeCriticalSection(&args.section);
    HANDLE threads[kThreads];
    for (HANDLE& thread : threads) {
        thread = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
            auto* a = static_cast<Args*>(p);
            for (int round = 0; round < kRounds; ++round) {
                EnterCriticalSection(&a->section);
                EnterCriticalSection(&a->section);  // re-entered by its owner
                ++a->count;
                LeaveCriticalSection(&a->section);
                LeaveCriticalSection(&a->section);
            }
            return 0;
        }, &args, 0, nullptr);
    }
    for (HANDLE thread : threads) EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(args.count, kThreads * kRounds);
    EXPECT_EQ(args.section.LockCount, -1);
    for (HANDLE thread : threads) CloseHandle(thread);
    DeleteCriticalSection(&args.section);
}

}  // namespace
}  // namespace ui::testing
