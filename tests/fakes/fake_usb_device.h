#pragma once
// A fake USB device object for the USB audio layer's tests: it aggregates a
// HAL variant as the real device object does, and answers the HAL's USB I/O
// from a simulated headset (sim/): control requests go to the headset's
// control state, interface selection reports the descriptors' pipes, and the
// one interrupt transfer the status thread keeps pending is completed when a
// test delivers the headset's next status message. Faults: any URB can be
// answered by `intercept` instead of the headset.
//
// The test calls in from outside the kernel; the status thread runs on its
// own. Everything the fake keeps is guarded by its lock.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "driver/adapter/adapter_common.h"
#include "driver/adapter/driver_object.h"
#include "driver/usb/audio_hal_factory.h"
#include "sim/headset_device.h"

namespace fakes {

constexpr ULONG kFakeUsbDeviceTag = kernel::PoolTag("FkUd");

class FakeUsbDevice : public CUnknown, public IUsbDeviceIo {
public:
    // One reference; null when the model breaks the USB rules.
    static FakeUsbDevice* Make(sim::HeadsetModel model);
    // One reference, answering from a headset made before (a fuzzer keeps
    // one across inputs, Reset between them); TakeHeadset gives it back.
    static FakeUsbDevice* Make(std::unique_ptr<sim::HeadsetDevice> headset);
    // A device whose configuration descriptor is `configuration` as it
    // stands (for fuzzing: wTotalLength is cut to the bytes given, as the
    // device object does), answering control requests as `model` would.
    static FakeUsbDevice* MakeWithConfiguration(sim::HeadsetModel model, const std::vector<UCHAR>& configuration);
    ~FakeUsbDevice() override;

    DECLARE_STD_UNKNOWN()
    // IUsbDeviceIo itself; everything else is the HAL's, once it exists.
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;

    // Creates the HAL with the device's own ids (or those given).
    NTSTATUS CreateHal(PFNCREATEAUDIOHAL create);
    NTSTATUS CreateHal(PFNCREATEAUDIOHAL create, USHORT vendorId, USHORT productId);
    // The HAL's IAdapterCommon (no reference added), or null.
    IAdapterCommon* Hal() const { return hal_; }
    // The HAL object itself; the caller names its class.
    template <typename T>
    T* HalAs() const {
        return static_cast<T*>(hal_);
    }
    // Drops the HAL (its last reference), as the device object's removal does.
    void ReleaseHal();
    sim::HeadsetDevice& Headset() { return *headset_; }
    // The headset, taken out once the HAL is released: the fake answers
    // nothing after.
    std::unique_ptr<sim::HeadsetDevice> TakeHeadset();
    // The headset's request log, copied while no request of the HAL's
    // threads (the status path) is being answered.
    std::deque<sim::HeadsetDevice::LoggedRequest> RequestLogCopy();

    // An URB the fake answers itself: the status it returns instead of
    // asking the headset, or nullopt to pass it on.
    std::function<std::optional<NTSTATUS>(URB& urb)> intercept;

    // Completes the pending interrupt transfer with `message` (or the
    // headset's next queued status message). False when no transfer became
    // pending within `wait` or no message is queued.
    bool DeliverStatus(std::optional<sim::Bytes> message = std::nullopt,
                       std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Completes the pending interrupt transfer with an error.
    bool FailStatusTransfer(NTSTATUS status, std::chrono::milliseconds wait = std::chrono::seconds(10));
    // Waits until `count` interrupt transfers in all were sent (real time).
    bool WaitForTransfers(ULONG count, std::chrono::milliseconds wait = std::chrono::seconds(10));
    ULONG TransfersSent();
    bool TransferPending();
    ULONG AbortsReceived();
    // The same for transfers on a bulk IN pipe, held apart from the
    // interrupt transfer: completes the pending one with `data`.
    bool DeliverBulk(sim::Bytes data, std::chrono::milliseconds wait = std::chrono::seconds(10));
    bool FailBulkTransfer(NTSTATUS status, std::chrono::milliseconds wait = std::chrono::seconds(10));
    bool WaitForBulkTransfers(ULONG count, std::chrono::milliseconds wait = std::chrono::seconds(10));
    ULONG BulkTransfersSent();
    bool BulkPending();
    // The control requests the HAL sent, oldest first (setup packets only).
    std::vector<sim::SetupPacket> Requests();
    void ClearRequests();

    // IUsbDeviceIo
    PUSB_CONFIGURATION_DESCRIPTOR GetConfigurationDescriptor() override;
    USBD_CONFIGURATION_HANDLE GetConfigurationHandle() override;
    UCHAR GetControlInterfaceNumber() override;
    NTSTATUS SetDevicePresent(UCHAR present) override;
    NTSTATUS SendIrp(PIRP irp) override;
    NTSTATUS SubmitUrbSync(PURB urb) override;
    NTSTATUS GetCurrentFrame(PULONG frame) override;
    PIRP AllocateIrp() override;
    NTSTATUS FreeIrp(PIRP irp) override;
    BOOLEAN IsHighSpeed() override;
    BOOLEAN CheckPort() override;
    BOOLEAN CyclePort() override;
    PDEVICE_OBJECT GetLowerDevice() override;
    LONG AddStream() override;
    LONG RemoveStream() override;
    NTSTATUS SelectHal() override;
    // Held while the headset answers a request: a test changing the headset's
    // state while driver threads run holds it too.
    std::mutex& HeadsetLock() { return headsetMutex_; }

private:
    explicit FakeUsbDevice(std::unique_ptr<sim::HeadsetDevice> headset);
    NTSTATUS Control(URB& urb, UCHAR requestType, UCHAR request, USHORT value, USHORT index, PVOID buffer,
                     PULONG length, bool in);
    NTSTATUS SelectInterface(URB& urb);
    PIRP TakePending(std::chrono::milliseconds wait, bool bulk = false);
    bool IsBulkPipe(USBD_PIPE_HANDLE pipe) const;
    static bool Complete(PIRP irp, const sim::Bytes& data);
    static VOID CancelTransfer(PDEVICE_OBJECT device, PIRP irp);

    std::unique_ptr<sim::HeadsetDevice> headset_;
    std::vector<UCHAR> configuration_;
    PUNKNOWN halUnknown_ = nullptr;
    IAdapterCommon* hal_ = nullptr;
    std::mutex mutex_;
    std::mutex headsetMutex_;  // the headset answers one request at a time
    std::condition_variable changed_;
    PIRP pending_ = nullptr;
    PIRP bulkPending_ = nullptr;
    ULONG transfersSent_ = 0;
    ULONG bulkTransfersSent_ = 0;
    ULONG aborts_ = 0;
    LONG streams_ = 0;
    std::vector<sim::SetupPacket> requests_;
};

}  // namespace fakes
