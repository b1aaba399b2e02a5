/*
 * Gives the USB tests a synchronous client and an isochronous stream that send requests straight
 * to a device's PDO. The client's calls build an IRP, usually around a URB, wait for it and free
 * it before returning. Pipe handles are gathered when a configuration or interface is selected, so
 * that has to come before a lookup by endpoint address. The stream keeps several URBs in flight:
 * the completion routine records the result and sends the same IRP again until the total is
 * reached or a URB fails. Its counters and results are shared with completions under one lock, and
 * an event tells when nothing is outstanding.
 */
#include "usb_test_client.h"

#include <cstring>

#include "platform/io/irp.h"
#include "platform/kernel/dispatcher.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/pool.h"
#include "platform/usb/usb_ioctl.h"
#include "platform/usb/usbdlib.h"

namespace usbtest {
namespace {

// Returning STATUS_MORE_PROCESSING_REQUIRED stops the I/O manager's completion work, so the IRP
// stays with the sender, which still has to read its status and free it.
NTSTATUS SignalEvent(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), IO_NO_INCREMENT, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends a prepared IRP and waits for it; the IRP's status.
NTSTATUS SendAndWait(PDEVICE_OBJECT pdo, PIRP irp) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IoSetCompletionRoutine(irp, &SignalEvent, &done, TRUE, TRUE, TRUE);
    // A return other than STATUS_PENDING means the completion routine has already run, so there is
    // nothing to wait for. The event lives on this stack frame, so the function must not return
    // while the IRP is pending.
    if (IoCallDriver(pdo, irp) == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    const NTSTATUS status = irp->IoStatus.Status;
    IoFreeIrp(irp);
    return status;
}

PIRP ControlIrp(PDEVICE_OBJECT pdo, ULONG code, PVOID argument1) {
    PIRP irp = IoAllocateIrp(pdo->StackSize, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    // Parameters is a union, but Argument1 and IoControlCode occupy different slots of it, so both
    // writes survive.
    next->Parameters.Others.Argument1 = argument1;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    return irp;
}

}  // namespace

// The memory at urb must hold GET_ISO_URB_SIZE(packets) bytes. The packet descriptors are zeroed
// too, so offsets and lengths must be filled in after this call, as must TransferBufferLength.
void BuildIsoUrb(PURB urb, USBD_PIPE_HANDLE pipe, ULONG flags, PVOID buffer, ULONG packets, ULONG startFrame) {
    std::memset(urb, 0, GET_ISO_URB_SIZE(packets));
    auto& transfer = urb->UrbIsochronousTransfer;
    transfer.Hdr.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(packets));
    transfer.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
    transfer.PipeHandle = pipe;
    transfer.TransferFlags = flags;
    transfer.TransferBuffer = buffer;
    transfer.NumberOfPackets = packets;
    transfer.StartFrame = startFrame;
}

PURB AllocateUrb(size_t bytes) {
    auto urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, bytes, kTestTag));
    std::memset(urb, 0, bytes);
    return urb;
}

void FreeUrb(PURB urb) { ExFreePoolWithTag(urb, kTestTag); }

UsbTestClient::UsbTestClient(PDEVICE_OBJECT pdo) : pdo_(pdo) { ObReferenceObject(pdo_); }
UsbTestClient::~UsbTestClient() { ObDereferenceObject(pdo_); }

NTSTATUS UsbTestClient::Submit(PURB urb) {
    const NTSTATUS status = SendAndWait(pdo_, ControlIrp(pdo_, IOCTL_INTERNAL_USB_SUBMIT_URB, urb));
    // Copied out now because callers free the URB right after Submit. It keeps the USBD status,
    // which is separate from the NTSTATUS returned.
    lastUrbStatus_ = urb->UrbHeader.Status;
    return status;
}

NTSTATUS UsbTestClient::InternalControl(ULONG code, PVOID argument1) {
    return SendAndWait(pdo_, ControlIrp(pdo_, code, argument1));
}

NTSTATUS UsbTestClient::QueryBusInterface(USB_BUS_INTERFACE_USBDI_V1* busInterface, USHORT version) {
    PIRP irp = IoAllocateIrp(pdo_->StackSize, FALSE);
    // A PnP IRP starts as STATUS_NOT_SUPPORTED, so a driver that doesn't know the interface can
    // leave the status alone and the caller still sees a refusal.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = IRP_MN_QUERY_INTERFACE;
    next->Parameters.QueryInterface.InterfaceType = &USB_BUS_INTERFACE_USBDI_GUID;
    next->Parameters.QueryInterface.Size = sizeof(USB_BUS_INTERFACE_USBDI_V1);
    next->Parameters.QueryInterface.Version = version;
    next->Parameters.QueryInterface.Interface = reinterpret_cast<PINTERFACE>(busInterface);
    return SendAndWait(pdo_, irp);
}

