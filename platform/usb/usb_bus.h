#pragma once
// The machine's USB host controller and root hub, as a machine service.
//
// Plugging a device makes its physical device object and reports it to the
// PnP manager (hardware ids "USB\VID_xxxx&PID_xxxx&REV_xxxx" and
// "USB\VID_xxxx&PID_xxxx"). The PDO answers what a client driver sends down:
// IOCTL_INTERNAL_USB_SUBMIT_URB, GET_PORT_STATUS, RESET_PORT, CYCLE_PORT,
// SUBMIT_IDLE_NOTIFICATION, IRP_MN_QUERY_INTERFACE for the USBDI v1 bus
// interface, and IRP_MN_SET_POWER: it keeps its device's power state and
// suspends the device outside D0 (see PowerStateOf).
//
// Timing follows the machine clock: frame n runs from n ms to n + 1 ms
// (microframes of 125 us within it for a high-speed device). An isochronous
// URB's packets are serviced one frame at a time, as each frame begins (an
// OUT packet leaves the buffer then), and the URB completes at the end of
// its last frame. An ASAP URB continues its pipe's stream right after the
// last URB, even when those frames have begun: their packets fail with
// USBD_STATUS_ISO_NA_LATE_USBPORT (all of them: the URB fails at once with
// USBD_STATUS_ISOCH_REQUEST_FAILED); a new stream (or one idle for 1024
// frames, or after an abort or reset of the pipe) starts in the first frame
// that begins a whole frame after the URB arrives. An explicit start frame
// must lie 1 to 1024 frames ahead;
// interrupt and bulk IN transfers are polled at the endpoint's interval;
// control transfers reach the device at once. Every request that was
// accepted completes later, at DISPATCH_LEVEL on the machine's DPC thread,
// never inside the call that submitted it; only malformed requests and
// requests to a device that is gone fail at once.
#include <functional>
#include <memory>

#include "platform/io/io_types.h"
#include "platform/kernel/machine.h"
#include "platform/usb/usb_function.h"

namespace usb {

namespace detail {
class BusCore;
}

class UsbBus {
public:
    explicit UsbBus(kernel::Machine& machine);
    ~UsbBus();
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;

    // Plugs `function` into a free port and returns its PDO, known to the PnP
    // manager and not yet started. PASSIVE_LEVEL.
    PDEVICE_OBJECT Plug(std::shared_ptr<UsbFunction> function);
    // Into the port a device left (`port` as PortOf told it): the same
    // instance again, so the PnP manager gives it its driver key again.
    PDEVICE_OBJECT PlugInto(ULONG port, std::shared_ptr<UsbFunction> function);
    ULONG PortOf(PDEVICE_OBJECT pdo) const;
    // The device is pulled out, whatever it is doing: every pending request
    // completes with STATUS_DEVICE_NOT_CONNECTED / USBD_STATUS_DEVICE_GONE,
    // later requests fail the same way, the PnP manager surprise-removes the
    // stack and the PDO is deleted (a caller that keeps sending to it holds
    // its own reference). PASSIVE_LEVEL.
    void Unplug(PDEVICE_OBJECT pdo);
    bool IsPresent(PDEVICE_OBJECT pdo) const;

    // The current 1 ms frame number (what QueryBusTime and
    // URB_FUNCTION_GET_CURRENT_FRAME_NUMBER answer).
    ULONG CurrentFrame() const;
    // Requests accepted and not yet completed (held idle notifications included).
    size_t PendingRequests(PDEVICE_OBJECT pdo) const;
    // Clock events the bus holds for frames still ahead.
    size_t FrameEventsScheduled() const;
    // The devices the bus keeps a record of: those plugged, and those gone
    // that something (their PDO object, a request, a USBDI interface) may
    // still reach. A record goes when the last of those lets go.
    size_t DeviceRecords() const;
    // Runs right after a device's record is marked as one a prune may free
    // (its PDO object gone, or its last USBDI interface reference dropped),
    // on the thread that marked it: from the mark on, another thread's prune
    // may free the record. A test holds that thread there while another
    // prunes. Null removes it.
    void SetRecordReleasePoint(std::function<void()> point);

    // Selective suspend as the hub does it: calls the pending idle
    // notification's callback at PASSIVE_LEVEL on a work-queue thread; false
    // when no notification is pending or its callback was already called.
    bool InvokeIdleCallback(PDEVICE_OBJECT pdo);
    // Completes a pending idle notification with `status` (a remote wake);
    // false when none is pending.
    bool CompleteIdleNotification(PDEVICE_OBJECT pdo, NTSTATUS status);
    // The hub suspends as soon as it may: every idle notification it holds
    // gets its callback at once (on a work-queue thread), as InvokeIdleCallback.
    void SuspendWhenIdle(PDEVICE_OBJECT pdo, bool suspend);
    // A cancelled request of the device completes inside its cancel routine,
    // before IoCancelIrp returns, as some hubs do, instead of from the bus's
    // completion DPC.
    void CompleteCancelledAtOnce(PDEVICE_OBJECT pdo, bool atOnce);

    // Device power, as the PDO keeps it from the IRP_MN_SET_POWER requests it
    // completes: outside D0 the device is suspended (the function is told),
    // and URBs fail at once with STATUS_POWER_STATE_INVALID /
    // USBD_STATUS_NOT_ACCESSED, never reaching it; they are counted. D0
    // resumes the device and completes a held idle notification with
    // STATUS_SUCCESS, as the hub does once its device is back.
    DEVICE_POWER_STATE PowerStateOf(PDEVICE_OBJECT pdo) const;
    ULONG UrbsRefusedOutsideD0(PDEVICE_OBJECT pdo) const;

    // Hub-side faults: idle notifications refused with STATUS_NOT_SUPPORTED;
    // the next `times` port-status queries failing with `status`.
    void RefuseIdleNotifications(PDEVICE_OBJECT pdo, bool refuse);
    void FailPortStatus(PDEVICE_OBJECT pdo, NTSTATUS status, int times);
    // The next `times` QueryBusTime calls of the device's bus interface fail
    // with `status`, the frame answered 0.
    void FailBusTime(PDEVICE_OBJECT pdo, NTSTATUS status, int times);
    // Host-controller fault: the next `times` well-formed isochronous URBs
    // for the device are refused at once with `status` (a schedule with no
    // room for them), as malformed ones are.
    void RefuseIsochronousTransfers(PDEVICE_OBJECT pdo, USBD_STATUS status, int times);

private:
    std::shared_ptr<detail::BusCore> core_;
};

// How a failed USBD status reaches the IRP, as the USB stack maps it.
NTSTATUS NtStatusFromUsbdStatus(USBD_STATUS status);

}  // namespace usb
