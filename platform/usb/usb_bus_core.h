#pragma once
// The host controller's state behind UsbBus: plugged devices, their pipes,
// the requests they hold, the frame scheduler and the completion DPC.
//
// One host mutex guards everything here; it is held only to change state and
// to let a device answer a transaction, never while an IRP completes or a
// driver is called. A request leaves the pending list exactly once, to the
// done list, by whoever removes it under the lock (the frame scheduler, the
// control path, an abort, an unplug, or the cancel routine); the DPC
// completes what is on the done list. Cancellation is handed over safely: a
// request whose cancel routine is already on its way stays on the done list
// until that routine has claimed it.
#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/io/io_types.h"
#include "platform/kernel/clock.h"
#include "platform/usb/usb_bus_interface.h"
#include "platform/usb/usb_function.h"
#include "platform/usb/usb_ioctl.h"
#include "platform/usb/urb.h"

namespace io {
class PnpManager;
}

namespace usb::detail {

constexpr kernel::Ticks kNever = INT64_MAX;
constexpr kernel::Ticks kTicksPerFrame = kernel::kTicksPerMillisecond;
constexpr kernel::Ticks kTicksPerMicroframe = kTicksPerFrame / 8;

enum class RequestKind { Control, Isochronous, BulkOrInterrupt, Idle, Immediate };

struct BusDevice;

struct Request {
    PIRP irp = nullptr;
    PURB urb = nullptr;  // null for non-URB requests
    BusDevice* device = nullptr;
    RequestKind kind = RequestKind::Immediate;
    ULONG pipeId = 0;
    kernel::Ticks due = kNever;  // when the scheduler services it
    ULONG nextPacket = 0;        // isochronous: the first packet not yet serviced
    bool cancelable = false;     // a cancel routine was set
    bool cancelClaimed = false;  // the cancel routine took it
    USBD_STATUS usbdStatus = USBD_STATUS_SUCCESS;
    NTSTATUS ntStatus = STATUS_SUCCESS;  // for non-URB requests
};

struct Pipe {
    ULONG id = 0;
    UCHAR interfaceNumber = 0;
    UCHAR endpointAddress = 0;
    USBD_PIPE_TYPE type = UsbdPipeTypeControl;
    USHORT maxPacketSize = 0;
    UCHAR interval = 0;
    ULONG packetsPerFrame = 1;          // isochronous at high speed: 8 >> (bInterval - 1)
    kernel::Ticks pollPeriod = kTicksPerFrame;
    bool streaming = false;             // an ASAP stream runs: nextFrame holds
    ULONG nextFrame = 0;                // the frame after the last URB's frames
};

class BusCore;

struct BusDevice {
    BusCore* core = nullptr;
    std::shared_ptr<UsbFunction> function;
    PDEVICE_OBJECT pdo = nullptr;
    ULONG port = 0;
    bool present = true;
    bool removalStarted = false;
    bool highSpeed = false;
    UCHAR configuration = 0;
    ULONG configurationHandle = 0;
    std::map<UCHAR, ULONG> interfaceHandles;  // interface number -> handle id
    std::map<ULONG, Pipe> pipes;              // pipe handle id -> pipe
    std::list<Request> pending;
    bool refuseIdle = false;
    bool idleCallbackCalled = false;
    USB_IDLE_CALLBACK_INFO idleInfo{};
    NTSTATUS portStatusFailure = STATUS_SUCCESS;
    int portStatusFailures = 0;
    NTSTATUS busTimeFailure = STATUS_SUCCESS;
    int busTimeFailures = 0;
    USBD_STATUS isochronousRefusal = USBD_STATUS_SUCCESS;
    int isochronousRefusals = 0;
    bool suspendWhenIdle = false;                   // the hub calls the idle callback itself
    bool completeCancelledAtOnce = false;           // inside the cancel routine, not from the DPC
    DEVICE_POWER_STATE powerState = PowerDeviceD0;  // the last device state set on the PDO
    ULONG urbsRefusedOutsideD0 = 0;
    // Without the lock: set when the PDO object itself has gone, and the
    // USBDI interfaces handed out on it and not yet dereferenced (their
    // context points here).
    std::atomic<bool> pdoGone = false;
    std::atomic<int> interfaceReferences = 0;
};

// The bus interval of packet `index` of an isochronous transfer that starts
// in `startFrame`: one packet per frame at full speed, packetsPerFrame evenly
// spaced microframes per frame at high speed.
inline BusInterval PacketInterval(const BusDevice& device, const Pipe& pipe, ULONG startFrame, ULONG index) {
    if (!device.highSpeed) return {startFrame + index / pipe.packetsPerFrame, 0};
    const ULONG microframes = startFrame * 8 + index * (8 / pipe.packetsPerFrame);
    return {microframes / 8, static_cast<UCHAR>(microframes % 8)};
}

// Handles are opaque numbers the bus checks against its tables; it never
// dereferences a handle a client hands back.
inline PVOID HandleFromId(ULONG id) { return reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(id) << 4); }
inline ULONG IdFromHandle(PVOID handle) { return static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(handle) >> 4); }

class BusCore : public std::enable_shared_from_this<BusCore> {
public:
    explicit BusCore(kernel::Machine& machine);
    ~BusCore();

