#include "driver/adapter/cyclic_transfer.h"

#include <algorithm>
#include <cstring>

void CyclicTransfer::AttachBuffer(BYTE* buffer, ULONG bytes) {
    buffer_ = buffer;
    allocatedSize_ = bytes;
    bufferSize_ = bytes;
    positionBase_ = 0;
    lastReported_ = 0;
    totalBytes_ = 0;
    currentTransfer_ = 0;
    ResetReads();
}

void CyclicTransfer::ResetReads() {
    readAhead_ = 0;
    readsSeen_ = false;
}

bool CyclicTransfer::CountRead(ULONG bytes) {
    const bool held = readAhead_ < 0;
    readsSeen_ = true;
    readAhead_ += bytes;
    return held;
}

void CyclicTransfer::DetachBuffer() {
    buffer_ = nullptr;
    allocatedSize_ = 0;
    bufferSize_ = 0;
}

void CyclicTransfer::SetBufferSize(ULONG bytes) {
    if (bytes >= allocatedSize_) return;
    bufferSize_ = bytes;
    // Keep every offset inside the part of the block the port now uses.
    if (bytes != 0) {
        positionBase_ %= bytes;
        transferOffset_ %= bytes;
    }
}

void CyclicTransfer::SetStreamFormat(const WAVEFORMATEXTENSIBLE& format) {
    streamFormat_ = format;
    lastEngineFormat_ = format;
}

void CyclicTransfer::ResetStreamRate() {
    streamRate_ = streamFormat_.Format.nAvgBytesPerSec;
    fillCarry_ = {};
    doneCarry_ = {};
}

void CyclicTransfer::ResetPosition() {
    positionBase_ = 0;
    totalBytes_ = 0;
    lastReported_ = 0;
    transferOffset_ = 0;
    ResetReads();
    ClearQueue();
}

void CyclicTransfer::ClearQueue() {
    queueHead_ = 0;
    queueCount_ = 0;
    currentTransfer_ = 0;
}

bool CyclicTransfer::OnRecord(const CyclicControlRecord& record, PVOID ownKey, bool started) {
    if (record.client == nullptr) return false;
    const auto type = static_cast<CyclicRecordType>(record.type);
    if (type == CyclicRecordType::FormatChange) {
        OnFormatChange(record, ownKey);
        return false;
    }
    // Done, fill and captured records count only while this client runs.
    if (!started || buffer_ == nullptr) return false;
    switch (type) {
    case CyclicRecordType::Done: OnDone(record, ownKey); return true;
    case CyclicRecordType::Fill: return direction_ == StreamDirection::Render && OnFill(record, ownKey);
    case CyclicRecordType::Captured: if (direction_ == StreamDirection::Capture) OnCaptured(record); return false;
    default: return false;
    }
}

bool CyclicTransfer::ForeignRate(const CyclicControlRecord& record) const {
    return record.client->format.Format.nAvgBytesPerSec != streamFormat_.Format.nAvgBytesPerSec;
}

bool CyclicTransfer::SameFormat(const CyclicControlRecord& record) const {
    return std::memcmp(&record.client->format, &streamFormat_, sizeof(WAVEFORMATEXTENSIBLE)) == 0;
}

ULONG CyclicTransfer::ConvertEngineBytes(ULONG engineBytes, RateCarry& carry) const {
    if (engineRate_ == 0) return 0;  // no rate known yet: nothing moves
    const uint64_t numerator = uint64_t{engineBytes} * streamRate_ + carry.remainder;
    carry.remainder = numerator % engineRate_;
    return static_cast<ULONG>(numerator / engineRate_);
}

