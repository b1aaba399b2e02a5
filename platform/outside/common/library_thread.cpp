#include "platform/outside/common/library_thread.h"

#include <algorithm>

namespace outside {

namespace {
constexpr DWORD kWaitForever = 0xFFFFFFFF;

// Tick counts wrap; a due time is passed while the difference is not negative.
LONG TicksUntil(DWORD due, DWORD now) { return static_cast<LONG>(due - now); }
}  // namespace

bool LibraryThread::Start() {
    std::lock_guard guard(lock_);
    if (thread_ != nullptr) return true;
    if (imports_ == nullptr) return false;
    wake_ = imports_->CreateEvent(FALSE, FALSE);
    stopping_ = false;
    thread_ = wake_ != nullptr ? imports_->CreateThread(&LibraryThread::Main, this) : nullptr;
    if (thread_ == nullptr && wake_ != nullptr) {
        imports_->CloseHandle(wake_);
        wake_ = nullptr;
    }
    return thread_ != nullptr;
}

void LibraryThread::Stop() {
    HANDLE thread;
    {
        std::lock_guard guard(lock_);
        if (thread_ == nullptr) return;
        stopping_ = true;
        thread = thread_;
        imports_->SetEvent(wake_);
    }
    imports_->WaitForSingleObject(thread, kWaitForever);
    std::lock_guard guard(lock_);
    timed_.clear();
    imports_->CloseHandle(thread_);
    imports_->CloseHandle(wake_);
    thread_ = wake_ = nullptr;
}

bool LibraryThread::Running() const {
    std::lock_guard guard(lock_);
    return thread_ != nullptr && !stopping_;
}

bool LibraryThread::Run(std::function<void()> work) {
    HANDLE done;
    {
        std::lock_guard guard(lock_);
        if (thread_ == nullptr || stopping_) return false;
        done = imports_->CreateEvent(TRUE, FALSE);
        if (done == nullptr) return false;
        queue_.push_back({std::move(work), done});
        imports_->SetEvent(wake_);
    }
    imports_->WaitForSingleObject(done, kWaitForever);
    imports_->CloseHandle(done);
    return true;
}

unsigned LibraryThread::Schedule(DWORD milliseconds, std::function<void()> work) {
    std::lock_guard guard(lock_);
    if (thread_ == nullptr || stopping_) return 0;
    if (nextName_ == 0) nextName_ = 1;  // 0 names nothing
    const unsigned name = nextName_++;
    const DWORD due = imports_->GetTickCount() + milliseconds;
    const auto later = std::find_if(timed_.begin(), timed_.end(),
                                    [&](const Timed& other) { return TicksUntil(other.due, due) > 0; });
    timed_.insert(later, Timed{name, due, std::move(work)});
    imports_->SetEvent(wake_);
    return name;
}

void LibraryThread::Cancel(unsigned name) {
    std::lock_guard guard(lock_);
    std::erase_if(timed_, [&](const Timed& item) { return item.name == name; });
}

DWORD LibraryThread::SleepLocked() const {
    if (timed_.empty()) return kWaitForever;
    return static_cast<DWORD>(std::max<LONG>(TicksUntil(timed_.front().due, imports_->GetTickCount()), 0));
}

std::function<void()> LibraryThread::TakeDueLocked() {
    if (timed_.empty() || TicksUntil(timed_.front().due, imports_->GetTickCount()) > 0) return {};
    std::function<void()> work = std::move(timed_.front().work);
    timed_.pop_front();
    return work;
}

DWORD LibraryThread::Main(LPVOID self) {
    static_cast<LibraryThread*>(self)->Loop();
    return 0;
}

void LibraryThread::Loop() {
    for (;;) {
        DWORD sleep;
        {
            std::lock_guard guard(lock_);
            sleep = SleepLocked();
        }
        imports_->WaitForSingleObject(wake_, sleep);
        for (;;) {
            Item item;
            std::function<void()> due;
            {
                std::lock_guard guard(lock_);
                if (queue_.empty()) {
                    if (stopping_) return;
                    due = TakeDueLocked();
                    if (!due) break;
                } else {
                    item = std::move(queue_.front());
                    queue_.pop_front();
                }
            }
            if (due) {
                due();
                continue;
            }
            item.work();
            imports_->SetEvent(item.done);
        }
    }
}

}  // namespace outside
