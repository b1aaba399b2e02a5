#pragma once
// A small client driver for tests: it talks to a device's PDO the way a
// function driver does (IRPs with URBs and the hub's internal controls, sent
// from the test thread at PASSIVE_LEVEL and waited for in the kernel, so
// virtual time moves while they are pending), and streams isochronous URBs
// resubmitted from their completion routines at DISPATCH_LEVEL.
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/io/io_types.h"
#include "platform/usb/urb.h"
#include "platform/usb/usb_bus_interface.h"

namespace usbtest {

constexpr ULONG kTestTag = 0x62735554;  // 'TUsb'

class UsbTestClient {
public:
    explicit UsbTestClient(PDEVICE_OBJECT pdo);  // holds a reference on the PDO
    ~UsbTestClient();

    PDEVICE_OBJECT Pdo() const { return pdo_; }
    // Sends and waits; the IRP's status.
    NTSTATUS Submit(PURB urb);
    NTSTATUS InternalControl(ULONG code, PVOID argument1);
    NTSTATUS QueryBusInterface(USB_BUS_INTERFACE_USBDI_V1* busInterface, USHORT version = 1);

    // Every interface at its setting 0; keeps the configuration handle.
    NTSTATUS SelectConfiguration();
    NTSTATUS SelectInterface(UCHAR number, UCHAR alternate, std::vector<USBD_PIPE_INFORMATION>* pipes = nullptr);
    NTSTATUS GetDescriptor(UCHAR type, UCHAR index, USHORT language, ULONG length, std::vector<UCHAR>* out);
    // A class or vendor request (URB_FUNCTION_CLASS_* / VENDOR_*).
    NTSTATUS Request(USHORT function, bool in, UCHAR request, USHORT value, USHORT index, std::vector<UCHAR>* data);
    // URB_FUNCTION_ABORT_PIPE: ends what the pipe holds; an isochronous
    // stream on it starts afresh.
    NTSTATUS AbortPipe(USBD_PIPE_HANDLE pipe);
    // The data pipe of an endpoint in the last selected setting of its interface.
    USBD_PIPE_HANDLE Pipe(UCHAR endpointAddress) const;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle() const { return configuration_; }
    USBD_STATUS LastUrbStatus() const { return lastUrbStatus_; }

private:
    PDEVICE_OBJECT pdo_;
    USBD_CONFIGURATION_HANDLE configuration_ = nullptr;
    std::vector<USBD_PIPE_INFORMATION> pipes_;
    USBD_STATUS lastUrbStatus_ = 0;
};

// Fills an isochronous URB's fixed fields for `packets` packets (offsets
// and lengths are the caller's).
void BuildIsoUrb(PURB urb, USBD_PIPE_HANDLE pipe, ULONG flags, PVOID buffer, ULONG packets, ULONG startFrame);

// A pool URB of `bytes`, zeroed, freed with FreeUrb.
PURB AllocateUrb(size_t bytes);
void FreeUrb(PURB urb);

// `urbsInFlight` isochronous URBs of `packetsPerUrb` packets, each resubmitted
// from its completion routine until `totalUrbs` were sent, or until one fails.
class IsoStream {
public:
    struct Options {
        USBD_PIPE_HANDLE pipe = nullptr;
        bool in = false;
        ULONG packetsPerUrb = 8;
        ULONG urbsInFlight = 8;
        ULONG totalUrbs = 0;
        ULONG packetBytes = 0;     // room per packet
        ULONG packetsPerFrame = 1; // high speed: 8 >> (bInterval - 1)
        bool asap = true;
        ULONG firstStartFrame = 0; // explicit start frames: the first URB's
        // OUT: fills one packet (its index in the stream) and returns its length.
        std::function<ULONG(ULONG packetIndex, UCHAR* packet, ULONG room)> fill;
        // IN: sees each good packet as its URB completes (DISPATCH_LEVEL).
        std::function<void(const UCHAR* packet, ULONG length)> receive;
    };
    struct Completed {
        NTSTATUS status;
        USBD_STATUS urbStatus;
        ULONG startFrame;
        std::vector<USBD_ISO_PACKET_DESCRIPTOR> packets;
    };

    IsoStream(PDEVICE_OBJECT pdo, Options options);
    ~IsoStream();
    void Start();
    // Waits (moving virtual time) until no URB is outstanding.
    void WaitIdle();
    ULONG Outstanding();
    std::vector<Completed> Results();
    std::vector<UCHAR> Captured();  // IN: every packet's data in order

private:
    struct Slot {
        IsoStream* stream;
        PIRP irp;
        PURB urb;
        UCHAR* buffer;
    };
    static NTSTATUS OnComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);
    void Send(Slot& slot, ULONG urbIndex);  // builds and sends the stream's urbIndex-th URB

    PDEVICE_OBJECT pdo_;
    Options options_;
    std::vector<Slot> slots_;
    std::mutex lock_;
    ULONG sent_ = 0;
    ULONG outstanding_ = 0;
    ULONG nextStartFrame_ = 0;
    bool failed_ = false;
    std::vector<Completed> results_;
    std::vector<UCHAR> captured_;
    KEVENT idle_{};
};

// Paces an asynchronous OUT stream by its feedback endpoint: each packet
// carries the whole frames of the rate last reported (16.16 samples per
// interval at high speed, 10.14 at full speed), the fraction carried on to
// the next packet; before the first report, the nominal rate. Report runs
// in the feedback stream's completion, NextFrames in the data stream's.
class FeedbackPacer {
public:
    FeedbackPacer(ULONG rate, ULONG intervalsPerSecond)
        : perInterval_(static_cast<ULONG>((static_cast<ULONGLONG>(rate) << 16) / intervalsPerSecond)) {}
    void Report(const UCHAR* packet, ULONG length);
    ULONG NextFrames();

private:
    std::atomic<ULONG> perInterval_;  // 16.16 frames
    ULONG fraction_ = 0;              // 1/65536 frames carried over
};

}  // namespace usbtest
