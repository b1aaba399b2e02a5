#include "tests/fakes/fake_usb_device.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/io/irp.h"
#include "platform/usb/descriptor_walk.h"

namespace fakes {

namespace {

constexpr UCHAR kInterfaceType = 4;
constexpr UCHAR kEndpointType = 5;
constexpr UCHAR kStandardGetDescriptor = 6;
constexpr UCHAR kStandardSetInterface = 11;

// Each whole descriptor of a configuration in turn, as bytes, while `visit`
// returns true; a descriptor that runs past the bytes ends the walk (a test
// or a fuzzer hands over any bytes).
template <typename Visit>
void ForEachDescriptor(const std::vector<UCHAR>& configuration, Visit visit) {
    usb::WalkDescriptors(configuration.data(), static_cast<ULONG>(configuration.size()),
                         [&](std::uint64_t, const USB_COMMON_DESCRIPTOR* d) {
                             const std::span<const UCHAR> bytes(reinterpret_cast<const UCHAR*>(d), d->bLength);
                             return visit(bytes) ? usb::Walk::Continue : usb::Walk::Stop;
                         });
}

// bmRequestType's type and recipient bits of each URB function.
struct ControlFunction {
    USHORT function;
    UCHAR typeAndRecipient;
};
constexpr ControlFunction kControlFunctions[] = {
    {URB_FUNCTION_CLASS_INTERFACE, 0x21}, {URB_FUNCTION_VENDOR_INTERFACE, 0x41}, {URB_FUNCTION_VENDOR_OTHER, 0x43},
    {URB_FUNCTION_CLASS_ENDPOINT, 0x22},  {URB_FUNCTION_VENDOR_DEVICE, 0x40},    {URB_FUNCTION_CLASS_DEVICE, 0x20},
};

USBD_PIPE_HANDLE PipeHandleOf(UCHAR endpointAddress) {
    return reinterpret_cast<USBD_PIPE_HANDLE>(static_cast<uintptr_t>(0x1000 + endpointAddress));
}

}  // namespace

FakeUsbDevice* FakeUsbDevice::Make(sim::HeadsetModel model) {
    return Make(sim::HeadsetDevice::Create(std::move(model)));
}

FakeUsbDevice* FakeUsbDevice::Make(std::unique_ptr<sim::HeadsetDevice> headset) {
    if (headset == nullptr) return nullptr;
    auto* device = new (NonPagedPool, kFakeUsbDeviceTag) FakeUsbDevice(std::move(headset));
    device->NonDelegatingAddRef();
    return device;
}

std::unique_ptr<sim::HeadsetDevice> FakeUsbDevice::TakeHeadset() {
    ReleaseHal();
    std::lock_guard<std::mutex> hold(headsetMutex_);
    return std::move(headset_);
}

FakeUsbDevice* FakeUsbDevice::MakeWithConfiguration(sim::HeadsetModel model, const std::vector<UCHAR>& configuration) {
    FakeUsbDevice* device = Make(std::move(model));
    if (device == nullptr) return nullptr;
    device->configuration_ = configuration;
    auto& bytes = device->configuration_;
    if (bytes.size() < sizeof(USB_CONFIGURATION_DESCRIPTOR)) bytes.resize(sizeof(USB_CONFIGURATION_DESCRIPTOR), 0);
    const size_t announced = bytes[2] | (bytes[3] << 8);
    if (announced > bytes.size()) {
        bytes[2] = static_cast<UCHAR>(bytes.size());
        bytes[3] = static_cast<UCHAR>(bytes.size() >> 8);
    }
    return device;
}

FakeUsbDevice::FakeUsbDevice(std::unique_ptr<sim::HeadsetDevice> headset)
    : CUnknown(nullptr), headset_(std::move(headset)) {
    const sim::Bytes& bytes = headset_->Model().configuration;
    configuration_.assign(bytes.begin(), bytes.end());
    // Configured, as the device object leaves it before it chooses a HAL.
    constexpr UCHAR kSetConfiguration = 9;
    const std::uint16_t value = configuration_.size() > 5 ? configuration_[5] : 1;
    headset_->Control(sim::SetupPacket{0x00, kSetConfiguration, value, 0, 0});
    headset_->ClearRequestLog();
}

FakeUsbDevice::~FakeUsbDevice() { ReleaseHal(); }

void FakeUsbDevice::ReleaseHal() {
    if (halUnknown_ == nullptr) return;
    PUNKNOWN inner = halUnknown_;
    halUnknown_ = nullptr;
    hal_ = nullptr;
    inner->Release();
}

NTSTATUS FakeUsbDevice::NonDelegatingQueryInterface(REFIID iid, PVOID* object) {
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IUsbDeviceIo))
        return AnswerInterface(static_cast<IUsbDeviceIo*>(this), object);
    if (halUnknown_ == nullptr) return AnswerNoInterface(object);
    return halUnknown_->QueryInterface(iid, object);
}

