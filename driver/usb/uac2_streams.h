#pragma once
// The USB Audio Class 2.0 stream engines. Their rate is set on the clock
// source the stream runs on, before the alternate setting, never on the
// endpoint; an alternate setting is valid when the interface says so.
// - Render: isochronous OUT paced by the rate the device reports on its
//   explicit-feedback endpoint. Each data request goes with one feedback
//   request from a second pool of ten, with its own lock; both count as
//   outstanding. Packets carry F - 1, F or F + 1 frames, F from the nominal
//   rate. After a transfer error the pipes are reset and the pipeline
//   refilled; a reset that fails falls back to the engine's recovery.
// - Capture: isochronous IN; each request delivers exactly the bytes it
//   wrote, packets cut to their slots and to whole blocks.
#include "driver/usb/uac1_streams.h"

class CUac2RenderStream : public CUac1RenderStream {
public:
    CUac2RenderStream(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId, ULONG clockNodeId);
    ~CUac2RenderStream() override { TearDown(); }

    NTSTATUS SelectAltSetting(ULONG alternateSetting, EngineClient* client) override;
    NTSTATUS FreeIrps() override;
    NTSTATUS AbortPipe() override;
    NTSTATUS Recover() override;
    NTSTATUS Submit() override;
    NTSTATUS Complete(IsoRequest* request) override;
    NTSTATUS OpenStream(EngineClient* client, PULONG currentFrame) override;
    BOOLEAN IsAltSettingValid(ULONG alternateSetting) override;

    ULONG ClockNodeId() const { return clockNodeId_; }
    // The rate the device last reported (Hz); the nominal rate until then.
    ULONG FeedbackRate();
    bool HasFeedbackPipe() const { return feedbackPipe_ != nullptr; }

private:
    NTSTATUS CreateFeedbackRequests();
    // Under the submit lock. No free feedback request: nothing sent, success.
    NTSTATUS SubmitFeedback();
    void CompleteFeedback(IsoRequest* request);
    static NTSTATUS CompleteFeedbackIrp(PDEVICE_OBJECT deviceObject, PIRP irp, PVOID context);
    IsoRequest* PopFeedback();
    void PushFeedback(IsoRequest* request);

    ULONG clockNodeId_;
    volatile LONG feedbackRate_ = 0;
    ULONG feedbackValueBytes_ = 4;
    USBD_PIPE_HANDLE feedbackPipe_ = nullptr;  // the setting's last IN pipe
    KSPIN_LOCK feedbackLock_ = 0;
    IsoRequest* feedback_[kPoolSlots] = {};  // under feedbackLock_
    bool feedbackBusy_[kPoolSlots] = {};
};

class CUac2CaptureStream : public CUac1CaptureStream {
public:
    CUac2CaptureStream(PUNKNOWN outerUnknown, UCHAR interfaceNumber, ULONG terminalNodeId, ULONG clockNodeId);
    ~CUac2CaptureStream() override { TearDown(); }

    NTSTATUS SelectAltSetting(ULONG alternateSetting, EngineClient* client) override;
    NTSTATUS OpenStream(EngineClient* client, PULONG currentFrame) override;
    BOOLEAN IsAltSettingValid(ULONG alternateSetting) override;
    // The request's packets into the ring from where it started writing,
    // then exactly those bytes to the clients (two pieces across the end).
    void DeliverCapture(IsoRequest* request) override;

    ULONG ClockNodeId() const { return clockNodeId_; }

private:
    ULONG clockNodeId_;
};

// What both version 2.0 streams ask of the device.
namespace uac2_stream {

// The clock node's SetCurrentRate (the HAL's last node with that id).
NTSTATUS SetClockRate(IAdapterCommon* hal, ULONG clockNodeId, ULONG rate);
// The interface's valid-alternate-settings control; setting 0 is always
// valid. The bitmap is read only as far as the device answered.
BOOLEAN AltSettingValid(IUsbDeviceIo* usb, UCHAR interfaceNumber, ULONG alternateSetting);

}  // namespace uac2_stream
