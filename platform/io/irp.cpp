#include "platform/io/irp.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/io/dispatch_frames.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/kernel_failure.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/owned_objects.h"
#include "platform/kernel/low_resources.h"
#include "platform/kernel/pool.h"

namespace io {
namespace {

constexpr std::align_val_t kIrpAlignment{16};

// The I/O manager's own view of an IRP, in front of it in the same block.
struct alignas(16) IrpHeader {
    ObjectLedger* ledger;
    // Its driver's, when driver code allocated it (owned_objects.h), else null.
    kernel::OwnedObjectLedger* owners;
    DispatchFrames* frames;
    IrpFinish finish;
    PVOID finishContext;
    ULONG outputLength;
};

IrpHeader* HeaderOf(PIRP irp) {
    return reinterpret_cast<IrpHeader*>(reinterpret_cast<UCHAR*>(irp) - sizeof(IrpHeader));
}

PIO_STACK_LOCATION FirstStackLocation(PIRP irp) { return reinterpret_cast<PIO_STACK_LOCATION>(irp + 1); }

void InitializeIrp(PIRP irp, USHORT size, CCHAR stackSize, UCHAR allocationFlags) {
    std::memset(irp, 0, size);
    irp->Type = IO_TYPE_IRP;
    irp->Size = size;
    irp->StackCount = stackSize;
    irp->CurrentLocation = static_cast<CHAR>(stackSize + 1);
    irp->AllocationFlags = allocationFlags;
    irp->Tail.Overlay.CurrentStackLocation = FirstStackLocation(irp) + stackSize;
}

// One per machine: the cancel spin lock.
struct CancelLock {
    std::mutex lock;
};

void ClearStackLocation(PIO_STACK_LOCATION stack) {
    stack->Control = 0;
    stack->CompletionRoutine = nullptr;
    stack->Context = nullptr;
}

bool ShouldInvoke(const IO_STACK_LOCATION& stack, IRP& irp) {
    if (stack.CompletionRoutine == nullptr) return false;
    if (std::atomic_ref<BOOLEAN>(irp.Cancel).load() && (stack.Control & SL_INVOKE_ON_CANCEL)) return true;
    if (NT_SUCCESS(irp.IoStatus.Status)) return (stack.Control & SL_INVOKE_ON_SUCCESS) != 0;
    return (stack.Control & SL_INVOKE_ON_ERROR) != 0;
}

}  // namespace

void SetIrpFinish(PIRP irp, IrpFinish finish, PVOID context) {
    HeaderOf(irp)->finish = finish;
    HeaderOf(irp)->finishContext = context;
}

void SetUpBufferedIo(PIRP irp, PVOID input, ULONG inputLength, PVOID output, ULONG outputLength) {
    const ULONG bytes = inputLength > outputLength ? inputLength : outputLength;
    irp->UserBuffer = output;
    HeaderOf(irp)->outputLength = outputLength;
    if (bytes == 0) return;
    irp->AssociatedIrp.SystemBuffer = ::operator new(bytes);
    // The system buffer comes from the pool: what the input does not cover
    // holds whatever the pool left there.
    std::memset(irp->AssociatedIrp.SystemBuffer, kernel::kNewPoolBlockFill, bytes);
    if (inputLength != 0 && input != nullptr) std::memcpy(irp->AssociatedIrp.SystemBuffer, input, inputLength);
    irp->Flags |= IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER;
    if (outputLength != 0) irp->Flags |= IRP_INPUT_OPERATION;
}

void FinishBufferedIo(PIRP irp) {
    if ((irp->Flags & IRP_BUFFERED_IO) == 0) return;
    if ((irp->Flags & IRP_INPUT_OPERATION) != 0 && !NT_ERROR(irp->IoStatus.Status)) {
        if (irp->IoStatus.Information > HeaderOf(irp)->outputLength)
            kernel::Fail("a buffered request reported more bytes than its output buffer holds");
        if (irp->IoStatus.Information != 0)
            std::memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, irp->IoStatus.Information);
    }
    if ((irp->Flags & IRP_DEALLOCATE_BUFFER) != 0) ::operator delete(irp->AssociatedIrp.SystemBuffer);
    irp->AssociatedIrp.SystemBuffer = nullptr;
    irp->Flags &= ~(IRP_BUFFERED_IO | IRP_DEALLOCATE_BUFFER | IRP_INPUT_OPERATION);
}

}  // namespace io

PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota) {
    (void)ChargeQuota;
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, __func__);
    if (StackSize < 1) return nullptr;
    if (kernel::CurrentMachine().Get<kernel::LowResources>().Fails(kernel::CurrentPoolOwner(), [StackSize] {
            return "IRP of " + std::to_string(StackSize) + " stack locations";
        }))
        return nullptr;
    const auto size = static_cast<USHORT>(sizeof(IRP) + StackSize * sizeof(IO_STACK_LOCATION));
    void* block = ::operator new(sizeof(io::IrpHeader) + size, io::kIrpAlignment);
    auto* header = new (block) io::IrpHeader{};
    header->ledger = &kernel::CurrentMachine().Get<io::ObjectLedger>();
    header->ledger->Add(io::ObjectKind::Irp);
    header->frames = &kernel::CurrentMachine().Get<io::DispatchFrames>();
    auto* irp = reinterpret_cast<PIRP>(static_cast<UCHAR*>(block) + sizeof(io::IrpHeader));
    io::InitializeIrp(irp, size, StackSize, 0);
    kernel::OwnedObjectLedger& owners = kernel::CurrentMachine().Get<kernel::OwnedObjectLedger>();
    if (owners.Note(irp, kernel::OwnedKind::Irp)) header->owners = &owners;
    return irp;
}

VOID IoFreeIrp(PIRP Irp) {
    if (Irp->Type != IO_TYPE_IRP) kernel::Fail("IoFreeIrp of something that is not an IRP");
    if ((Irp->Flags & IRP_DEALLOCATE_BUFFER) != 0) ::operator delete(Irp->AssociatedIrp.SystemBuffer);
    Irp->Type = 0;
    io::IrpHeader* header = io::HeaderOf(Irp);
    header->frames->Forget(Irp);
    header->ledger->Remove(io::ObjectKind::Irp);
    if (header->owners != nullptr) header->owners->Forget(Irp);
    header->~IrpHeader();
    ::operator delete(header, io::kIrpAlignment);
}

VOID IoReuseIrp(PIRP Irp, NTSTATUS Iostatus) {
    if (Irp->CancelRoutine != nullptr) kernel::Fail("IoReuseIrp of an IRP that still has a cancel routine");
    io::HeaderOf(Irp)->frames->Forget(Irp);
    io::InitializeIrp(Irp, Irp->Size, Irp->StackCount, Irp->AllocationFlags);
    Irp->IoStatus.Status = Iostatus;
}

NTSTATUS IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, __func__);
    IoSetNextIrpStackLocation(Irp);
    if (Irp->CurrentLocation <= 0) kernel::Fail("no more IRP stack locations");
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    stack->DeviceObject = DeviceObject;
    // A stack that may page takes power IRPs at PASSIVE_LEVEL only;
    // PoCallDriver and PoRequestPowerIrp see to that from above it.
    if (stack->MajorFunction == IRP_MJ_POWER && (DeviceObject->Flags & DO_POWER_PAGABLE) != 0 &&
        KeGetCurrentIrql() > PASSIVE_LEVEL)
        kernel::Fail("a power IRP was sent to a DO_POWER_PAGABLE device above PASSIVE_LEVEL: use PoCallDriver");
    // Read atomically: a filter (or a test) may swap a dispatch routine while
    // other threads call through it.
    PDRIVER_DISPATCH dispatch =
        std::atomic_ref<PDRIVER_DISPATCH>(DeviceObject->DriverObject->MajorFunction[stack->MajorFunction])
            .load(std::memory_order_acquire);
    io::DispatchFrames& frames = *io::HeaderOf(Irp)->frames;
    io::DispatchFrames::Frame* frame = frames.Enter(Irp, Irp->CurrentLocation);
    NTSTATUS status;
    {
        kernel::PoolOwnerScope owner(DeviceObject->DriverObject);
        status = dispatch(DeviceObject, Irp);
    }
    frames.Return(frame, status);
    return status;
}

