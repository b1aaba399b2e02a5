#pragma once
// The thread a stand-in library calls its client back on. Work is queued by
// any thread; Run waits until the work has run on the library's thread. The
// thread and its waits come from the machine (the loader's imports), so the
// machine's clock sees the thread as one of its own.
#include <deque>
#include <functional>
#include <mutex>

#include "platform/ui/library_imports.h"

namespace outside {

class LibraryThread {
public:
    explicit LibraryThread(const OrvLibraryImports*& imports) : imports_(imports) {}
    ~LibraryThread() { Stop(); }
    LibraryThread(const LibraryThread&) = delete;
    LibraryThread& operator=(const LibraryThread&) = delete;

    // False without imports or when the thread cannot start.
    bool Start();
    // Runs the queued work first; safe when not started.
    void Stop();
    bool Running() const;
    // Runs `work` on the thread and returns after it; false when not running.
    bool Run(std::function<void()> work);
    // Runs `work` on the thread once `milliseconds` have passed on the
    // machine's clock, without waiting for it; a Stop first drops it. The
    // answer names it for Cancel; 0 when not running.
    unsigned Schedule(DWORD milliseconds, std::function<void()> work);
    // Drops scheduled work that has not started; nothing for 0 or a name
    // that has run.
    void Cancel(unsigned name);

private:
    struct Item {
        std::function<void()> work;
        HANDLE done;
    };
    struct Timed {
        unsigned name;
        DWORD due;  // the machine's tick count
        std::function<void()> work;
    };
    // How long the thread may sleep before its first timed work is due.
    DWORD SleepLocked() const;
    // The first timed work that is due, taken from the list; empty when none.
    std::function<void()> TakeDueLocked();
    static DWORD Main(LPVOID self);
    void Loop();

    const OrvLibraryImports*& imports_;
    mutable std::mutex lock_;
    std::deque<Item> queue_;
    std::deque<Timed> timed_;  // in due order
    unsigned nextName_ = 1;
    HANDLE thread_ = nullptr;
    HANDLE wake_ = nullptr;
    bool stopping_ = false;
};

}  // namespace outside