// Reads the 9-byte configuration header first, because only that tells how long the whole
// descriptor is, then fetches all of it and selects the first alternate setting (0) of the
// interfaces found.
NTSTATUS UsbTestClient::SelectConfiguration() {
    std::vector<UCHAR> header;
    NTSTATUS status = GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 9, &header);
    if (!NT_SUCCESS(status)) return status;
    std::vector<UCHAR> config;
    // Bytes 2 and 3 are the total length, low byte first: 0x20 and 0x01 give 0x120, or 288 bytes.
    status = GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, header[2] | (header[3] << 8), &config);
    if (!NT_SUCCESS(status)) return status;
    auto* descriptor = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(config.data());
    std::vector<USBD_INTERFACE_LIST_ENTRY> list;
    // Interface numbers may have gaps. With two interfaces numbered 0 and 2, number 1 finds
    // nothing and is skipped, and the loop ends once 2 is in the list.
    for (UCHAR number = 0; list.size() < descriptor->bNumInterfaces; ++number) {
        PUSB_INTERFACE_DESCRIPTOR found =
            USBD_ParseConfigurationDescriptorEx(descriptor, descriptor, number, 0, -1, -1, -1);
        if (found != nullptr) list.push_back({found, nullptr});
        // Without this stop the UCHAR would wrap from 255 to 0 and the search would never end if
        // the descriptor holds fewer interfaces than it declares.
        if (number == 0xFF) break;
    }
    // The entry with a null descriptor marks the end of the list for
    // USBD_CreateConfigurationRequestEx.
    list.push_back({nullptr, nullptr});
    PURB urb = USBD_CreateConfigurationRequestEx(descriptor, list.data());
    if (urb == nullptr) return STATUS_INSUFFICIENT_RESOURCES;
    status = Submit(urb);
    if (NT_SUCCESS(status)) {
        configuration_ = urb->UrbSelectConfiguration.ConfigurationHandle;
        // The request builder pointed each entry's Interface into the URB, so the pipes have to be
        // copied before the URB is freed.
        for (const USBD_INTERFACE_LIST_ENTRY& entry : list)
            if (entry.Interface != nullptr)
                for (ULONG i = 0; i < entry.Interface->NumberOfPipes; ++i) pipes_.push_back(entry.Interface->Pipes[i]);
    }
    ExFreePool(urb);
    return status;
}

// Needs the handle stored by SelectConfiguration. The URB has room for four pipes.
NTSTATUS UsbTestClient::SelectInterface(UCHAR number, UCHAR alternate, std::vector<USBD_PIPE_INFORMATION>* pipes) {
    constexpr ULONG kMaxPipes = 4;
    const auto length = static_cast<USHORT>(GET_SELECT_INTERFACE_REQUEST_SIZE(kMaxPipes));
    PURB urb = AllocateUrb(length);
    UsbBuildSelectInterfaceRequest(urb, length, configuration_, number, alternate);
    const NTSTATUS status = Submit(urb);
    if (NT_SUCCESS(status)) {
        const USBD_INTERFACE_INFORMATION& info = urb->UrbSelectInterface.Interface;
        const USBD_PIPE_INFORMATION* selected = info.Pipes;
        if (pipes != nullptr) pipes->assign(selected, selected + info.NumberOfPipes);
        for (ULONG i = 0; i < info.NumberOfPipes; ++i) {
            // Pipe returns the first match, so an older entry for the same endpoint must go or its
            // former handle would be found instead of the new one.
            std::erase_if(pipes_, [&](const auto& p) { return p.EndpointAddress == selected[i].EndpointAddress; });
            pipes_.push_back(selected[i]);
        }
    }
    FreeUrb(urb);
    return status;
}

NTSTATUS UsbTestClient::GetDescriptor(UCHAR type, UCHAR index, USHORT language, ULONG length,
                                      std::vector<UCHAR>* out) {
    // Sized before the URB is built, since the URB points into this storage. Afterwards it shrinks
    // to what arrived: asking for 255 bytes and getting 18 leaves 18, and a failure leaves it
    // empty.
    out->assign(length, 0);
    PURB urb = AllocateUrb(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    UsbBuildGetDescriptorRequest(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), type, index, language, out->data(),
                                 nullptr, length, nullptr);
    const NTSTATUS status = Submit(urb);
    out->resize(NT_SUCCESS(status) ? urb->UrbControlDescriptorRequest.TransferBufferLength : 0);
    FreeUrb(urb);
    return status;
}