VOID IofCompleteRequest(PIRP Irp, CCHAR PriorityBoost) {
    (void)PriorityBoost;
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, __func__);
    if (Irp->CurrentLocation > Irp->StackCount + 1) kernel::Fail("IRP completed twice");
    if (Irp->IoStatus.Status == STATUS_PENDING) kernel::Fail("IRP completed with STATUS_PENDING");
    // A cancel may run on another processor while the IRP completes: both
    // fields are read the way IoCancelIrp writes them.
    if (std::atomic_ref<PDRIVER_CANCEL>(Irp->CancelRoutine).load() != nullptr)
        kernel::Fail("IRP completed with its cancel routine still set");
    io::DispatchFrames& frames = *io::HeaderOf(Irp)->frames;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    for (IoSkipCurrentIrpStackLocation(Irp); Irp->CurrentLocation <= Irp->StackCount + 1;
         ++stack, IoSkipCurrentIrpStackLocation(Irp)) {
        Irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
        frames.Pass(Irp, static_cast<CHAR>(Irp->CurrentLocation - 1), Irp->PendingReturned != FALSE);
        if (io::ShouldInvoke(*stack, *Irp)) {
            PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
            PVOID context = stack->Context;
            io::ClearStackLocation(stack);
            PDEVICE_OBJECT device = Irp->CurrentLocation == Irp->StackCount + 1
                                        ? nullptr
                                        : IoGetCurrentIrpStackLocation(Irp)->DeviceObject;
            // The routine belongs to the driver of the device it is called
            // for; the originator's own (no device) runs for whoever completes.
            kernel::PoolOwnerScope owner(device != nullptr ? device->DriverObject : kernel::CurrentPoolOwner());
            if (routine(device, Irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
        } else {
            if (Irp->PendingReturned && Irp->CurrentLocation <= Irp->StackCount) IoMarkIrpPending(Irp);
            io::ClearStackLocation(stack);
        }
    }
    io::IrpHeader* header = io::HeaderOf(Irp);
    if (header->finish == nullptr)
        kernel::Fail("a driver-allocated IRP was completed past its top without a completion routine stopping it");
    header->finish(Irp, header->finishContext);
}

VOID IoAcquireCancelSpinLock(PKIRQL Irql) {
    KeRaiseIrql(DISPATCH_LEVEL, Irql);
    kernel::CurrentMachine().Get<io::CancelLock>().lock.lock();
}

VOID IoReleaseCancelSpinLock(KIRQL Irql) {
    kernel::CurrentMachine().Get<io::CancelLock>().lock.unlock();
    KeLowerIrql(Irql);
}

BOOLEAN IoCancelIrp(PIRP Irp) {
    kernel::AssertIrqlAtMost(DISPATCH_LEVEL, __func__);
    KIRQL irql = 0;
    IoAcquireCancelSpinLock(&irql);
    std::atomic_ref<BOOLEAN>(Irp->Cancel).store(TRUE);
    PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
    if (routine == nullptr) {
        IoReleaseCancelSpinLock(irql);
        return FALSE;
    }
    if (Irp->CurrentLocation > Irp->StackCount + 1) kernel::Fail("cancel of a completed IRP");
    Irp->CancelIrql = irql;
    // The routine releases the cancel spin lock.
    routine(IoGetCurrentIrpStackLocation(Irp)->DeviceObject, Irp);
    return TRUE;
}