NTSTATUS FakeUsbDevice::CreateHal(PFNCREATEAUDIOHAL create) {
    const auto& d = headset_->Model().deviceDescriptor;
    const USHORT vendor = static_cast<USHORT>(d[8] | (d[9] << 8));
    const USHORT product = static_cast<USHORT>(d[10] | (d[11] << 8));
    return CreateHal(create, vendor, product);
}

NTSTATUS FakeUsbDevice::CreateHal(PFNCREATEAUDIOHAL create, USHORT vendorId, USHORT productId) {
    NTSTATUS status = create(&halUnknown_, static_cast<IUsbDeviceIo*>(this), this, vendorId, productId);
    if (!NT_SUCCESS(status)) return status;
    // The device keeps no counted IAdapterCommon: that would be a reference on itself.
    status = halUnknown_->QueryInterface(IID_IAdapterCommon, reinterpret_cast<PVOID*>(&hal_));
    if (NT_SUCCESS(status)) Release();
    return status;
}

PUSB_CONFIGURATION_DESCRIPTOR FakeUsbDevice::GetConfigurationDescriptor() {
    return reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration_.data());
}

USBD_CONFIGURATION_HANDLE FakeUsbDevice::GetConfigurationHandle() { return reinterpret_cast<PVOID>(0x1); }

UCHAR FakeUsbDevice::GetControlInterfaceNumber() {
    UCHAR number = 0;
    ForEachDescriptor(configuration_, [&](std::span<const UCHAR> d) {
        if (d.size() < 7 || d[1] != kInterfaceType || d[5] != 1 || d[6] != 1) return true;
        number = d[2];
        return false;
    });
    return number;
}

NTSTATUS FakeUsbDevice::SetDevicePresent(UCHAR) { return STATUS_SUCCESS; }

// The status transfer is held, as the bus holds an interrupt IN transfer
// the device NAKs; the test completes it.
NTSTATUS FakeUsbDevice::SendIrp(PIRP irp) {
    IoSetNextIrpStackLocation(irp);
    const auto* urb = static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    const bool bulk = IsBulkPipe(urb->UrbBulkOrInterruptTransfer.PipeHandle);
    std::lock_guard<std::mutex> lock(mutex_);
    IoMarkIrpPending(irp);
    irp->Tail.Overlay.DriverContext[0] = this;
    IoSetCancelRoutine(irp, &FakeUsbDevice::CancelTransfer);
    if (bulk) {
        bulkPending_ = irp;
        ++bulkTransfersSent_;
    } else {
        pending_ = irp;
        ++transfersSent_;
    }
    changed_.notify_all();
    return STATUS_PENDING;
}

VOID FakeUsbDevice::CancelTransfer(PDEVICE_OBJECT, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* self = static_cast<FakeUsbDevice*>(irp->Tail.Overlay.DriverContext[0]);
    {
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (self->pending_ == irp) self->pending_ = nullptr;
        if (self->bulkPending_ == irp) self->bulkPending_ = nullptr;
    }
    irp->IoStatus.Status = STATUS_CANCELLED;
    IoCompleteRequest(irp, 0);
}

PIRP FakeUsbDevice::TakePending(std::chrono::milliseconds wait, bool bulk) {
    std::unique_lock<std::mutex> lock(mutex_);
    PIRP& slot = bulk ? bulkPending_ : pending_;
    if (!changed_.wait_for(lock, wait, [&slot] { return slot != nullptr; })) return nullptr;
    PIRP irp = slot;
    if (IoSetCancelRoutine(irp, nullptr) == nullptr) return nullptr;  // being cancelled
    slot = nullptr;
    return irp;
}

