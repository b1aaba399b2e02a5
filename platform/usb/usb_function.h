#pragma once
// What the emulated host controller needs of a device plugged into it: its
// descriptors and speed, and one call per bus transaction kind. The bus owns
// timing, pipes, handles and IRPs; the device only answers transactions.
// The bus calls a device from one thread at a time (under its own lock), at
// the virtual instant the transaction happens.
#include <span>

#include "platform/usb/usbdi.h"

namespace usb {

// The eight bytes of a SETUP stage.
struct SetupPacket {
    UCHAR bmRequestType = 0;
    UCHAR bRequest = 0;
    USHORT wValue = 0;
    USHORT wIndex = 0;
    USHORT wLength = 0;
};

// How a transaction ended on the wire.
enum class Handshake {
    Done,  // data moved (or a status was given); the transfer ends with `status`
    Nak,   // nothing yet: an interrupt or bulk IN transfer is polled again later
    Hold,  // never answered: the transfer stays pending until it is cancelled
};

struct TransferResult {
    Handshake handshake = Handshake::Done;
    USBD_STATUS status = USBD_STATUS_SUCCESS;  // USBD_STATUS_STALL_PID for a stall
    ULONG length = 0;                          // bytes moved (IN: written into the buffer)

    static TransferResult Moved(ULONG bytes) { return {Handshake::Done, USBD_STATUS_SUCCESS, bytes}; }
    static TransferResult Failed(USBD_STATUS status) { return {Handshake::Done, status, 0}; }
    static TransferResult Stall() { return Failed(USBD_STATUS_STALL_PID); }
    static TransferResult Nak() { return {Handshake::Nak, USBD_STATUS_SUCCESS, 0}; }
    static TransferResult Hold() { return {Handshake::Hold, USBD_STATUS_SUCCESS, 0}; }
};

// Where an isochronous packet sits on the bus: the 1 ms frame number and,
// at high speed, the microframe (0 to 7) within it.
struct BusInterval {
    ULONG frame = 0;
    UCHAR microframe = 0;
};

class UsbFunction {
public:
    virtual ~UsbFunction() = default;

    virtual std::span<const UCHAR> DeviceDescriptor() const = 0;         // 18 bytes
    virtual std::span<const UCHAR> ConfigurationDescriptor() const = 0;  // wTotalLength bytes
    virtual bool IsHighSpeed() const = 0;

    // A control transfer on the default pipe. IN: up to wLength bytes are
    // written into `data`; OUT: `data` holds what the host sends.
    virtual TransferResult Control(const SetupPacket& setup, std::span<UCHAR> data) = 0;
    // One isochronous packet. OUT: `data` is the packet; IN: the device
    // writes at most data.size() bytes.
    virtual TransferResult Isochronous(UCHAR endpointAddress, BusInterval when, std::span<UCHAR> data) = 0;
    // One bulk or interrupt transfer (the bus polls IN endpoints at their
    // interval while a transfer is pending and the device NAKs).
    virtual TransferResult BulkOrInterrupt(UCHAR endpointAddress, std::span<UCHAR> data) = 0;
    // The host cleared a halt or reset the port: streaming state restarts.
    virtual void EndpointReset(UCHAR endpointAddress) { (void)endpointAddress; }
    // The port was suspended (the device's PDO left D0; in D3 `powerOff`,
    // and the device may lose what it held) or resumed.
    virtual void Suspend(bool powerOff) { (void)powerOff; }
    virtual void Resume() {}
};

}  // namespace usb