void CyclicTransfer::OnDone(const CyclicControlRecord& record, PVOID ownKey) {
    const ULONG bytes = ForeignRate(record) ? ConvertEngineBytes(record.doneBytes, doneCarry_) : record.doneBytes;
    positionBase_ = (positionBase_ + bytes) % BufferSize();
    if (direction_ == StreamDirection::Render) {
        totalBytes_ += bytes;
        // Kept exact, never clamped: a transfer paced by the device's
        // feedback may carry fewer frames than the one done before it, and
        // the reads then trail the completions by more than a transfer until
        // a longer one makes it up. Forgetting that shortfall would let the
        // position pass bytes the engine has still to read.
        // While another client is served this stream's audio is skipped
        // along with the position: nothing behind it is left to read, and a
        // shortfall kept there would pull the position back at the hand-back.
        readAhead_ -= bytes;
        if (record.client->key != ownKey) readAhead_ = std::max<int64_t>(readAhead_, 0);
        if (queueCount_ != 0) {
            queueHead_ = (queueHead_ + 1) % kQueueLength;
            --queueCount_;
        }
        currentTransfer_ = queueCount_ != 0 ? queue_[queueHead_] : 0;
    } else {
        totalBytes_ += currentTransfer_;
        currentTransfer_ = bytes;
    }
}

void CyclicTransfer::OnFormatChange(const CyclicControlRecord& record, PVOID ownKey) {
    bool restart = (record.formatChange.millisecondsPerRequest & kCyclicFormatChanged) != 0;
    if (std::memcmp(&record.client->format, &lastEngineFormat_, sizeof(WAVEFORMATEXTENSIBLE)) != 0) {
        restart = true;
        lastEngineFormat_ = record.client->format;
    }
    const ULONG milliseconds = record.formatChange.millisecondsPerRequest & ~kCyclicFormatChanged;
    const ULONG inFlight = record.formatChange.requestsInFlight;
    if (restart) {
        // The engine's pipeline starts anew; the position stays where the
        // last completion left it (0 on the first start). The port measures
        // what it may refill by how far the position moved, so a position
        // back at 0 on every RUN after a PAUSE would skip up to a buffer of
        // the client's audio.
        // It resumes at the engine's reads when its own pacing left them
        // trailing, never behind a position already reported; a stretch
        // served to another client reads nothing of this stream.
        const ULONG size = BufferSize();
        if (size == 0) {
            positionBase_ = 0;
        } else {
            const bool own = record.client->key == ownKey;
            positionBase_ = WholeFrameAtOrAfter(
                NotBehindReported(own ? ReadBase() : static_cast<ULONG>(positionBase_ % size)));
        }
        lastReported_ = static_cast<ULONG>(positionBase_);
        totalBytes_ = 0;
        ClearQueue();
        // The first fill reads the byte at the position, in both directions:
        // the port has written the client's audio from there on (from 0 on
        // the first start), and the device gets nothing before it. Reads
        // that started behind the position would send the tail of the
        // port's lap ahead (the audio of 35 to 50 ms on) before the first
        // frame.
        transferOffset_ = static_cast<ULONG>(positionBase_);
        ResetReads();
    }
    ResetStreamRate();
    if (ForeignRate(record)) engineRate_ = record.client->format.Format.nAvgBytesPerSec;
    millisecondsPerRequest_ = milliseconds;
    requestsInFlight_ = inFlight;
}

void CyclicTransfer::Queue(ULONG bytes) {
    if (queueCount_ == 0) currentTransfer_ = bytes;
    if (queueCount_ == kQueueLength) {  // full: the oldest is forgotten
        queueHead_ = (queueHead_ + 1) % kQueueLength;
        --queueCount_;
        currentTransfer_ = queue_[queueHead_];
    }
    queue_[(queueHead_ + queueCount_) % kQueueLength] = bytes;
    ++queueCount_;
}

bool CyclicTransfer::OnFill(const CyclicControlRecord& record, PVOID ownKey) {
    const ULONG bytes = record.bytes;
    if (ForeignRate(record)) {
        const ULONG converted = ConvertEngineBytes(bytes, fillCarry_);
        const bool released = CountRead(converted);
        Queue(converted);
        return released;
    }
    if (bytes >= BufferSize()) return false;
    const bool released = CountRead(bytes);
    if (record.client->key == ownKey && record.buffer != nullptr) CopyOut(static_cast<BYTE*>(record.buffer), bytes);
    transferOffset_ = static_cast<ULONG>((uint64_t{transferOffset_} + bytes) % BufferSize());
    Queue(bytes);
    return released;
}

