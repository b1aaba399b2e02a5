// The jack thread: one report now, then one every 50 ms on a periodic
// timer; the jack bit is debounced over the last 30 samples (1.5 s) into
// three states that drive the render path's gain unit and unit 11's forced
// mute. The thread runs from Start to Stop and again after every power-up;
// Stop never hangs, since every way out of the thread sets its exit event.
#include "driver/usb/hva1_audio_hal.h"
#include "driver/usb/hva1_chip_requests.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/system_thread.h"
#include "platform/kernel/system_time.h"

namespace {

constexpr LONGLONG kTicksPerMs = 10'000;

enum JackState : ULONG { kJackSet = 0, kJackChanging = 1, kJackClear = 2 };

// The state the debounce moves to on a full ring, and what it sets.
struct DebounceRow {
    JackState from;  // the row applies unless the state is already `to` (or, for mixed, only from this)
    JackState to;
    UCHAR forcedMute;
    ULONG gainMode;
};
constexpr DebounceRow kAllSet = {kJackSet, kJackSet, 1, CHva1JackGainUnit::kPass};
constexpr DebounceRow kAllClear = {kJackClear, kJackClear, 0, CHva1JackGainUnit::kSilence};
constexpr DebounceRow kMixed = {kJackSet, kJackChanging, 0, CHva1JackGainUnit::kQuarter};

}  // namespace

// Everything one run of the jack thread holds.
class CHva1JackPoll {
public:
    explicit CHva1JackPoll(CHva1AudioHal& hal) : hal_(hal) {}
    void Run();

private:
    // 1 when the jack bit is clear.
    bool Sample(UCHAR* sample);
    void Debounce();
    void Enter(const DebounceRow& row);
    void SetForcedMute(UCHAR muted);
    // A failed read must not leave render quartered or silent until the
    // next power-up: pass audio and mute the line again.
    void GiveUp();

    CHva1AudioHal& hal_;
    ChipRequestBlock* block_ = nullptr;
    UCHAR ring_[CHva1AudioHal::kJackSamples] = {};
    ULONG index_ = 1;
    JackState state_ = kJackSet;
};

bool CHva1JackPoll::Sample(UCHAR* sample) {
    IUsbDeviceIo* usb = hal_.UsbDevice();
    UCHAR report = 0;
    const NTSTATUS status = block_->ReadJackReport(usb, &report);
    if (usb != nullptr) usb->Release();
    if (!NT_SUCCESS(status)) return false;
    *sample = (report & kJackBit) == 0 ? 1 : 0;
    return true;
}

void CHva1JackPoll::SetForcedMute(UCHAR muted) {
    CUacEntity* entity = nullptr;
    if (!NT_SUCCESS(hal_.FindEntityById(CHva1AudioHal::kJackThroughUnit, &entity))) return;
    PVOID answer = nullptr;
    if (!NT_SUCCESS(static_cast<IAudioNode*>(entity)->QueryInterface(IID_IHva1ForcedMute, &answer))) return;
    auto* target = static_cast<IHva1ForcedMute*>(answer);
    target->SetForcedMute(muted);
    target->Release();
}

void CHva1JackPoll::Enter(const DebounceRow& row) {
    state_ = row.to;
    SetForcedMute(row.forcedMute);
    hal_.jackGainUnit_->SetMode(row.gainMode);
}

void CHva1JackPoll::Debounce() {
    ULONG ones = 0;
    for (UCHAR sample : ring_) ones += sample;
    if (ones == 0) {
        if (state_ != kAllSet.to) Enter(kAllSet);
    } else if (ones == CHva1AudioHal::kJackSamples) {
        if (state_ != kAllClear.to) Enter(kAllClear);
    } else if (state_ == kMixed.from) {
        Enter(kMixed);
    }
}

void CHva1JackPoll::GiveUp() {
    if (hal_.jackGainUnit_ == nullptr) return;
    hal_.jackGainUnit_->SetMode(CHva1JackGainUnit::kPass);
    SetForcedMute(1);
}

void CHva1JackPoll::Run() {
    block_ = ChipRequestBlock::Allocate();
    if (block_ == nullptr || !Sample(&ring_[0])) {
        GiveUp();
        ChipRequestBlock::Free(block_);
        return;
    }
    LARGE_INTEGER due;
    KeQuerySystemTime(&due);
    due.QuadPart += CHva1AudioHal::kJackPeriodMs * kTicksPerMs;
    KeSetTimerEx(&hal_.jackTimer_, due, CHva1AudioHal::kJackPeriodMs, nullptr);
    // Every run starts in state 0, so the path starts as state 0 has it: a
    // run after power-up must not keep the silence of the run before.
    if (hal_.jackGainUnit_ != nullptr) {
        SetForcedMute(kAllSet.forcedMute);
        hal_.jackGainUnit_->SetMode(kAllSet.gainMode);
    }
    PVOID objects[] = {&hal_.jackTimer_, &hal_.jackStopEvent_};
    for (;;) {
        const NTSTATUS wait =
            KeWaitForMultipleObjects(2, objects, WaitAny, Executive, KernelMode, FALSE, nullptr, nullptr);
        if (wait != STATUS_WAIT_0) break;
        if (!Sample(&ring_[index_])) {
            DbgPrint("CHva1AudioHal: the jack report failed; polling ends\n");
            GiveUp();
            break;
        }
        index_ = (index_ + 1) % CHva1AudioHal::kJackSamples;
        if (hal_.jackGainUnit_ != nullptr) Debounce();
    }
    KeCancelTimer(&hal_.jackTimer_);
    ChipRequestBlock::Free(block_);
}

VOID CHva1AudioHal::JackThreadEntry(PVOID context) {
    auto* hal = static_cast<CHva1AudioHal*>(context);
    {
        CHva1JackPoll poll(*hal);
        poll.Run();
    }
    KeSetEvent(&hal->jackExitEvent_, 0, FALSE);
    PsTerminateSystemThread(STATUS_SUCCESS);
}

NTSTATUS CHva1AudioHal::CreateJackThread(PHANDLE threadHandle) {
    return CreateHalThread(threadHandle, &CHva1AudioHal::JackThreadEntry, this);
}

// No AudioControl interface is selected and no status thread runs on this
// chip, and the nodes' own start and stop are not this layer's.
NTSTATUS CHva1AudioHal::Start() {
    PAGED_CODE();
    if (!jackPolling_ || jackThreadRunning_) return STATUS_SUCCESS;
    KeClearEvent(&jackStopEvent_);
    KeClearEvent(&jackExitEvent_);
    HANDLE thread = nullptr;
    NTSTATUS status = CreateJackThread(&thread);
    status = KeepThread(status, thread, kJackThreadPriority, &jackThread_, &jackStopEvent_, &jackExitEvent_);
    if (NT_SUCCESS(status)) jackThreadRunning_ = 1;
    return status;
}

void CHva1AudioHal::StopJackThread() {
    if (!jackThreadRunning_) return;
    EndThread(&jackThread_, &jackStopEvent_, &jackExitEvent_);
    jackThreadRunning_ = 0;
}

NTSTATUS CHva1AudioHal::Stop() {
    PAGED_CODE();
    StopJackThread();
    return STATUS_SUCCESS;
}