// For an IN request the size of data on entry is the most that can be read, and on return it is
// what was read, or zero on failure. For an OUT request data is sent and left unchanged.
NTSTATUS UsbTestClient::Request(USHORT function, bool in, UCHAR request, USHORT value, USHORT index,
                                std::vector<UCHAR>* data) {
    PURB urb = AllocateUrb(sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
    UsbBuildVendorRequest(urb, function, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST),
                          in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0, 0, request, value, index,
                          data->empty() ? nullptr : data->data(), nullptr, ULONG(data->size()), nullptr);
    const NTSTATUS status = Submit(urb);
    if (in) data->resize(NT_SUCCESS(status) ? urb->UrbControlVendorClassRequest.TransferBufferLength : 0);
    FreeUrb(urb);
    return status;
}

NTSTATUS UsbTestClient::AbortPipe(USBD_PIPE_HANDLE pipe) {
    PURB urb = AllocateUrb(sizeof(_URB_PIPE_REQUEST));
    urb->UrbPipeRequest.Hdr = {sizeof(_URB_PIPE_REQUEST), URB_FUNCTION_ABORT_PIPE};
    urb->UrbPipeRequest.PipeHandle = pipe;
    const NTSTATUS status = Submit(urb);
    FreeUrb(urb);
    return status;
}

USBD_PIPE_HANDLE UsbTestClient::Pipe(UCHAR endpointAddress) const {
    for (const USBD_PIPE_INFORMATION& pipe : pipes_)
        if (pipe.EndpointAddress == endpointAddress) return pipe.PipeHandle;
    return nullptr;
}

// ---- isochronous stream ----

IsoStream::IsoStream(PDEVICE_OBJECT pdo, Options options) : pdo_(pdo), options_(std::move(options)) {
    // Starts signalled, so WaitIdle returns at once on a stream that has sent nothing.
    KeInitializeEvent(&idle_, NotificationEvent, TRUE);
    nextStartFrame_ = options_.firstStartFrame;
    for (ULONG i = 0; i < options_.urbsInFlight; ++i) {
        Slot slot{this, IoAllocateIrp(pdo_->StackSize, FALSE), AllocateUrb(GET_ISO_URB_SIZE(options_.packetsPerUrb)),
                  static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool,
                                                            options_.packetBytes * options_.packetsPerUrb, kTestTag))};
        slots_.push_back(slot);
    }
}

// Does not wait, so no URB may still be outstanding: the IRPs, URBs and buffers are freed here.
IsoStream::~IsoStream() {
    for (Slot& slot : slots_) {
        IoFreeIrp(slot.irp);
        FreeUrb(slot.urb);
        ExFreePoolWithTag(slot.buffer, kTestTag);
    }
}

void IsoStream::Start() {
    for (Slot& slot : slots_) {
        ULONG index = 0;
        {
            std::lock_guard guard(lock_);
            // With three slots but a total of two URBs, the third slot is never sent.
            if (sent_ == options_.totalUrbs) break;
            index = sent_++;
            if (outstanding_++ == 0) KeClearEvent(&idle_);
        }
        // Called without the lock because Send takes it, and so does OnComplete, which may run
        // before IoCallDriver returns.
        Send(slot, index);
    }
}