void CyclicTransfer::OnCaptured(const CyclicControlRecord& record) {
    if (ForeignRate(record)) {
        FillSilence(ConvertEngineBytes(record.bytes, fillCarry_) % BufferSize());
        return;
    }
    if (record.bytes >= BufferSize()) return;
    // Data in another client's layout would land as noise; keep the pace.
    if (SameFormat(record) && record.buffer != nullptr) {
        CopyIn(static_cast<const BYTE*>(record.buffer), record.bytes);
    } else {
        FillSilence(record.bytes);
    }
}

// At most two block copies: up to the end of the buffer, then from its start.
void CyclicTransfer::CopyOut(BYTE* destination, ULONG bytes) {
    const ULONG size = BufferSize();
    const ULONG first = std::min(bytes, size - transferOffset_);
    std::memcpy(destination, buffer_ + transferOffset_, first);
    std::memcpy(destination + first, buffer_, bytes - first);
}

void CyclicTransfer::CopyIn(const BYTE* source, ULONG bytes) {
    const ULONG size = BufferSize();
    const ULONG first = std::min(bytes, size - transferOffset_);
    std::memcpy(buffer_ + transferOffset_, source, first);
    std::memcpy(buffer_, source + first, bytes - first);
    transferOffset_ = static_cast<ULONG>((uint64_t{transferOffset_} + bytes) % size);
}

void CyclicTransfer::FillSilence(ULONG bytes) {
    const ULONG size = BufferSize();
    const int silence = streamFormat_.Format.wBitsPerSample == 8 ? 0x80 : 0;
    const ULONG first = std::min(bytes, size - transferOffset_);
    std::memset(buffer_ + transferOffset_, silence, first);
    std::memset(buffer_, silence, bytes - first);
    transferOffset_ = static_cast<ULONG>((uint64_t{transferOffset_} + bytes) % size);
}

ULONG CyclicTransfer::ReadBase() const {
    const ULONG size = BufferSize();
    if (size == 0) return 0;
    const int64_t behind = direction_ == StreamDirection::Render ? std::min<int64_t>(readAhead_, 0) : 0;
    const int64_t base = (static_cast<int64_t>(positionBase_ % size) + behind) % size;
    return static_cast<ULONG>(base < 0 ? base + size : base);
}

ULONG CyclicTransfer::NotBehindReported(ULONG position) const {
    const ULONG size = BufferSize();
    if (lastReported_ >= size) return position;
    const ULONG ahead = (lastReported_ + size - position) % size;
    return ahead < size / 2 ? lastReported_ : position;
}

// Time moves a reported position byte by byte, and another client's byte
// rate need not give this stream whole frames: a pipeline started there
// would play every sample shifted into its neighbour's place.
ULONG CyclicTransfer::WholeFrameAtOrAfter(ULONG position) const {
    const ULONG block = streamFormat_.Format.nBlockAlign != 0 ? streamFormat_.Format.nBlockAlign : 1;
    const uint64_t whole = (uint64_t{position} + block - 1) / block * block;
    return static_cast<ULONG>(whole % BufferSize());
}

// A position reported past the completions stays: the port has refilled up
// to it, and a position moved back would read that as a lap gone by.
void CyclicTransfer::FreezePosition() { lastReported_ = NotBehindReported(ReadBase()); }

ULONG CyclicTransfer::Position(ULONGLONG now, bool running) {
    const ULONG size = BufferSize();
    if (!running || size == 0) return lastReported_;
    const WAVEFORMATEX& format = streamFormat_.Format;
    const ULONGLONG since = now > lastCompletion_ ? now - lastCompletion_ : 0;
    int64_t elapsed = static_cast<int64_t>(std::min<ULONGLONG>(since * format.nAvgBytesPerSec / 100000,
                                                               currentTransfer_));
    // A late refill leaves the clock running past the reads: hold there.
    if (direction_ == StreamDirection::Render && readsSeen_) elapsed = std::min(elapsed, readAhead_);
    if (direction_ == StreamDirection::Capture) {
        const int64_t block = format.nBlockAlign != 0 ? format.nBlockAlign : 1;
        const int64_t behind = int64_t{currentTransfer_} - elapsed;
        elapsed = -(behind - behind % block);
    }
    const int64_t position = (static_cast<int64_t>(positionBase_) + elapsed) % size;
    lastReported_ = static_cast<ULONG>(position < 0 ? position + size : position);
    return lastReported_;
}
