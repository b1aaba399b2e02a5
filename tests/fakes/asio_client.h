#pragma once
// Our own ASIO host: a user process of either bitness that speaks the ASIO
// private interface's control codes and its ring layout, as a user-mode ASIO
// driver does. It maps the rings, pre-fills the output rings, and on each
// buffer switch keeps every output ring full ahead of the driver's position
// (which is always beyond position + lead) and reads every input ring up to
// the driver's position. It records each switch's virtual time and the
// notify ring's counter.
//
// Output ring r carries the stream OutputByte(r, k): stream byte k lies at
// ring offset k mod ring size, so the bytes an engine took are the stream
// from the position the driver armed, onward.
//
// Used on the thread that entered the machine; its waits move virtual time.
#include <memory>
#include <vector>

#include "driver/adapter/asio_layout.h"
#include "platform/io/user_io.h"

namespace fakes {

class AsioClient {
public:
    explicit AsioClient(kernel::Machine& machine, io::ProcessBitness bitness = io::ProcessBitness::Native64);
    ~AsioClient();
    AsioClient(const AsioClient&) = delete;
    AsioClient& operator=(const AsioClient&) = delete;

    io::UserProcess& Process() { return *process_; }
    bool Is32Bit() const { return process_->Is32Bit(); }
    // The process ends with whatever it still has open or pending.
    void EndProcess();

    // Opens the first enabled ASIO interface link.
    NTSTATUS Open(ACCESS_MASK access = GENERIC_READ | GENERIC_WRITE);
    NTSTATUS Close();

    // One request; `returned` receives what the caller's buffer received.
    NTSTATUS Control(ULONG code, const void* input, ULONG inputLength, void* output, ULONG outputLength,
                     ULONG* returned = nullptr);
    NTSTATUS Get(ULONG code, ULONG* value);
    NTSTATUS Set(ULONG code, ULONG value);
    // An event handle as this process sends it (4 bytes from a 32-bit one).
    NTSTATUS SendHandle(ULONG code, HANDLE handle);

    // The reset event: registered with AsioSetEvent; TakeReset tells whether
    // it was signalled since the last call.
    NTSTATUS SetResetEvent();
    bool TakeReset();

    struct Channel {
        ULONG isInput;
        ULONG channel;
    };
    // Maps the rings for a buffer of `frames` with `channels` in use, and
    // takes each ring at the address the driver returned (4 bytes for a
    // 32-bit process, whose views lie below 4 GB).
    NTSTATUS Map(ULONG frames, const std::vector<Channel>& channels);
    NTSTATUS Unmap();
    // Pre-fills the output rings, then AsioStart with a new buffer event.
    NTSTATUS Start();
    NTSTATUS Stop();
    // The stop request sent and left to complete (the device may hold it).
    NTSTATUS StopAsync(io::UserProcess::AsyncRequest& request);
    HANDLE File() const { return file_; }
    // Serves buffer switches for `milliseconds` of virtual time.
    void RunFor(ULONG milliseconds);
    // Serves one switch now, as if the event had been signalled.
    void ServeSwitch();

    size_t RingCount() const { return rings_.size(); }
    asio::RingHeader* Header(size_t ring) const { return rings_[ring].header; }
    BYTE* RingData(size_t ring) const;
    // The ring position the driver armed at Start.
    ULONG StartPosition(size_t ring) const { return rings_[ring].startPosition; }

    static BYTE OutputByte(size_t ring, ULONGLONG offset) {
        return static_cast<BYTE>((offset * 7 + ring * 31 + offset / 251) & 0xFF);
    }
    // OutputByte repeats with this period in `offset`, so a host copies the
    // stream from one period of it instead of computing each byte.
    static constexpr ULONG kOutputPeriod = 256 * 251;
    // The output stream of ring `ring` from the armed position, `bytes` long.
    std::vector<BYTE> ExpectedOutput(size_t ring, size_t bytes) const;

    struct Switch {
        ULONGLONG time100ns;
        ULONG counter;
    };
    std::vector<Switch> switches;
    std::vector<std::vector<BYTE>> captured;  // per ring, what the input rings delivered

private:
    struct RingView {
        asio::RingHeader* header = nullptr;
        ULONG bytes = 0;
        ULONG lastPosition = 0;
        ULONG startPosition = 0;
        ULONGLONG driverOffset = 0;  // the stream offset the driver reads next (outputs)
        ULONGLONG written = 0;       // the stream offset the client writes next (outputs)
        const BYTE* pattern = nullptr;  // one period of the ring's output stream (outputs in use)
    };
    static const BYTE* OutputPeriod(size_t index);
    // Writes the stream of output ring `index` from `written` up to `end`.
    void WriteStream(RingView& ring, size_t index, ULONGLONG end);
    PVOID ResolveAddress(ULONGLONG address) const;
    void Prefill(RingView& ring, size_t index);
    void TopUp(RingView& ring, size_t index);

    kernel::Machine& machine_;
    std::unique_ptr<io::UserProcess> process_;
    HANDLE file_ = nullptr;
    HANDLE resetEvent_ = nullptr;
    HANDLE bufferEvent_ = nullptr;
    std::vector<RingView> rings_;
};

}  // namespace fakes
