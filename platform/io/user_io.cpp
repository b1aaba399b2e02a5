#include "platform/io/user_io.h"

#include <cstring>
#include <vector>

#include "platform/io/device_interface.h"
#include "platform/io/device_object.h"
#include "platform/io/irp.h"
#include "platform/io/irp_wait.h"
#include "platform/io/mdl.h"
#include "platform/io/object_manager.h"
#include "platform/io/pnp_manager.h"
#include "platform/kernel/event_object.h"
#include "platform/kernel/interlocked.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/object_manager.h"

namespace io {
namespace {

thread_local UserProcess* tCurrentProcess = nullptr;

// Makes `process` the current one while a request of it runs; its handles
// are then what UserMode handles name.
class ProcessScope {
public:
    explicit ProcessScope(UserProcess* process)
        : previous_(tCurrentProcess), handles_(process == nullptr ? nullptr : &process->Handles()) {
        tCurrentProcess = process;
    }
    ~ProcessScope() { tCurrentProcess = previous_; }
    ProcessScope(const ProcessScope&) = delete;
    ProcessScope& operator=(const ProcessScope&) = delete;

private:
    UserProcess* previous_;
    kernel::UserHandlesScope handles_;
};

// What the I/O manager keeps with a file object beyond its public fields.
struct FileExtras {
    std::vector<WCHAR> name;
    bool opened = false;
    UserProcess* process = nullptr;
};

FileExtras& ExtrasOf(PFILE_OBJECT file) { return *static_cast<FileExtras*>(file->FileObjectExtension); }

// A handle's hold on a file object, with the data access it was granted
// (FILE_READ_ACCESS and FILE_WRITE_ACCESS bits, as control codes ask).
class FileHandle : public kernel::KernelObject {
public:
    FileHandle(PFILE_OBJECT file, ULONG access) : file_(file), access_(access) {}
    ~FileHandle() override { ObDereferenceObject(file_); }
    PFILE_OBJECT File() const { return file_; }
    ULONG Access() const { return access_; }

private:
    PFILE_OBJECT file_;
    ULONG access_;
};

// The data access a desired mask grants (FILE_READ_DATA is 1, FILE_WRITE_DATA 2).
ULONG GrantedDataAccess(ACCESS_MASK desired) {
    constexpr ACCESS_MASK kAll = GENERIC_ALL | MAXIMUM_ALLOWED;
    ULONG access = 0;
    if ((desired & (GENERIC_READ | kAll | 0x0001)) != 0) access |= FILE_READ_ACCESS;
    if ((desired & (GENERIC_WRITE | kAll | 0x0002)) != 0) access |= FILE_WRITE_ACCESS;
    return access;
}

// The I/O manager checks a control code's access bits against the handle
// before the request is built.
bool HasAccessFor(const FileHandle& handle, ULONG code) {
    const ULONG required = (code >> 14) & (FILE_READ_ACCESS | FILE_WRITE_ACCESS);
    return (required & ~handle.Access()) == 0;
}

PIRP FileIrp(PFILE_OBJECT file, UCHAR major, UserProcess* process) {
    PIRP irp = AllocateManagerIrp(file->DeviceObject, major, 0, STATUS_SUCCESS);
    irp->RequestorMode = UserMode;
    irp->Tail.Overlay.Thread = process;
    irp->Tail.Overlay.OriginalFileObject = file;
    IoGetNextIrpStackLocation(irp)->FileObject = file;
    return irp;
}

// An open file's (or a create's) hold on its device; the last one going
// lets a removal waiting for it go on.
void ReleaseDeviceHold(PDEVICE_OBJECT device, kernel::Machine& machine) {
    if (InterlockedDecrement(&device->ReferenceCount) == 0) machine.Get<PnpManager>().LastFileClosed(device);
}

void DestroyFile(PVOID body) {
    auto* file = static_cast<PFILE_OBJECT>(body);
    FileExtras* extras = &ExtrasOf(file);
    if (extras->opened) {
        // The last reference may go in any thread of any process: the
        // close reaches the driver in none of the file's process.
        ProcessScope scope(nullptr);
        PIRP irp = FileIrp(file, IRP_MJ_CLOSE, extras->process);
        irp->Flags |= IRP_CLOSE_OPERATION;
        SendAndWait(file->DeviceObject, irp);
        IoFreeIrp(irp);
        ReleaseDeviceHold(file->DeviceObject, extras->process->Machine());
    }
    if (file->RelatedFileObject != nullptr) ObDereferenceObject(file->RelatedFileObject);
    ObDereferenceObject(file->DeviceObject);
    delete extras;
}

}  // namespace

NTSTATUS UserProcess::CreateEvent(EVENT_TYPE type, BOOLEAN initialState, HANDLE* handle) {
    kernel::MachineScope scope(machine_);
    *handle = handles_.Insert(std::make_shared<kernel::EventObject>(type, initialState != FALSE));
    return STATUS_SUCCESS;
}

PKEVENT UserProcess::EventOf(HANDLE handle) const {
    auto event = handles_.LookupAs<kernel::EventObject>(handle);
    return event == nullptr ? nullptr : event->Event();
}

NTSTATUS UserProcess::CloseEvent(HANDLE handle) {
    if (handles_.LookupAs<kernel::EventObject>(handle) == nullptr) return STATUS_INVALID_HANDLE;
    handles_.Remove(handle);
    return STATUS_SUCCESS;
}

// Every process this thread sent requests in; its end cancels those still
// out in each process that is still there.
struct ThreadEndWatch {
    std::vector<std::weak_ptr<UserProcess::ThreadEndLink>> links;
    ~ThreadEndWatch() {
        for (const auto& weak : links) {
            const std::shared_ptr<UserProcess::ThreadEndLink> link = weak.lock();
            if (link == nullptr) continue;
            std::lock_guard guard(link->lock);
            if (link->process != nullptr) link->process->CancelThreadRequests(std::this_thread::get_id());
        }
    }
};

namespace {
thread_local ThreadEndWatch tThreadEnd;
}  // namespace

void UserProcess::WatchThreadEnd() {
    auto& links = tThreadEnd.links;
    std::erase_if(links, [](const auto& weak) { return weak.expired(); });
    for (const auto& weak : links)
        if (weak.lock() == threadEnd_) return;
    links.push_back(threadEnd_);
}

void UserProcess::CancelThreadRequests(std::thread::id thread) {
    kernel::MachineScope scope(machine_);
    CancelSent([thread](const AsyncRequest& request) { return request.thread_ == thread; });
}

UserProcess::UserProcess(kernel::Machine& machine, ProcessBitness bitness)
    : machine_(machine), bitness_(bitness), threadEnd_(std::make_shared<ThreadEndLink>()) {
    threadEnd_->process = this;
}

UserProcess::~UserProcess() {
    {
        // A thread ending now cancels nothing more here.
        std::lock_guard guard(threadEnd_->lock);
        threadEnd_->process = nullptr;
    }
    kernel::MachineScope scope(machine_);
    // Requests still out end with the process, as when it exits on Windows;
    // their owners may wait for them after the process is gone.
    CancelSent([](const AsyncRequest&) { return true; });
    WaitForSentToEnd();
    {
        std::lock_guard guard(sentLock_);
        for (AsyncRequest* request : sent_) request->process_ = nullptr;
        sent_.clear();
    }
    // Handles opened later (pins) close before the files they were opened on.
    std::vector<HANDLE> open;
    {
        std::lock_guard guard(openLock_);
        open = open_;
    }
    for (auto handle = open.rbegin(); handle != open.rend(); ++handle) CloseHandle(*handle);
    // Windows stops when a process ends with driver-mapped pages in it.
    if (!machine_.Get<MappingLedger>().Of(this).empty())
        kernel::Fail("a process ended with pages a driver mapped into it");
}

UserProcess* UserProcess::Current() { return tCurrentProcess; }

PFILE_OBJECT UserProcess::FileObjectOf(HANDLE handle) const {
    std::shared_ptr<FileHandle> held = handles_.LookupAs<FileHandle>(handle);
    return held == nullptr ? nullptr : held->File();
}

NTSTATUS UserProcess::CreateFile(const std::u16string& symbolicLink, HANDLE* handle, ACCESS_MASK desiredAccess) {
    kernel::MachineScope scope(machine_);
    const std::optional<DeviceInterfaceEntry> entry = machine_.Get<DeviceInterfaces>().Find(symbolicLink);
    if (!entry || !entry->enabled) return STATUS_OBJECT_NAME_NOT_FOUND;
    std::u16string name;
    if (!entry->referenceString.empty()) name = u"\\" + entry->referenceString;
    return Open(entry->pdo, nullptr, name.data(), static_cast<ULONG>(name.size() * sizeof(WCHAR)), desiredAccess,
                handle);
}

NTSTATUS UserProcess::CreateFileRelative(HANDLE parent, const void* name, ULONG nameBytes, HANDLE* handle,
                                         ACCESS_MASK desiredAccess) {
    kernel::MachineScope scope(machine_);
    PFILE_OBJECT related = FileObjectOf(parent);
    if (related == nullptr) return STATUS_INVALID_HANDLE;
    return Open(related->DeviceObject, related, name, nameBytes, desiredAccess, handle);
}

NTSTATUS UserProcess::Open(PDEVICE_OBJECT device, PFILE_OBJECT related, const void* name, ULONG nameBytes,
                           ACCESS_MASK desiredAccess, HANDLE* handle) {
    if (nameBytes % sizeof(WCHAR) != 0 || nameBytes > 0xFFFE) return STATUS_OBJECT_NAME_INVALID;
    auto* file = static_cast<PFILE_OBJECT>(CreateObject(ObjectKind::File, sizeof(FILE_OBJECT), &DestroyFile));
    auto* extras = new FileExtras{};
    extras->process = this;
    extras->name.resize(nameBytes / sizeof(WCHAR) + 1);
    if (nameBytes != 0) std::memcpy(extras->name.data(), name, nameBytes);
    file->Type = IO_TYPE_FILE;
    file->Size = sizeof(FILE_OBJECT);
    file->FileObjectExtension = extras;
    file->DeviceObject = device;
    ObReferenceObject(device);
    file->RelatedFileObject = related;
    if (related != nullptr) ObReferenceObject(related);
    file->FileName = UNICODE_STRING{static_cast<USHORT>(nameBytes), static_cast<USHORT>(nameBytes),
                                    nameBytes == 0 ? nullptr : extras->name.data()};

    ProcessScope processScope(this);
    PIRP irp = FileIrp(file, IRP_MJ_CREATE, this);
    irp->Flags |= IRP_CREATE_OPERATION;
    // Open files hold a removal back, and so does a create on its way: a
    // surprise removal meanwhile must not take the stack from under it.
    InterlockedIncrement(&device->ReferenceCount);
    const IO_STATUS_BLOCK result = SendAndWait(device, irp);
    IoFreeIrp(irp);
    if (!NT_SUCCESS(result.Status)) {
        ReleaseDeviceHold(device, Machine());  // while the file still holds the device
        ObDereferenceObject(file);             // no close for a create that failed
        return result.Status;
    }
    extras->opened = true;
    *handle = handles_.Insert(std::make_shared<FileHandle>(file, GrantedDataAccess(desiredAccess)));
    std::lock_guard guard(openLock_);
    open_.push_back(*handle);
    return result.Status;
}

PIRP UserProcess::BuildControl(PFILE_OBJECT file, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                               ULONG outputLength) {
    PIRP irp = FileIrp(file, IRP_MJ_DEVICE_CONTROL, this);
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->Parameters.DeviceIoControl.IoControlCode = code;
    stack->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    stack->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
    switch (METHOD_FROM_CTL_CODE(code)) {
    case METHOD_BUFFERED:
        SetUpBufferedIo(irp, input, inputLength, output, outputLength);
        return irp;
    case METHOD_NEITHER:
        stack->Parameters.DeviceIoControl.Type3InputBuffer = input;
        irp->UserBuffer = output;
        return irp;
    default:
        IoFreeIrp(irp);
        return nullptr;  // direct I/O is not used by anyone here
    }
}

NTSTATUS UserProcess::DeviceIoControl(HANDLE handle, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                                      ULONG outputLength, ULONG* returned) {
    kernel::MachineScope scope(machine_);
    std::shared_ptr<FileHandle> held = handles_.LookupAs<FileHandle>(handle);
    if (held == nullptr) return STATUS_INVALID_HANDLE;
    if (returned != nullptr) *returned = 0;
    if (!HasAccessFor(*held, code)) return STATUS_ACCESS_DENIED;
    PFILE_OBJECT file = held->File();
    ProcessScope processScope(this);
    PIRP irp = BuildControl(file, code, input, inputLength, output, outputLength);
    if (irp == nullptr) return STATUS_NOT_IMPLEMENTED;
    const IO_STATUS_BLOCK result = SendAndWait(file->DeviceObject, irp);
    IoFreeIrp(irp);
    if (returned != nullptr && !NT_ERROR(result.Status)) *returned = static_cast<ULONG>(result.Information);
    return result.Status;
}

UserProcess::AsyncRequest::AsyncRequest() { KeInitializeEvent(&done_, NotificationEvent, FALSE); }

UserProcess::AsyncRequest::~AsyncRequest() {
    if (irp_ != nullptr) Wait();
}

void UserProcess::AsyncRequest::Finish(PIRP irp, PVOID context) {
    auto* request = static_cast<AsyncRequest*>(context);
    FinishBufferedIo(irp);
    request->result_ = irp->IoStatus;
    KeSetEvent(&request->done_, 0, FALSE);
}

bool UserProcess::AsyncRequest::Done() const {
    return KeReadStateEvent(const_cast<PKEVENT>(&done_)) != 0;
}

IO_STATUS_BLOCK UserProcess::AsyncRequest::Wait() {
    KeWaitForSingleObject(&done_, Executive, UserMode, FALSE, nullptr);
    if (process_ != nullptr) {
        std::lock_guard guard(process_->sentLock_);
        std::erase(process_->sent_, this);
        process_ = nullptr;
    }
    if (irp_ != nullptr) {
        IoFreeIrp(irp_);
        irp_ = nullptr;
    }
    return result_;
}

NTSTATUS UserProcess::DeviceIoControlAsync(HANDLE handle, ULONG code, PVOID input, ULONG inputLength, PVOID output,
                                           ULONG outputLength, AsyncRequest& request) {
    kernel::MachineScope scope(machine_);
    std::shared_ptr<FileHandle> held = handles_.LookupAs<FileHandle>(handle);
    if (held == nullptr) return STATUS_INVALID_HANDLE;
    if (request.irp_ != nullptr) return STATUS_INVALID_PARAMETER;  // one request at a time
    if (!HasAccessFor(*held, code)) return STATUS_ACCESS_DENIED;
    PFILE_OBJECT file = held->File();
    ProcessScope processScope(this);
    PIRP irp = BuildControl(file, code, input, inputLength, output, outputLength);
    if (irp == nullptr) return STATUS_NOT_IMPLEMENTED;
    KeClearEvent(&request.done_);
    request.irp_ = irp;
    request.file_ = file;
    request.code_ = code;
    request.thread_ = std::this_thread::get_id();
    WatchThreadEnd();
    {
        std::lock_guard guard(sentLock_);
        request.process_ = this;
        sent_.push_back(&request);
    }
    SetIrpFinish(irp, &AsyncRequest::Finish, &request);
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(file->DeviceObject);
    const NTSTATUS status = IoCallDriver(top, irp);
    ObDereferenceObject(top);
    return status;
}

template <typename Pick>
void UserProcess::CancelSent(Pick pick) {
    // The IRPs stay allocated until their requests are waited for, which
    // takes sentLock_ first: cancelling under it never meets a freed IRP.
    std::lock_guard guard(sentLock_);
    for (AsyncRequest* request : sent_) {
        if (!pick(*request) || request->Done() || IoCancelIrp(request->irp_)) continue;
        // No cancel routine: whoever holds the request must end it soon on
        // its own, as one does between taking a request off its queue and
        // completing it. Its completion does not take sentLock_.
        LARGE_INTEGER grace{.QuadPart = -kUncancelledGrace};
        if (KeWaitForSingleObject(&request->done_, Executive, KernelMode, FALSE, &grace) == STATUS_TIMEOUT)
            kernel::Fail("uncancellable IRP: a request (control code 0x%08X) is held without a cancel routine and "
                         "did not end within 100 ms of its cancel",
                         static_cast<unsigned>(request->code_));
    }
}

void UserProcess::WaitForSentToEnd() {
    // A cancel routine may hand the completion to a DPC or a thread: the
    // handles close only once every request has ended.
    std::lock_guard guard(sentLock_);
    for (AsyncRequest* request : sent_) {
        LARGE_INTEGER grace{.QuadPart = -kUncancelledGrace};
        if (KeWaitForSingleObject(&request->done_, Executive, KernelMode, FALSE, &grace) == STATUS_TIMEOUT)
            kernel::Fail("a process ended with a request (control code 0x%08X) that did not end within 100 ms of "
                         "its cancel",
                         static_cast<unsigned>(request->code_));
    }
}

NTSTATUS UserProcess::CancelIo(HANDLE handle) {
    kernel::MachineScope scope(machine_);
    std::shared_ptr<FileHandle> held = handles_.LookupAs<FileHandle>(handle);
    if (held == nullptr) return STATUS_INVALID_HANDLE;
    const std::thread::id me = std::this_thread::get_id();
    CancelSent([&](const AsyncRequest& request) { return request.file_ == held->File() && request.thread_ == me; });
    return STATUS_SUCCESS;
}

NTSTATUS UserProcess::CloseHandle(HANDLE handle) {
    kernel::MachineScope scope(machine_);
    std::shared_ptr<FileHandle> held = handles_.LookupAs<FileHandle>(handle);
    if (held == nullptr) return STATUS_INVALID_HANDLE;
    PFILE_OBJECT file = held->File();
    {
        ProcessScope processScope(this);
        PIRP irp = FileIrp(file, IRP_MJ_CLEANUP, this);
        SendAndWait(file->DeviceObject, irp);
        IoFreeIrp(irp);
    }
    held.reset();
    {
        std::lock_guard guard(openLock_);
        std::erase(open_, handle);
    }
    handles_.Remove(handle);  // the last reference sends IRP_MJ_CLOSE
    return STATUS_SUCCESS;
}

}  // namespace io

BOOLEAN IoIs32bitProcess(PIRP Irp) {
    io::UserProcess* process = Irp != nullptr && Irp->RequestorMode == UserMode
                                   ? static_cast<io::UserProcess*>(Irp->Tail.Overlay.Thread)
                                   : io::UserProcess::Current();
    return process != nullptr && process->Is32Bit();
}

PEPROCESS IoGetCurrentProcess() { return reinterpret_cast<PEPROCESS>(io::UserProcess::Current()); }

VOID KeStackAttachProcess(PEPROCESS Process, PRKAPC_STATE ApcState) {
    kernel::AssertIrqlAtMost(APC_LEVEL, __func__);
    ApcState->attachment = new io::ProcessScope(reinterpret_cast<io::UserProcess*>(Process));
}

VOID KeUnstackDetachProcess(PRKAPC_STATE ApcState) {
    kernel::AssertIrqlAtMost(APC_LEVEL, __func__);
    delete static_cast<io::ProcessScope*>(ApcState->attachment);
    ApcState->attachment = nullptr;
}
