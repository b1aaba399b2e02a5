#include "platform/outside/common/library_thread.h"

namespace outside {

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
    imports_->WaitForSingleObject(thread, 0xFFFFFFFF);
    std::lock_guard guard(lock_);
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
    imports_->WaitForSingleObject(done, 0xFFFFFFFF);
    imports_->CloseHandle(done);
    return true;
}

DWORD LibraryThread::Main(LPVOID self) {
    static_cast<LibraryThread*>(self)->Loop();
    return 0;
}

void LibraryThread::Loop() {
    for (;;) {
        imports_->WaitForSingleObject(wake_, 0xFFFFFFFF);
        for (;;) {
            Item item;
            {
                std::lock_guard guard(lock_);
                if (queue_.empty()) {
                    if (stopping_) return;
                    break;
                }
                item = std::move(queue_.front());
                queue_.pop_front();
            }
            item.work();
            imports_->SetEvent(item.done);
        }
    }
}

}  // namespace outside
