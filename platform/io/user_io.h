#pragma once
// User mode as a driver sees it: processes with their own handle tables,
// files opened on device interfaces (or relative to an open file, as kernel
// streaming opens pins), device I/O control and close. Every request runs the
// driver's dispatch routine on the calling thread, as a user-mode call does.
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/io/io_types.h"
#include "platform/io/process_attach.h"
#include "platform/kernel/access_rights.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/machine.h"

BOOLEAN IoIs32bitProcess(PIRP Irp);

namespace io {

enum class ProcessBitness { Native64, Wow64 };

class UserProcess {
public:
    explicit UserProcess(kernel::Machine& machine, ProcessBitness bitness = ProcessBitness::Native64);
    ~UserProcess();  // closes every handle still open
    UserProcess(const UserProcess&) = delete;
    UserProcess& operator=(const UserProcess&) = delete;

    kernel::Machine& Machine() { return machine_; }
    kernel::HandleTable& Handles() { return handles_; }
    bool Is32Bit() const { return bitness_ == ProcessBitness::Wow64; }

    // Opens a device interface by its symbolic link: IRP_MJ_CREATE with the
    // file name "\" + reference string goes to the top of the device's stack.
    // The handle is granted the read and write access asked for (generic or
    // FILE_READ_DATA / FILE_WRITE_DATA); a control code whose access bits ask
    // for more is refused with STATUS_ACCESS_DENIED before any driver sees it.
    NTSTATUS CreateFile(const std::u16string& symbolicLink, HANDLE* handle,
                        ACCESS_MASK desiredAccess = GENERIC_READ | GENERIC_WRITE);
    // Opens relative to an open file; `name` is passed unchanged as the new
    // file object's FileName (kernel streaming appends binary create data).
    NTSTATUS CreateFileRelative(HANDLE parent, const void* name, ULONG nameBytes, HANDLE* handle,
                                ACCESS_MASK desiredAccess = GENERIC_READ | GENERIC_WRITE);
    // Waits until the request completes. `returned` receives Information
    // unless the status is an error. METHOD_BUFFERED: the system buffer
    // beyond the input holds the pool's fill pattern, as a block fresh from
    // the pool does.
    NTSTATUS DeviceIoControl(HANDLE handle, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                             ULONG outputLength, ULONG* returned);
    // A request that may stay pending (kernel-streaming reads and writes):
    // sent now, waited for later. Wait runs in the kernel, so virtual time
    // moves until the driver completes the request.
    class AsyncRequest {
    public:
        AsyncRequest();
        ~AsyncRequest();  // waits when still pending
        AsyncRequest(const AsyncRequest&) = delete;
        AsyncRequest& operator=(const AsyncRequest&) = delete;
        IO_STATUS_BLOCK Wait();
        bool Done() const;

    private:
        friend class UserProcess;
        static void Finish(PIRP irp, PVOID context);
        KEVENT done_;
        PIRP irp_ = nullptr;
        IO_STATUS_BLOCK result_{};
        UserProcess* process_ = nullptr;  // while sent and not yet waited for
        PFILE_OBJECT file_ = nullptr;
        ULONG code_ = 0;
        std::thread::id thread_;          // the thread that sent it
    };
    NTSTATUS DeviceIoControlAsync(HANDLE handle, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                                  ULONG outputLength, AsyncRequest& request);

    // Cancels every request the calling thread sent on the handle's file
    // and has not waited for yet (IoCancelIrp: a driver that set a cancel
    // routine completes it, mostly STATUS_CANCELLED). A process's end
    // cancels every request it still has out, of any thread; a thread's end
    // cancels those it sent.
    // A request its driver holds without a cancel routine (a stream buffer
    // queued by a pin that may keep it for as long as it is paused) would
    // leave the canceller waiting for ever, and a thread's end with it: the
    // cancel gives such a request kUncancelledGrace of virtual time to
    // complete, then stops the machine naming the rule.
    NTSTATUS CancelIo(HANDLE handle);
    static constexpr LONGLONG kUncancelledGrace = 100 * 10'000;  // 100 ms

    // A process's end cancels every request it still has out and waits for
    // each (kUncancelledGrace of virtual time at most; past it the machine
    // stops naming the request) before it closes its handles.

    // IRP_MJ_CLEANUP now; IRP_MJ_CLOSE when the last reference to the file goes.
    NTSTATUS CloseHandle(HANDLE handle);

    // An event the process can hand to a driver by handle (KSEVENTF_EVENT_HANDLE,
    // ObReferenceObjectByHandle with UserMode). The handle is valid in this
    // process only.
    NTSTATUS CreateEvent(EVENT_TYPE type, BOOLEAN initialState, HANDLE* handle);
    // The event behind a handle from CreateEvent, or null.
    PKEVENT EventOf(HANDLE handle) const;
    NTSTATUS CloseEvent(HANDLE handle);

    // The file object behind a handle (not referenced), or null.
    PFILE_OBJECT FileObjectOf(HANDLE handle) const;

    // The process on whose behalf the calling thread runs a request, or null.
    static UserProcess* Current();

private:
    PIRP BuildControl(PFILE_OBJECT file, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                      ULONG outputLength);
    NTSTATUS Open(PDEVICE_OBJECT device, PFILE_OBJECT related, const void* name, ULONG nameBytes,
                  ACCESS_MASK desiredAccess, HANDLE* handle);
    void WaitForSentToEnd();

    kernel::Machine& machine_;
    ProcessBitness bitness_;
    kernel::HandleTable handles_;
    std::mutex openLock_;
    std::vector<HANDLE> open_;  // in opening order
    // Requests sent and not yet waited for; an IRP lives until its Wait.
    std::mutex sentLock_;
    std::vector<AsyncRequest*> sent_;
    // IoCancelIrp on each sent request that `pick` chooses.
    template <typename Pick>
    void CancelSent(Pick pick);

    // What a thread that sent requests holds of the process, so that its end
    // cancels the requests it still has out there (as on Windows, where a
    // thread's pending I/O ends with it); the process empties it as it ends.
    struct ThreadEndLink {
        std::mutex lock;
        UserProcess* process;
    };
    friend struct ThreadEndWatch;
    void WatchThreadEnd();
    void CancelThreadRequests(std::thread::id thread);
    std::shared_ptr<ThreadEndLink> threadEnd_;
};

}  // namespace io
