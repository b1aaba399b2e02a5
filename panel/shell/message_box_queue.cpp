#include "panel/shell/message_box_queue.h"

#include "platform/ui/afx_dialog.h"
#include "platform/ui/afx_wnd.h"
#include "platform/ui/window_api.h"
#include "platform/ui/process.h"
#include "platform/ui/sync_api.h"

void CMessageBoxQueue::SetUiThread(DWORD thread) {
    std::lock_guard guard(lock_);
    uiThread_ = thread;
}

bool CMessageBoxQueue::BoxUp() { return front_ != nullptr && front_->ContinueModal(); }

INT_PTR CMessageBoxQueue::Run(const ShowBox& show, const WakeUiThread& wake) {
    DWORD uiThread = 0;
    {
        std::lock_guard guard(lock_);
        uiThread = uiThread_;
    }
    if (uiThread == 0 || uiThread == GetCurrentThreadId()) return RunInTurn(show);

    // Windows, handlers and the dictionary belong to the UI thread: the box
    // is shown there, and this thread only waits for the answer.
    auto request = std::make_shared<Request>();
    request->show = show;
    std::unique_lock guard(lock_);
    queued_.push_back(request);
    guard.unlock();
    if (!wake()) {
        CancelQueued();
    }
    guard.lock();
    answered_.wait(guard, [&] { return request->answered; });
    return request->result;
}

INT_PTR CMessageBoxQueue::RunInTurn(const ShowBox& show) {
    // The box in front runs its modal loop further down this stack: the
    // messages go on (that box's buttons among them) until it has ended.
    while (BoxUp()) {
        MSG msg{};
        if (!::GetMessageW(&msg, nullptr, 0, 0)) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));  // the outer loops end too
            return IDCANCEL;
        }
        if (!AfxPreTranslateMessage(&msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return show();
}

void CMessageBoxQueue::RunQueued() {
    for (;;) {
        std::shared_ptr<Request> next;
        {
            std::lock_guard guard(lock_);
            if (queued_.empty()) return;
            next = queued_.front();
            queued_.pop_front();
        }
        Answer(next, RunInTurn(next->show));
    }
}

void CMessageBoxQueue::CancelQueued() {
    std::deque<std::shared_ptr<Request>> cancelled;
    {
        std::lock_guard guard(lock_);
        cancelled.swap(queued_);
    }
    for (const auto& request : cancelled) Answer(request, IDCANCEL);
}

void CMessageBoxQueue::Answer(const std::shared_ptr<Request>& request, INT_PTR result) {
    {
        std::lock_guard guard(lock_);
        request->result = result;
        request->answered = true;
    }
    answered_.notify_all();
}

CMessageBoxQueue::FrontBox::FrontBox(CMessageBoxQueue& queue, CDialog* dialog)
    : queue_(queue), previous_(queue.front_) {
    queue_.front_ = dialog;
}

CMessageBoxQueue::FrontBox::~FrontBox() { queue_.front_ = previous_; }

CMessageBoxQueue& ProcessMessageBoxQueue() { return ui::CurrentProcess().Get<CMessageBoxQueue>(); }
