#pragma once
// The bookkeeping of one wave stream's cyclic buffer: where the next fill
// reads or the next capture writes, the transfers the engine has in flight,
// the play or record position, and the conversion of another client's byte
// counts into this stream's while that client is served. It owns no memory
// and takes no lock: the stream holds its spin lock around every call, and
// every call runs at up to DISPATCH_LEVEL without allocating.
#include <cstdint>

#include "driver/adapter/engine_client_interface.h"

enum class StreamDirection { Render, Capture };

class CyclicTransfer {
public:
    static constexpr ULONG kQueueLength = 10;

    explicit CyclicTransfer(StreamDirection direction) : direction_(direction) {}

    // A new block (zeroed by the caller) of `bytes`; clears the position.
    void AttachBuffer(BYTE* buffer, ULONG bytes);
    void DetachBuffer();
    // Taken only below the allocated size.
    void SetBufferSize(ULONG bytes);
    ULONG AllocatedSize() const { return allocatedSize_; }
    // Where the stream wraps: the size the port set, else the allocated one.
    ULONG BufferSize() const { return bufferSize_ != 0 ? bufferSize_ : allocatedSize_; }
    BYTE* Buffer() const { return buffer_; }

    void SetStreamFormat(const WAVEFORMATEXTENSIBLE& format);
    const WAVEFORMATEXTENSIBLE& StreamFormat() const { return streamFormat_; }
    // The stream's own byte rate, and nothing carried (before RUN).
    void ResetStreamRate();
    // STOP and ACQUIRE: position, queue and transfer offset back to 0.
    void ResetPosition();
    // PAUSE: the position stays where it was last reported (time moves it
    // past the last completion), or at the engine's reads when they trail it.
    void FreezePosition();

    // One data-path record. `ownKey` is this stream's client key; `started`
    // tells whether its own client record carries the active flag.
    // Returns true when the port should be notified: a done record, or the
    // fill that follows it when the position was held for it (the port's
    // service may have run in between and seen the held position).
    bool OnRecord(const CyclicControlRecord& record, PVOID ownKey, bool started);

    // `now` and `lastCompletion` in 10-microsecond units. Render positions
    // move with time within the current transfer, never past what the
    // engine has read of the buffer.
    ULONG Position(ULONGLONG now, bool running);
    void MarkCompletion(ULONGLONG now) { lastCompletion_ = now; }

    // Test and diagnostic views.
    ULONG TransferOffset() const { return transferOffset_; }
    ULONGLONG TotalBytes() const { return totalBytes_; }
    ULONG CurrentTransferBytes() const { return currentTransfer_; }
    ULONG QueuedTransfers() const { return queueCount_; }
    const WAVEFORMATEXTENSIBLE& LastEngineFormat() const { return lastEngineFormat_; }

private:
    void OnDone(const CyclicControlRecord& record, PVOID ownKey);
    void OnFormatChange(const CyclicControlRecord& record, PVOID ownKey);
    bool OnFill(const CyclicControlRecord& record, PVOID ownKey);
    void OnCaptured(const CyclicControlRecord& record);
    bool ForeignRate(const CyclicControlRecord& record) const;
    bool SameFormat(const CyclicControlRecord& record) const;
    // What a conversion left below one stream byte, as a numerator over the
    // engine's byte rate.
    struct RateCarry {
        uint64_t remainder = 0;
    };
    ULONG ConvertEngineBytes(ULONG engineBytes, RateCarry& carry) const;
    void CopyOut(BYTE* destination, ULONG bytes);
    void CopyIn(const BYTE* source, ULONG bytes);
    void FillSilence(ULONG bytes);
    void Queue(ULONG bytes);
    void ClearQueue();

    StreamDirection direction_;
    BYTE* buffer_ = nullptr;
    ULONG allocatedSize_ = 0;
    ULONG bufferSize_ = 0;
    WAVEFORMATEXTENSIBLE streamFormat_{};
    WAVEFORMATEXTENSIBLE lastEngineFormat_{};

    ULONGLONG positionBase_ = 0;  // modulo the buffer size
    ULONG lastReported_ = 0;
    ULONG transferOffset_ = 0;
    ULONGLONG totalBytes_ = 0;
    ULONG currentTransfer_ = 0;
    ULONGLONG lastCompletion_ = 0;
    // Render: how far the engine's reads of this buffer run ahead of the
    // position base, in this stream's bytes; negative when they trail it
    // (between a done record and the fill that follows it, and by more when the transfers shrink as the device's
    // feedback slows them). The position never passes the reads: the port
    // refills what the position has passed, and a region not read yet would
    // be overwritten before it is sent (the port's service runs on another
    // processor, as late as it likes, while time moves).
    int64_t readAhead_ = 0;
    bool readsSeen_ = false;  // no fill since the start: the position is the base's
    void ResetReads();
    // The position base, held back to the reads when they trail it.
    ULONG ReadBase() const;
    // `position`, or the last reported one when that is ahead of it by less
    // than half the buffer: a reported position never moves back.
    ULONG NotBehindReported(ULONG position) const;
    // `position` rounded up to this stream's next frame boundary.
    ULONG WholeFrameAtOrAfter(ULONG position) const;
    // True when the read releases a position held behind a done record.
    bool CountRead(ULONG bytes);
    ULONG millisecondsPerRequest_ = 0;
    ULONG requestsInFlight_ = 0;

    ULONG queue_[kQueueLength] = {};
    ULONG queueHead_ = 0;
    ULONG queueCount_ = 0;

    // Byte-rate conversion from the served client's bytes to this stream's,
    // exact to the byte over any number of records: each conversion carries
    // its remainder. Fills and completions carry apart, as both see every
    // engine byte.
    ULONG streamRate_ = 0;
    ULONG engineRate_ = 0;
    RateCarry fillCarry_;
    RateCarry doneCarry_;
};