    kernel::Machine& Machine() { return machine_; }
    std::mutex& Lock() { return lock_; }
    kernel::Ticks Now() const { return clock_.Now(); }
    ULONG FrameAt(kernel::Ticks ticks) const { return static_cast<ULONG>(ticks / kTicksPerFrame); }
    ULONG CurrentFrame() const { return FrameAt(Now()); }
    ULONG NewHandleId() { return nextHandleId_++; }

    // `port` 0: the next port never used.
    BusDevice& AddDevice(std::shared_ptr<UsbFunction> function, ULONG port = 0);
    BusDevice* Find(PDEVICE_OBJECT pdo) const;
    size_t DeviceRecords() const;
    // Drops the records of devices nothing reaches any more; called when
    // the last of those things lets go. Without the lock.
    void Prune();
    // UsbBus::SetRecordReleasePoint. Without the lock.
    void SetReleasePoint(std::function<void()> point);
    void RunReleasePoint();

    // ---- called with the lock held ----
    // Accepts a request: on the pending list, cancelable, serviced at `due`.
    void HoldLocked(Request request);
    // Straight to the done list (completed later by the DPC).
    void FinishLocked(Request request);
    // Moves every pending request of `device` that `match` selects to the
    // done list with `status`.
    template <typename Match>
    void FailPendingLocked(BusDevice& device, Match match, USBD_STATUS usbd, NTSTATUS nt);
    void ScheduleLocked(kernel::Ticks due);
    size_t ScheduledLocked() const { return scheduled_.size(); }
    void DeviceGoneLocked(BusDevice& device);

    // ---- without the lock ----
    void KickDpc();
    // Every frame event scheduled is cancelled, and one running on another
    // thread has returned (with the reference it took on this core) before
    // this does; events it scheduled meanwhile are cancelled too.
    void CancelEvents();
    void Cancel(PIRP irp);
    void RemoveFromPnp(BusDevice& device);  // PASSIVE_LEVEL

private:
    void OnFrameEvent(kernel::Ticks when);
    void ServiceLocked(BusDevice& device, Request& request, kernel::Ticks now, bool& finished);

public:
    // ---- isochronous transfers, called with the lock held ----
    // Services, from the request's next packet on, the packets whose frames
    // come before `beforeFrame`, each as its own frame begins, and sets the
    // request's due time to the next packet's frame or, once every packet is
    // serviced, to the end of the last frame (when it completes).
    void ServiceIsochronousLocked(BusDevice& device, Request& request, ULONG beforeFrame);
    // Ends the transfer: packets never serviced get `unsent`; ErrorCount and
    // the URB status follow from the packets.
    static void FinishIsochronousLocked(Request& request, USBD_STATUS unsent);

private:
    static void CompletionDpc(PKDPC dpc, PVOID context, PVOID, PVOID);
    static void PdoGone(PVOID device);
    void PruneLocked(std::vector<std::unique_ptr<BusDevice>>& pruned);
    void CompleteDone();

    kernel::Machine& machine_;
    kernel::Clock& clock_;
    mutable std::mutex lock_;
    // A device's record stays while anything can reach it: its PDO object
    // (whose extension points here), a request, a USBDI interface; it goes
    // when the last of them lets go, so a bus that sees a headset plugged in
    // and out all day keeps a handful.
    std::vector<std::unique_ptr<BusDevice>> devices_;
    bool ending_ = false;  // the bus is going: its records go with it
    std::function<void()> releasePoint_;  // under lock_
    std::deque<Request> done_;
    // The clock events ahead, by due time: one runs, it leaves (a bus that
    // streams for hours keeps a handful).
    std::map<kernel::Ticks, kernel::Clock::EventId> scheduled_;
    KDPC dpc_{};
    ULONG nextHandleId_ = 0x100;
    ULONG nextPort_ = 1;

public:
    PDRIVER_OBJECT hubDriver = nullptr;
};

template <typename Match>
void BusCore::FailPendingLocked(BusDevice& device, Match match, USBD_STATUS usbd, NTSTATUS nt) {
    for (auto it = device.pending.begin(); it != device.pending.end();) {
        if (!match(*it)) {
            ++it;
            continue;
        }
        it->usbdStatus = usbd;
        it->ntStatus = nt;
        done_.push_back(*it);
        it = device.pending.erase(it);
    }
}

// The PDO's dispatch routines (usb_pdo_dispatch.cpp) and URB handling
// (usb_urb_dispatch.cpp).
NTSTATUS PdoDispatch(PDEVICE_OBJECT pdo, PIRP irp);
NTSTATUS SubmitUrb(BusCore& core, BusDevice& device, PIRP irp, PURB urb);
void FillBusInterface(BusCore& core, BusDevice& device, PUSB_BUS_INTERFACE_USBDI_V1 busInterface);
BusCore* CoreOf(PDEVICE_OBJECT pdo);
// Calls a held idle notification's callback at PASSIVE_LEVEL on a work-queue
// thread; false when none is held or its callback was called. Without the lock.
bool StartIdleCallback(BusCore& core, BusDevice& device);
BusDevice* DeviceOf(PDEVICE_OBJECT pdo);

}  // namespace usb::detail