bool FakeUsbDevice::IsBulkPipe(USBD_PIPE_HANDLE pipe) const {
    bool bulk = false;
    ForEachDescriptor(configuration_, [&](std::span<const UCHAR> d) {
        if (d.size() < 4 || d[1] != kEndpointType || PipeHandleOf(d[2]) != pipe) return true;
        bulk = (d[3] & 0x03) == 2;
        return false;
    });
    return bulk;
}

bool FakeUsbDevice::Complete(PIRP irp, const sim::Bytes& data) {
    if (irp == nullptr) return false;
    auto* urb = static_cast<PURB>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    auto& transfer = urb->UrbBulkOrInterruptTransfer;
    const ULONG bytes = std::min<ULONG>(transfer.TransferBufferLength, static_cast<ULONG>(data.size()));
    if (bytes != 0) std::memcpy(transfer.TransferBuffer, data.data(), bytes);
    transfer.TransferBufferLength = bytes;
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, 0);
    return true;
}

bool FakeUsbDevice::DeliverStatus(std::optional<sim::Bytes> message, std::chrono::milliseconds wait) {
    if (!message) message = headset_->TakeStatus();
    if (!message) return false;
    return Complete(TakePending(wait), *message);
}

bool FakeUsbDevice::DeliverBulk(sim::Bytes data, std::chrono::milliseconds wait) {
    return Complete(TakePending(wait, true), data);
}

bool FakeUsbDevice::FailBulkTransfer(NTSTATUS status, std::chrono::milliseconds wait) {
    PIRP irp = TakePending(wait, true);
    if (irp == nullptr) return false;
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, 0);
    return true;
}

bool FakeUsbDevice::WaitForBulkTransfers(ULONG count, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, wait, [&] { return bulkTransfersSent_ >= count && bulkPending_ != nullptr; });
}

ULONG FakeUsbDevice::BulkTransfersSent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bulkTransfersSent_;
}

bool FakeUsbDevice::BulkPending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bulkPending_ != nullptr;
}

bool FakeUsbDevice::FailStatusTransfer(NTSTATUS status, std::chrono::milliseconds wait) {
    PIRP irp = TakePending(wait);
    if (irp == nullptr) return false;
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, 0);
    return true;
}

bool FakeUsbDevice::WaitForTransfers(ULONG count, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, wait, [&] { return transfersSent_ >= count && pending_ != nullptr; });
}

ULONG FakeUsbDevice::TransfersSent() {
    std::lock_guard<std::mutex> lock(mutex_);
    return transfersSent_;
}

bool FakeUsbDevice::TransferPending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_ != nullptr;
}

ULONG FakeUsbDevice::AbortsReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    return aborts_;
}

std::vector<sim::SetupPacket> FakeUsbDevice::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void FakeUsbDevice::ClearRequests() {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

std::deque<sim::HeadsetDevice::LoggedRequest> FakeUsbDevice::RequestLogCopy() {
    std::lock_guard<std::mutex> lock(headsetMutex_);
    return headset_->RequestLog();
}

NTSTATUS FakeUsbDevice::Control(URB& urb, UCHAR requestType, UCHAR request, USHORT value, USHORT index,
                                PVOID buffer, PULONG length, bool in) {
    sim::SetupPacket setup{static_cast<std::uint8_t>(requestType | (in ? 0x80 : 0)), request, value, index,
                           static_cast<std::uint16_t>(*length)};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(setup);
    }
    std::span<const std::uint8_t> out;
    if (!in && buffer != nullptr) out = {static_cast<const std::uint8_t*>(buffer), *length};
    sim::ControlAnswer answer;
    {
        std::lock_guard<std::mutex> lock(headsetMutex_);
        answer = headset_->Control(setup, out);
    }
    if (answer.stalled) {
        urb.UrbHeader.Status = USBD_STATUS_STALL_PID;
        *length = 0;
        return STATUS_UNSUCCESSFUL;
    }
    if (in) {
        const ULONG bytes = std::min<ULONG>(*length, static_cast<ULONG>(answer.data.size()));
        if (bytes != 0) std::memcpy(buffer, answer.data.data(), bytes);
        *length = bytes;
    }
    urb.UrbHeader.Status = USBD_STATUS_SUCCESS;
    return STATUS_SUCCESS;
}