void IsoStream::Send(Slot& slot, ULONG urbIndex) {
    const ULONG n = options_.packetsPerUrb;
    BuildIsoUrb(slot.urb, options_.pipe,
                (options_.in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0) |
                    (options_.asap ? USBD_START_ISO_TRANSFER_ASAP : 0),
                slot.buffer, n, 0);
    auto& transfer = slot.urb->UrbIsochronousTransfer;
    USBD_ISO_PACKET_DESCRIPTOR* packets = transfer.IsoPacket;
    ULONG offset = 0;
    {
        std::lock_guard guard(lock_);
        // Packets are numbered across the whole stream: with 8 per URB, packet 2 of URB 3 is
        // number 26.
        const ULONG first = urbIndex * n;
        for (ULONG i = 0; i < n; ++i) {
            packets[i].Offset = offset;
            const ULONG length = options_.in ? options_.packetBytes
                                             : options_.fill(first + i, slot.buffer + offset, options_.packetBytes);
            // Packets lie back to back. OUT lengths of 176 and 180 give offsets 0 and 176 and a
            // transfer length of 356.
            packets[i].Length = length;
            offset += length;
        }
        if (!options_.asap) {
            transfer.StartFrame = nextStartFrame_;
            // Whole division, so the packets per URB should be a multiple of those per frame: 16
            // packets at 8 per frame move the next start from 100 to 102.
            nextStartFrame_ += n / options_.packetsPerFrame;
        }
    }
    transfer.TransferBufferLength = offset;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(slot.irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.Others.Argument1 = slot.urb;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    // Set on each send, because IoReuseIrp clears the stack locations. The result of IoCallDriver
    // can be ignored, as the outcome arrives in OnComplete.
    IoSetCompletionRoutine(slot.irp, &OnComplete, &slot, TRUE, TRUE, TRUE);
    IoCallDriver(pdo_, slot.irp);
}

NTSTATUS IsoStream::OnComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    Slot& slot = *static_cast<Slot*>(context);
    IsoStream& stream = *slot.stream;
    const auto& transfer = slot.urb->UrbIsochronousTransfer;
    const USBD_ISO_PACKET_DESCRIPTOR* packets = transfer.IsoPacket;
    bool again = false;
    ULONG index = 0;
    {
        std::lock_guard guard(stream.lock_);
        stream.results_.push_back({irp->IoStatus.Status, transfer.Hdr.Status, transfer.StartFrame,
                                   {packets, packets + transfer.NumberOfPackets}});
        // Joins the received bytes without the gaps between packets: 180 bytes at offset 0 and 176
        // at offset 192 add 356. Captured data includes packets with an error status, while
        // receive gets only successful ones, with the lock held.
        if (stream.options_.in)
            for (ULONG i = 0; i < transfer.NumberOfPackets; ++i) {
                const UCHAR* packet = slot.buffer + packets[i].Offset;
                stream.captured_.insert(stream.captured_.end(), packet, packet + packets[i].Length);
                if (stream.options_.receive && USBD_SUCCESS(packets[i].Status))
                    stream.options_.receive(packet, packets[i].Length);
            }
        // One failed IRP stops resending for good, and the other slots retire as they complete. An
        // error on a single packet does not by itself stop the stream.
        if (!NT_SUCCESS(irp->IoStatus.Status)) stream.failed_ = true;
        again = !stream.failed_ && stream.sent_ < stream.options_.totalUrbs;
        // A slot that goes round again stays counted in outstanding_, so the count falls only when
        // a slot retires, and the last one signals idle_.
        if (again) index = stream.sent_++;
        else if (--stream.outstanding_ == 0) KeSetEvent(&stream.idle_, IO_NO_INCREMENT, FALSE);
    }
    if (again) {
        IoReuseIrp(irp, STATUS_NOT_SUPPORTED);
        stream.Send(slot, index);
    }
    // The IRP belongs to the stream and may already be in flight again, so the I/O manager must
    // not go on with it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void IsoStream::WaitIdle() { KeWaitForSingleObject(&idle_, Executive, KernelMode, FALSE, nullptr); }

ULONG IsoStream::Outstanding() {
    std::lock_guard guard(lock_);
    return outstanding_;
}

std::vector<IsoStream::Completed> IsoStream::Results() {
    std::lock_guard guard(lock_);
    return results_;
}

std::vector<UCHAR> IsoStream::Captured() {
    std::lock_guard guard(lock_);
    return captured_;
}

// Stores the rate as 16.16 fixed point, read low byte first. Three bytes 00 00 0C are 0xC0000 in
// 10.14, and shifted by two become 0x300000, which is 48.0. A packet of another length leaves the
// last rate in force.
void FeedbackPacer::Report(const UCHAR* packet, ULONG length) {
    if (length == 4) {
        perInterval_ = packet[0] | (packet[1] << 8) | (packet[2] << 16) | (ULONG(packet[3]) << 24);
    } else if (length == 3) {
        perInterval_ = (packet[0] | (packet[1] << 8) | (ULONG(packet[2]) << 16)) << 2;  // 10.14 -> 16.16
    }
}

// Carries the fractional part to the next call so the average matches the rate: at 44.25, starting
// from no remainder, the calls give 44, 44, 44 and 45.
ULONG FeedbackPacer::NextFrames() {
    fraction_ += perInterval_.load(std::memory_order_relaxed);
    const ULONG frames = fraction_ >> 16;
    fraction_ &= 0xFFFF;
    return frames;
}

}  // namespace usbtest
