// IOCTL_INTERNAL_USB_SUBMIT_URB: one row per URB function the bus serves.
// A malformed URB fails at once (its header status says why); everything
// else is accepted and completes later from the bus's DPC.
#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "platform/io/irp.h"
#include "platform/usb/usb_bus.h"
#include "platform/usb/usb_bus_core.h"

namespace usb::detail {
namespace {

// Lives on the stack of SubmitUrb for one call. Work that outlasts the call travels in a Request,
// which carries the IRP, the URB and the device address instead.
struct UrbCall {
    BusCore& core;
    BusDevice& device;
    PIRP irp;
    PURB urb;
};

// Completes the IRP on the caller's thread, so call it without the bus lock: a completion routine
// may submit again. The result is computed from the argument, because the IRP and URB may be gone
// once IoCompleteRequest has run.
NTSTATUS Reject(UrbCall& call, USBD_STATUS status) {
    call.urb->UrbHeader.Status = status;
    call.irp->IoStatus.Status = NtStatusFromUsbdStatus(status);
    call.irp->IoStatus.Information = 0;
    IoCompleteRequest(call.irp, IO_NO_INCREMENT);
    return NtStatusFromUsbdStatus(status);
}

// Runs `locked` under the bus lock. It answers the USBD status to reject the
// URB with, or nullopt once it accepted the URB (AcceptLocked / HoldLocked);
// the IRP is completed only after the lock is released.
template <typename Locked>
NTSTATUS UnderLock(UrbCall& call, Locked locked) {
    // Carries the decision out of the locked scope, so that the completion in Reject happens after
    // the guard is destroyed.
    std::optional<USBD_STATUS> rejection;
    {
        std::lock_guard guard(call.core.Lock());
        rejection = locked();
    }
    if (rejection) return Reject(call, *rejection);
    // Runs for each accepted URB, held or finished, and after the unlock, so the DPC does not
    // start against a lock still owned here.
    call.core.KickDpc();
    return STATUS_PENDING;
}

// Accepted and already decided: completes from the DPC.
std::optional<USBD_STATUS> AcceptLocked(UrbCall& call, USBD_STATUS status, RequestKind kind = RequestKind::Immediate) {
    // The dispatch path answers STATUS_PENDING for an accepted URB, which requires the IRP to be
    // marked; that is done before the request is handed over.
    IoMarkIrpPending(call.irp);
    call.core.FinishLocked(Request{.irp = call.irp, .urb = call.urb, .device = &call.device, .kind = kind,
                                   .usbdStatus = status});
    return std::nullopt;
}

// Parks a request that has no result yet until tick `due`. The pipe id is what AbortPipe and
// CloseInterface match on to cancel it.
std::optional<USBD_STATUS> HoldLocked(UrbCall& call, RequestKind kind, ULONG pipeId, kernel::Ticks due) {
    call.core.HoldLocked(Request{.irp = call.irp, .urb = call.urb, .device = &call.device, .kind = kind,
                                 .pipeId = pipeId, .due = due});
    return std::nullopt;
}

// ---- the device's configuration descriptor, read bounds first ----

struct InterfaceView {
    // Points into the configuration bytes it was found in, so it must not outlive them; the
    // endpoints are copies.
    const USB_INTERFACE_DESCRIPTOR* descriptor = nullptr;
    std::vector<USB_ENDPOINT_DESCRIPTOR> endpoints;
};

// Walks the descriptors by their own lengths until number and alternate setting both match, then
// gathers endpoints until the next interface descriptor. Class-specific descriptors in between are
// stepped over. Damaged data ends the walk, and what was found up to there is returned; nullopt
// means no match.
std::optional<InterfaceView> FindInterface(std::span<const UCHAR> config, UCHAR number, UCHAR alternate) {
    std::optional<InterfaceView> found;
    // Two bytes must remain, since length and type are read before anything else is known.
    for (size_t offset = 0; offset + 2 <= config.size();) {
        const UCHAR length = config[offset];
        // A length of 0 would loop forever. With 32 bytes in total and offset 25, length 7 just
        // fits, while 8 would end at 33 and stops the walk.
        if (length < 2 || offset + length > config.size()) break;
        const UCHAR type = config[offset + 1];
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE && length >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
            // The next interface descriptor, even another alternate setting of the same interface,
            // ends the match; its endpoints would otherwise be counted as ours.
            if (found) break;
            auto* descriptor = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(&config[offset]);
            if (descriptor->bInterfaceNumber == number && descriptor->bAlternateSetting == alternate)
                found = InterfaceView{descriptor, {}};
        } else if (found && type == USB_ENDPOINT_DESCRIPTOR_TYPE && length >= sizeof(USB_ENDPOINT_DESCRIPTOR)) {
            USB_ENDPOINT_DESCRIPTOR endpoint;
            // Copies the standard 7 bytes even from a longer endpoint descriptor; the extra bytes
            // are skipped through its own length.
            std::memcpy(&endpoint, &config[offset], sizeof(endpoint));
            found->endpoints.push_back(endpoint);
        }
        offset += length;
    }
    return found;
}

// 24 bytes, the smallest valid record: a setting without endpoints needs no pipe entries.
constexpr size_t kInterfaceHeaderBytes = offsetof(USBD_INTERFACE_INFORMATION, Pipes);

// The caller's interface record must hold every pipe of the setting.
bool FitsInterface(const USBD_INTERFACE_INFORMATION& info, size_t room, const InterfaceView& view) {
    // Length is the caller's claim, so it is held to the bytes left in the URB and to the pipes
    // about to be written. Two endpoints need 48 + 2 * 24 - 24 = 72 bytes.
    return info.Length >= kInterfaceHeaderBytes && info.Length <= room &&
           info.Length >= GET_USBD_INTERFACE_SIZE(view.endpoints.size());
}

// Opens the pipes of a setting and fills the caller's record. Lock held.
void OpenInterface(BusDevice& device, BusCore& core, USBD_INTERFACE_INFORMATION& info, const InterfaceView& view) {
    // Requires a record that passed FitsInterface, since the loop below writes one entry per
    // endpoint without further checks. MaximumTransferSize and PipeFlags keep the caller's values.
    info.Class = view.descriptor->bInterfaceClass;
    info.SubClass = view.descriptor->bInterfaceSubClass;
    info.Protocol = view.descriptor->bInterfaceProtocol;
    // Handles are ids in pointer form, not addresses. A fresh id on each opening keeps a handle
    // from the previous setting from matching the new one.
    const ULONG interfaceId = core.NewHandleId();
    device.interfaceHandles[info.InterfaceNumber] = interfaceId;
    info.InterfaceHandle = HandleFromId(interfaceId);
    info.NumberOfPipes = static_cast<ULONG>(view.endpoints.size());
    PUSBD_PIPE_INFORMATION pipes = info.Pipes;  // NumberOfPipes of them
    for (size_t i = 0; i < view.endpoints.size(); ++i) {
        const USB_ENDPOINT_DESCRIPTOR& endpoint = view.endpoints[i];
        Pipe pipe;
        pipe.id = core.NewHandleId();
        pipe.interfaceNumber = info.InterfaceNumber;
        pipe.endpointAddress = endpoint.bEndpointAddress;
        // The cast works because USBD_PIPE_TYPE lists its values in the order of the two-bit wire
        // codes.
        pipe.type = static_cast<USBD_PIPE_TYPE>(endpoint.bmAttributes & USB_ENDPOINT_TYPE_MASK);
        // Drops the bits above the size: 0x1400 becomes 0x400, 1024 bytes.
        pipe.maxPacketSize = static_cast<USHORT>(endpoint.wMaxPacketSize & 0x7FF);
        pipe.interval = endpoint.bInterval;
        // The clamp keeps the shift count within 0 to 15, whatever byte the device reports; 0 is
        // treated as 1.
        const UCHAR exponent = static_cast<UCHAR>(std::clamp<int>(endpoint.bInterval, 1, 16) - 1);
        if (device.highSpeed) {
            // Intervals count microframes: 2^(bInterval - 1).
            const kernel::Ticks microframes = kernel::Ticks{1} << exponent;
            // bInterval 1 gives 8 packets per frame, 3 gives 8 >> 2 = 2, and 4 gives 1. From 5 on
            // the shift yields 0, which max raises to 1, because the isochronous code divides by
            // this value.
            pipe.packetsPerFrame = pipe.type == UsbdPipeTypeIsochronous ? std::max<ULONG>(1, 8u >> exponent) : 1;
            // Polling is never more frequent than once per frame; bInterval 6 means 32
            // microframes, or four frames.
            pipe.pollPeriod = std::max(kTicksPerFrame, microframes * kTicksPerMicroframe);
        } else {
            // Without high speed the interval is taken as a plain count of frames, with 0 treated
            // as 1.
            pipe.pollPeriod = std::max<kernel::Ticks>(1, endpoint.bInterval) * kTicksPerFrame;
        }
        pipes[i].MaximumPacketSize = pipe.maxPacketSize;
        pipes[i].EndpointAddress = pipe.endpointAddress;
        pipes[i].Interval = pipe.interval;
        pipes[i].PipeType = pipe.type;
        pipes[i].PipeHandle = HandleFromId(pipe.id);
        device.pipes[pipe.id] = pipe;
    }
}

// Closes the pipes of an interface; what they still held ends as cancelled.
void CloseInterface(BusDevice& device, BusCore& core, UCHAR number) {
    // Must come before the erase: the filter learns a request's interface by looking its pipe up
    // in device.pipes, and would match nothing once the entries are gone.
    core.FailPendingLocked(
        device,
        [&](const Request& r) {
            auto pipe = device.pipes.find(r.pipeId);
            // Control transfers are held with pipe id 0 and so survive the closing of an
            // interface.
            return r.pipeId != 0 && pipe != device.pipes.end() && pipe->second.interfaceNumber == number;
        },
        USBD_STATUS_CANCELED, STATUS_CANCELLED);
    std::erase_if(device.pipes, [number](const auto& entry) { return entry.second.interfaceNumber == number; });
    device.interfaceHandles.erase(number);
}

// Calls the device model directly and returns its answer. The handlers here use it with the bus
// lock held.
TransferResult DeviceControl(BusDevice& device, const SetupPacket& setup, std::span<UCHAR> data) {
    return device.function->Control(setup, data);
}

// ---- the rows ----

std::optional<USBD_STATUS> SelectConfigurationLocked(UrbCall& call) {
    // Works in three stages: check the caller's records, ask the device, then replace the host's
    // pipes. A refusal in the first two leaves the open pipes and handles as they were.
    auto& request = call.urb->UrbSelectConfiguration;
    BusDevice& device = call.device;
    const std::span<const UCHAR> config = device.function->ConfigurationDescriptor();
    auto closeAll = [&] {
        // Iterates over a copy, because CloseInterface erases from interfaceHandles and would
        // invalidate the running iterator.
        for (const auto& [number, id] : std::map<UCHAR, ULONG>(device.interfaceHandles))
            CloseInterface(device, call.core, number);
    };
    // A null descriptor asks for the unconfigured state, sent as SET_CONFIGURATION 0. Otherwise
    // the caller's descriptor is not read; the values come from the device's own.
    if (request.ConfigurationDescriptor == nullptr) {
        const TransferResult result = DeviceControl(device, {0x00, USB_REQUEST_SET_CONFIGURATION, 0, 0, 0}, {});
        if (USBD_SUCCESS(result.status)) {
            closeAll();
            device.configuration = 0;
        }
        return AcceptLocked(call, result.status);
    }
    // Walk the caller's interface records against the device's descriptors first.
    const UCHAR interfaces = config[4], value = config[5];
    // Pairs each caller record with its descriptors, so that the later stages neither parse nor
    // check again.
    std::vector<std::pair<USBD_INTERFACE_INFORMATION*, InterfaceView>> records;
    size_t offset = offsetof(_URB_SELECT_CONFIGURATION, Interface);
    for (UCHAR i = 0; i < interfaces; ++i) {
        // The fixed header must lie inside the URB before its Length, interface number and setting
        // can be read.
        if (offset + kInterfaceHeaderBytes > request.Hdr.Length) return USBD_STATUS_INVALID_PARAMETER;
        auto* info = reinterpret_cast<USBD_INTERFACE_INFORMATION*>(reinterpret_cast<UCHAR*>(call.urb) + offset);
        auto view = FindInterface(config, info->InterfaceNumber, info->AlternateSetting);
        if (!view) return USBD_STATUS_INTERFACE_NOT_FOUND;
        if (!FitsInterface(*info, request.Hdr.Length - offset, *view)) return USBD_STATUS_INVALID_PARAMETER;
        records.emplace_back(info, std::move(*view));
        // Records are packed end to end, each as long as it says. FitsInterface has ensured at
        // least 24 bytes and no more than the room left, so the walk advances and stays within the
        // URB.
        offset += info->Length;
    }
    USBD_STATUS status = DeviceControl(device, {0x00, USB_REQUEST_SET_CONFIGURATION, value, 0, 0}, {}).status;
    for (auto& [info, view] : records) {
        if (!USBD_SUCCESS(status)) break;
        // SET_CONFIGURATION leaves interfaces in setting 0, so just the others need a request of
        // their own. The first failure ends the sequence.
        if (info->AlternateSetting != 0)
            status = DeviceControl(device, {0x01, USB_REQUEST_SET_INTERFACE, info->AlternateSetting,
                                            info->InterfaceNumber, 0},
                                   {})
                         .status;
    }
    if (USBD_SUCCESS(status)) {
        // Old pipes go before new ones are opened. Both may use the same interface numbers, so
        // closing afterwards would remove the new pipes too.
        closeAll();
        device.configuration = value;
        // The new id makes configuration handles from earlier selections fail the comparison in
        // SelectInterface.
        device.configurationHandle = call.core.NewHandleId();
        request.ConfigurationHandle = HandleFromId(device.configurationHandle);
        for (auto& [info, view] : records) OpenInterface(device, call.core, *info, view);
    }
    // A refusal by the device is still an accepted URB: it completes from the DPC with that
    // status, unlike the malformed cases above.
    return AcceptLocked(call, status);
}

NTSTATUS SelectConfiguration(UrbCall& call) {
    return UnderLock(call, [&] { return SelectConfigurationLocked(call); });
}

NTSTATUS SelectInterface(UrbCall& call) {
    return UnderLock(call, [&]() -> std::optional<USBD_STATUS> {
        auto& request = call.urb->UrbSelectInterface;
        BusDevice& device = call.device;
        USBD_INTERFACE_INFORMATION& info = request.Interface;
        // Configuration 0 is tested separately because unconfiguring does not clear
        // configurationHandle, so an old handle would still compare equal.
        if (device.configuration == 0 || IdFromHandle(request.ConfigurationHandle) != device.configurationHandle)
            return USBD_STATUS_INVALID_PARAMETER;
        auto view =
            FindInterface(device.function->ConfigurationDescriptor(), info.InterfaceNumber, info.AlternateSetting);
        if (!view) return USBD_STATUS_INTERFACE_NOT_FOUND;
        // The subtraction cannot wrap: the table's minimum length for this function already
        // reaches past the start of Interface.
        if (!FitsInterface(info, request.Hdr.Length - offsetof(_URB_SELECT_INTERFACE, Interface), *view))
            return USBD_STATUS_INVALID_PARAMETER;
        const SetupPacket setup{0x01, USB_REQUEST_SET_INTERFACE, info.AlternateSetting, info.InterfaceNumber, 0};
        const USBD_STATUS status = DeviceControl(device, setup, {}).status;
        // The host side follows only once the device has switched; on failure the old pipes and
        // their pending transfers stay. Closing comes first because both settings share one
        // interface number.
        if (USBD_SUCCESS(status)) {
            CloseInterface(device, call.core, info.InterfaceNumber);
            OpenInterface(device, call.core, info, *view);
        }
        return AcceptLocked(call, status);
    });
}

// Returns null for an unknown or closed handle. The pointer leads into device.pipes, so use it
// under the lock and not after that pipe's interface has been closed.
Pipe* FindPipe(BusDevice& device, USBD_PIPE_HANDLE handle) {
    auto found = device.pipes.find(IdFromHandle(handle));
    return found == device.pipes.end() ? nullptr : &found->second;
}

NTSTATUS AbortPipe(UrbCall& call) {
    return UnderLock(call, [&]() -> std::optional<USBD_STATUS> {
        Pipe* pipe = FindPipe(call.device, call.urb->UrbPipeRequest.PipeHandle);
        if (pipe == nullptr) return USBD_STATUS_INVALID_PIPE_HANDLE;
        const ULONG id = pipe->id;
        // Cancels what was pending on this pipe before the abort itself is accepted. The pipe
        // stays open, and the device is not told.
        call.core.FailPendingLocked(
            call.device, [id](const Request& r) { return r.pipeId == id; }, USBD_STATUS_CANCELED, STATUS_CANCELLED);
        // With the stream ended, the next ASAP transfer picks a new start frame instead of
        // continuing at nextFrame.
        pipe->streaming = false;
        return AcceptLocked(call, USBD_STATUS_SUCCESS);
    });
}

// Leaves pending transfers alone; cancelling them is the job of AbortPipe.
NTSTATUS ResetPipe(UrbCall& call) {
    return UnderLock(call, [&]() -> std::optional<USBD_STATUS> {
        Pipe* pipe = FindPipe(call.device, call.urb->UrbPipeRequest.PipeHandle);
        if (pipe == nullptr) return USBD_STATUS_INVALID_PIPE_HANDLE;
        // Clears the halt on both sides; an isochronous stream starts over.
        pipe->streaming = false;
        // 0x02 addresses an endpoint and feature 0 is its halt. Isochronous endpoints have no
        // handshake and so no halt to clear.
        if (pipe->type != UsbdPipeTypeIsochronous)
            DeviceControl(call.device, {0x02, USB_REQUEST_CLEAR_FEATURE, 0, pipe->endpointAddress, 0}, {});
        call.device.function->EndpointReset(pipe->endpointAddress);
        return AcceptLocked(call, USBD_STATUS_SUCCESS);
    });
}

NTSTATUS GetCurrentFrameNumber(UrbCall& call) {
    return UnderLock(call, [&] {
        // Stored at submission, so the client gets the frame of the call, not that of the later
        // completion.
        call.urb->UrbGetCurrentFrameNumber.FrameNumber = call.core.CurrentFrame();
        return AcceptLocked(call, USBD_STATUS_SUCCESS);
    });
}

// An explicit buffer wins over the MDL. With neither, the result is null, which callers must check
// against the length.
PVOID BufferOf(PVOID buffer, PMDL mdl) { return buffer != nullptr || mdl == nullptr ? buffer : mdl->MappedSystemVa; }

// A control transfer reaches the device at once; it completes from the DPC
// unless the device never answers (then only cancellation ends it).
// A control transfer reaches the device at once; it completes from the DPC
// unless the device never answers (then only cancellation ends it).
NTSTATUS ControlTransfer(UrbCall& call, const SetupPacket& setup, PVOID buffer, ULONG& transferLength) {
    // transferLength refers to the field in the URB, so writing it is how the client learns the
    // byte count. The device works straight on the caller's buffer, with no copy kept for the DPC.
    return UnderLock(call, [&]() -> std::optional<USBD_STATUS> {
        // The setup packet has a 16-bit length, so a larger transfer is refused instead of being
        // sent with a shortened one.
        if ((buffer == nullptr && transferLength != 0) || transferLength > 0xFFFF)
            return USBD_STATUS_INVALID_PARAMETER;
        const auto* bytes = static_cast<UCHAR*>(buffer);
        const TransferResult result =
            DeviceControl(call.device, setup, std::span<UCHAR>(const_cast<UCHAR*>(bytes), bytes ? transferLength : 0));
        // Held with no pipe id and no due tick, so neither polling nor closing a pipe ends it.
        // transferLength stays as given.
        if (result.handshake == Handshake::Hold) return HoldLocked(call, RequestKind::Control, 0, kNever);
        const bool in = (setup.bmRequestType & 0x80) != 0;
        // A failed transfer reports 0 bytes. An IN transfer reports what arrived, capped at the
        // request: 18 bytes for 64 asked gives 18. A successful OUT keeps its full length.
        if (!USBD_SUCCESS(result.status)) transferLength = 0;
        else if (in) transferLength = std::min(result.length, transferLength);
        return AcceptLocked(call, result.status, RequestKind::Control);
    });
}

NTSTATUS GetDescriptorFromDevice(UrbCall& call) {
    auto& request = call.urb->UrbControlDescriptorRequest;
    // wValue holds the type in its high byte and the index in its low one: string descriptor 2
    // becomes 0x0302. The min keeps the narrowing cast from turning 0x10000 into 0;
    // ControlTransfer then refuses that length.
    const SetupPacket setup{0x80, USB_REQUEST_GET_DESCRIPTOR,
                            static_cast<USHORT>((request.DescriptorType << 8) | request.Index), request.LanguageId,
                            static_cast<USHORT>(std::min<ULONG>(request.TransferBufferLength, 0xFFFF))};
    return ControlTransfer(call, setup, BufferOf(request.TransferBuffer, request.TransferBufferMDL),
                           request.TransferBufferLength);
}

// Class and vendor requests: the URB function names the type and recipient.
NTSTATUS VendorOrClass(UrbCall& call, UCHAR typeAndRecipient) {
    auto& request = call.urb->UrbControlVendorClassRequest;
    const bool in = (request.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
    // Direction comes from the transfer flags, the rest from the table row: a class request to an
    // interface with the IN flag gives 0x80 | 0x20 | 0x01 = 0xA1.
    const SetupPacket setup{static_cast<UCHAR>((in ? 0x80 : 0x00) | typeAndRecipient | request.RequestTypeReservedBits),
                            request.Request, request.Value, request.Index,
                            static_cast<USHORT>(std::min<ULONG>(request.TransferBufferLength, 0xFFFF))};
    return ControlTransfer(call, setup, BufferOf(request.TransferBuffer, request.TransferBufferMDL),
                           request.TransferBufferLength);
}

// Bakes the constant into a function of its own, since a table row stores a plain function pointer
// that takes just the call.
template <UCHAR TypeAndRecipient>
NTSTATUS VendorOrClassRow(UrbCall& call) {
    return VendorOrClass(call, TypeAndRecipient);
}

NTSTATUS BulkOrInterruptTransfer(UrbCall& call) {
    return UnderLock(call, [&]() -> std::optional<USBD_STATUS> {
        auto& request = call.urb->UrbBulkOrInterruptTransfer;
        // The resolved address is written back to the URB because that is what the held request
        // carries; the MDL need not be consulted again.
        request.TransferBuffer = BufferOf(request.TransferBuffer, request.TransferBufferMDL);
        if (request.TransferBuffer == nullptr && request.TransferBufferLength != 0)
            return USBD_STATUS_INVALID_PARAMETER;
        Pipe* pipe = FindPipe(call.device, request.PipeHandle);
        // A pipe of another type gets the same answer as an unknown handle.
        if (pipe == nullptr || (pipe->type != UsbdPipeTypeBulk && pipe->type != UsbdPipeTypeInterrupt))
            return USBD_STATUS_INVALID_PIPE_HANDLE;
        // The first poll is at the next frame boundary.
        const kernel::Ticks due = (call.core.Now() / kTicksPerFrame + 1) * kTicksPerFrame;
        return HoldLocked(call, RequestKind::BulkOrInterrupt, pipe->id, due);
    });
}

// Start frames further ahead than this are refused, as the stack does.
constexpr LONG kIsoStartFrameRange = 1024;
// An ASAP stream left idle this long after its last transfer ended starts over.
constexpr LONG kAsapStreamForgottenFrames = 1024;

// Where an ASAP transfer starts. A stream that runs continues right after
// its last transfer, even when that frame has begun or passed: the packets
// whose frames are gone are late, not moved, so the stream keeps its place
// in time. A new stream starts in the first frame that begins a whole frame
// from now, the lead the host controller needs to put it in its schedule.
ULONG AsapStartFrameLocked(UrbCall& call, Pipe& pipe) {
    const ULONG current = call.core.CurrentFrame();
    if (pipe.streaming) {
        // While a transfer of this stream is pending the stream cannot count as idle, however far
        // nextFrame lies from the current frame.
        const bool pending = std::any_of(call.device.pending.begin(), call.device.pending.end(),
                                         [&](const Request& r) { return r.pipeId == pipe.id; });
        // The signed difference survives counter wrap and is negative while nextFrame is still
        // ahead. With current 5000, nextFrame 4000 is 1000 behind and continues; 3976 is 1024
        // behind and starts over.
        if (pending || static_cast<LONG>(current - pipe.nextFrame) < kAsapStreamForgottenFrames) return pipe.nextFrame;
    }
    // Adds one frame of lead, then rounds up: at 10.3 frames the lead ends at 11.3, so the start
    // is 12; exactly at 10 it is 11.
    const kernel::Ticks lead = call.core.Now() + kTicksPerFrame;
    return static_cast<ULONG>((lead + kTicksPerFrame - 1) / kTicksPerFrame);
}

// Checks the whole URB before touching the stream, then fixes the start frame, marks packets
// already too late and queues the rest. Until the start frame is settled, a refusal leaves the
// pipe's streaming state unchanged.
std::optional<USBD_STATUS> IsochronousTransferLocked(UrbCall& call) {
    auto& request = call.urb->UrbIsochronousTransfer;
    const ULONG packetCount = request.NumberOfPackets;
    // The packet array sits at the end of the URB, so its full size must be covered before an
    // entry is read.
    if (packetCount == 0 || request.Hdr.Length < GET_ISO_URB_SIZE(packetCount)) return USBD_STATUS_INVALID_PARAMETER;
    request.TransferBuffer = BufferOf(request.TransferBuffer, request.TransferBufferMDL);
    if (request.TransferBuffer == nullptr) return USBD_STATUS_INVALID_PARAMETER;
    USBD_ISO_PACKET_DESCRIPTOR* packets = request.IsoPacket;  // packetCount of them
    Pipe* pipe = FindPipe(call.device, request.PipeHandle);
    if (pipe == nullptr || pipe->type != UsbdPipeTypeIsochronous) return USBD_STATUS_INVALID_PIPE_HANDLE;
    const ULONG maxPackets = call.device.highSpeed ? 1024 : 255;
    // A transfer must fill whole frames: at 8 packets per frame, 16 packets are two frames and 12
    // are refused.
    if (packetCount > maxPackets || packetCount % pipe->packetsPerFrame != 0) return USBD_STATUS_INVALID_PARAMETER;
    const bool out = USB_ENDPOINT_DIRECTION_OUT(pipe->endpointAddress);
    // A packet ends where the next begins, and the last at the buffer length. Offsets 0, 192 and
    // 384 with length 576 give three packets of 192. Requiring each offset not to pass its end
    // also keeps them in order and inside the buffer. Just OUT packets are held to the maximum
    // packet size.
    for (ULONG i = 0; i < packetCount; ++i) {
        const ULONG end = i + 1 < packetCount ? packets[i + 1].Offset : request.TransferBufferLength;
        if (packets[i].Offset > end || (out && end - packets[i].Offset > pipe->maxPacketSize))
            return USBD_STATUS_INVALID_PARAMETER;
    }
    // Answers a set number of transfers with a preset status. It stands after the checks, so a
    // malformed URB does not use one up, and before the stream state changes.
    if (call.device.isochronousRefusals > 0) {
        --call.device.isochronousRefusals;
        return call.device.isochronousRefusal;
    }
    const ULONG frames = packetCount / pipe->packetsPerFrame;
    const ULONG current = call.core.CurrentFrame();
    ULONG start = 0;
    // With the ASAP flag the caller's StartFrame is ignored, and later overwritten with the chosen
    // frame.
    if ((request.TransferFlags & USBD_START_ISO_TRANSFER_ASAP) != 0) {
        start = AsapStartFrameLocked(call, *pipe);
    } else {
        // The frame under way and earlier ones are too late to schedule.
        const LONG ahead = static_cast<LONG>(request.StartFrame - current);
        if (ahead <= 0 || ahead > kIsoStartFrameRange) return USBD_STATUS_BAD_START_FRAME;
        start = request.StartFrame;
    }
    request.StartFrame = start;
    request.ErrorCount = 0;
    // Packets whose frames have begun are not sent.
    Request held{.irp = call.irp, .urb = call.urb, .device = &call.device, .kind = RequestKind::Isochronous,
                 .pipeId = pipe->id};
    for (ULONG i = 0; i < packetCount; ++i) {
        // For packets in frames 100, 101 and 102 with 101 under way, the first two are late and
        // nextPacket becomes 2, the first one still to be sent.
        const bool late = static_cast<LONG>(PacketInterval(call.device, *pipe, start, i).frame - current) <= 0;
        packets[i].Status = late ? USBD_STATUS_ISO_NA_LATE_USBPORT : USBD_STATUS_SUCCESS;
        if (late) held.nextPacket = i + 1;
        // An IN packet has received nothing yet, so a length left over from an earlier use of the
        // URB must not show.
        if (!out) packets[i].Length = 0;
    }
    pipe->streaming = true;
    // The next ASAP transfer joins here without a gap: 16 packets at 8 per frame from frame 100
    // lead to 102. It is set for explicit start frames and fully late transfers too.
    pipe->nextFrame = start + frames;
    if (held.nextPacket == packetCount) {
        // Every frame is gone: the transfer fails now, and the stream goes on
        // after it, so a caller that keeps submitting catches up.
        BusCore::FinishIsochronousLocked(held, USBD_STATUS_SUCCESS);
        IoMarkIrpPending(call.irp);
        call.core.FinishLocked(held);
        return std::nullopt;
    }
    // Due when the first packet that can still be sent has its frame. The cast comes before the
    // multiplication, so the product is computed in ticks and not in 32 bits.
    held.due = static_cast<kernel::Ticks>(PacketInterval(call.device, *pipe, start, held.nextPacket).frame) *
               kTicksPerFrame;
    call.core.HoldLocked(held);
    return std::nullopt;
}

NTSTATUS IsochronousTransfer(UrbCall& call) {
    return UnderLock(call, [&] { return IsochronousTransferLocked(call); });
}

struct UrbRow {
    USHORT function;
    // Covers the fixed part a handler may read unchecked. Handlers with trailing records or
    // packets check the remainder themselves.
    size_t minimumLength;
    NTSTATUS (*handler)(UrbCall&);
};
// Type bits of bmRequestType, combined with a recipient from the next line: kClass | kInterface is
// 0x21.
constexpr UCHAR kClass = 0x20, kVendor = 0x40;
constexpr UCHAR kDevice = 0, kInterface = 1, kEndpoint = 2, kOther = 3;
constexpr size_t kControlUrb = sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);

// The lookup compares row by row and does not depend on the order. SELECT_INTERFACE subtracts one
// pipe record from its minimum, because a setting may have no endpoints.
constexpr UrbRow kUrbRows[] = {  // sorted by function
    {URB_FUNCTION_SELECT_CONFIGURATION, offsetof(_URB_SELECT_CONFIGURATION, Interface), &SelectConfiguration},
    {URB_FUNCTION_SELECT_INTERFACE, sizeof(_URB_SELECT_INTERFACE) - sizeof(USBD_PIPE_INFORMATION), &SelectInterface},
    {URB_FUNCTION_ABORT_PIPE, sizeof(_URB_PIPE_REQUEST), &AbortPipe},
    {URB_FUNCTION_GET_CURRENT_FRAME_NUMBER, sizeof(_URB_GET_CURRENT_FRAME_NUMBER), &GetCurrentFrameNumber},
    {URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), &BulkOrInterruptTransfer},
    {URB_FUNCTION_ISOCH_TRANSFER, sizeof(_URB_ISOCH_TRANSFER), &IsochronousTransfer},
    {URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), &GetDescriptorFromDevice},
    {URB_FUNCTION_VENDOR_DEVICE, kControlUrb, &VendorOrClassRow<kVendor | kDevice>},
    {URB_FUNCTION_VENDOR_INTERFACE, kControlUrb, &VendorOrClassRow<kVendor | kInterface>},
    {URB_FUNCTION_VENDOR_ENDPOINT, kControlUrb, &VendorOrClassRow<kVendor | kEndpoint>},
    {URB_FUNCTION_CLASS_DEVICE, kControlUrb, &VendorOrClassRow<kClass | kDevice>},
    {URB_FUNCTION_CLASS_INTERFACE, kControlUrb, &VendorOrClassRow<kClass | kInterface>},
    {URB_FUNCTION_CLASS_ENDPOINT, kControlUrb, &VendorOrClassRow<kClass | kEndpoint>},
    {URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, sizeof(_URB_PIPE_REQUEST), &ResetPipe},
    {URB_FUNCTION_CLASS_OTHER, kControlUrb, &VendorOrClassRow<kClass | kOther>},
    {URB_FUNCTION_VENDOR_OTHER, kControlUrb, &VendorOrClassRow<kVendor | kOther>},
};

}  // namespace

// Entry point for a submitted URB. It finds the row, checks the minimum length and lets the
// handler decide. The IRP is either completed here with the returned error or accepted with
// STATUS_PENDING, after which the caller must not touch it.
NTSTATUS SubmitUrb(BusCore& core, BusDevice& device, PIRP irp, PURB urb) {
    UrbCall call{core, device, irp, urb};
    // Set before dispatch, because a handler may reject the URB at once and its status must not be
    // overwritten afterwards.
    urb->UrbHeader.Status = USBD_STATUS_PENDING;
    for (const UrbRow& row : kUrbRows) {
        if (row.function != urb->UrbHeader.Function) continue;
        if (urb->UrbHeader.Length < row.minimumLength) return Reject(call, USBD_STATUS_INVALID_PARAMETER);
        return row.handler(call);
    }
    // A function this bus does not serve: said loudly, never half done.
    urb->UrbHeader.Status = USBD_STATUS_INVALID_URB_FUNCTION;
    // Set directly instead of being translated from the USBD status, so an unserved function can
    // be told apart from a malformed URB.
    irp->IoStatus.Status = STATUS_NOT_IMPLEMENTED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_NOT_IMPLEMENTED;
}

}  // namespace usb::detail