// The pipes are those the descriptors give the interface's alternate setting.
NTSTATUS FakeUsbDevice::SelectInterface(URB& urb) {
    auto& select = urb.UrbSelectInterface;
    USBD_INTERFACE_INFORMATION& info = select.Interface;
    const ULONG room = (info.Length - offsetof(USBD_INTERFACE_INFORMATION, Pipes)) / sizeof(USBD_PIPE_INFORMATION);
    ULONG pipes = 0;
    bool inside = false;
    ForEachDescriptor(configuration_, [&](std::span<const UCHAR> d) {
        if (d[1] == kInterfaceType && d.size() >= 4) {
            inside = d[2] == info.InterfaceNumber && d[3] == info.AlternateSetting;
        } else if (inside && d[1] == kEndpointType && d.size() >= 7 && pipes < room) {
            USBD_PIPE_INFORMATION& pipe = info.Pipes[pipes++];
            pipe.EndpointAddress = d[2];
            pipe.PipeType = static_cast<USBD_PIPE_TYPE>(d[3] & 0x03);
            pipe.MaximumPacketSize = static_cast<USHORT>(d[4] | (d[5] << 8));
            pipe.Interval = d[6];
            pipe.PipeHandle = PipeHandleOf(d[2]);
        }
        return true;
    });
    info.NumberOfPipes = pipes;
    ULONG none = 0;
    return Control(urb, 0x01, kStandardSetInterface, info.AlternateSetting, info.InterfaceNumber, nullptr, &none,
                   false);
}

NTSTATUS FakeUsbDevice::SubmitUrbSync(PURB urb) {
    if (urb == nullptr) return STATUS_INVALID_PARAMETER;
    if (intercept) {
        if (std::optional<NTSTATUS> answer = intercept(*urb)) return *answer;
    }
    const USHORT function = urb->UrbHeader.Function;
    if (function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE) {
        auto& r = urb->UrbControlDescriptorRequest;
        return Control(*urb, 0x00, kStandardGetDescriptor, static_cast<USHORT>((r.DescriptorType << 8) | r.Index),
                       r.LanguageId, r.TransferBuffer, &r.TransferBufferLength, true);
    }
    if (function == URB_FUNCTION_SELECT_INTERFACE) return SelectInterface(*urb);
    if (function == URB_FUNCTION_ABORT_PIPE) {
        PIRP irp = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++aborts_;
            if (pending_ != nullptr && IoSetCancelRoutine(pending_, nullptr) != nullptr) irp = pending_;
            if (irp != nullptr) pending_ = nullptr;
        }
        if (irp != nullptr) {
            irp->IoStatus.Status = STATUS_CANCELLED;
            IoCompleteRequest(irp, 0);
        }
        return STATUS_SUCCESS;
    }
    for (const ControlFunction& row : kControlFunctions) {
        if (row.function != function) continue;
        auto& r = urb->UrbControlVendorClassRequest;
        return Control(*urb, row.typeAndRecipient, r.Request, r.Value, r.Index, r.TransferBuffer,
                       &r.TransferBufferLength, (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0);
    }
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS FakeUsbDevice::GetCurrentFrame(PULONG frame) {
    if (frame == nullptr) return STATUS_INVALID_PARAMETER;
    *frame = 0;
    return STATUS_SUCCESS;
}

PIRP FakeUsbDevice::AllocateIrp() { return IoAllocateIrp(2, FALSE); }

NTSTATUS FakeUsbDevice::FreeIrp(PIRP irp) {
    IoFreeIrp(irp);
    return STATUS_SUCCESS;
}

BOOLEAN FakeUsbDevice::IsHighSpeed() { return headset_->Speed() == sim::UsbSpeed::High; }
BOOLEAN FakeUsbDevice::CheckPort() { return FALSE; }
BOOLEAN FakeUsbDevice::CyclePort() { return FALSE; }
PDEVICE_OBJECT FakeUsbDevice::GetLowerDevice() { return nullptr; }
LONG FakeUsbDevice::AddStream() { return ++streams_; }
LONG FakeUsbDevice::RemoveStream() { return --streams_; }
NTSTATUS FakeUsbDevice::SelectHal() { return STATUS_NOT_IMPLEMENTED; }

}  // namespace fakes
