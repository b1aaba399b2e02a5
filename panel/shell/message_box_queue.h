#pragma once
// The skinned message boxes of one process, one at a time on the UI thread.
// A box asked for while another is up waits (the UI thread goes on with its
// messages) until the box in front has ended, then shows; a box asked for
// on any other thread is queued for the UI thread, which is woken to show
// it, and the asking thread waits for the answer. A queued box that the UI
// thread can no longer show (no window to wake it, the program ending)
// answers IDCANCEL, as a box closed by its window button does.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/ui/window_types.h"

class CDialog;

class CMessageBoxQueue {
public:
    using ShowBox = std::function<INT_PTR()>;
    // Posts the wake-up to the UI thread; false when nothing can take it.
    using WakeUiThread = std::function<bool()>;

    // The thread that owns the boxes: the application's UI thread.
    void SetUiThread(DWORD thread);
    // Runs `show` (which fills and runs one box) in the box's turn and
    // answers its result; see the header's comment for the waiting.
    INT_PTR Run(const ShowBox& show, const WakeUiThread& wake);
    // UI thread, when woken: shows the queued boxes in turn.
    void RunQueued();
    // The program ends: queued boxes answer IDCANCEL.
    void CancelQueued();

    // Marks `dialog` as the box in front while it lives (its modal loop is
    // the one a later box waits for); the previous front comes back after.
    class FrontBox {
    public:
        FrontBox(CMessageBoxQueue& queue, CDialog* dialog);
        ~FrontBox();
        FrontBox(const FrontBox&) = delete;
        FrontBox& operator=(const FrontBox&) = delete;

    private:
        CMessageBoxQueue& queue_;
        CDialog* previous_;
    };

    bool BoxUp();

private:
    struct Request {
        ShowBox show;
        INT_PTR result = IDCANCEL;
        bool answered = false;
    };
    INT_PTR RunInTurn(const ShowBox& show);
    void Answer(const std::shared_ptr<Request>& request, INT_PTR result);

    std::mutex lock_;
    std::condition_variable answered_;
    std::deque<std::shared_ptr<Request>> queued_;
    DWORD uiThread_ = 0;
    CDialog* front_ = nullptr;  // UI thread only
};

// The calling process's queue.
CMessageBoxQueue& ProcessMessageBoxQueue();
