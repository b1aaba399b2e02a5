// The control-code table: every code with a size query, a short buffer, the
// exact buffer, a longer one and odd addresses; what reaches the caller's
// buffer is exactly what the driver wrote. Handles from 32-bit callers,
// unknown codes and the access a handle was opened with.
#include <cstring>
#include <vector>

#include "platform/io/mdl.h"
#include "tests/driver/adapter/asio/asio_fixture.h"

namespace asio_test {
namespace {

// Both buffers are filled with this value, and an output byte that still holds it after a request
// counts as not written.
constexpr BYTE kSentinel = 0xEE;

// With an output length of 0 a code answers in one of two ways: STATUS_BUFFER_OVERFLOW together
// with the size it needs, or STATUS_BUFFER_TOO_SMALL with 0. Codes without an output give the same
// result as with the exact buffers.
struct DispatchRow {
    const char* name;
    ULONG code;
    std::vector<BYTE> input;  // the exact input
    ULONG output;             // the exact output length
    NTSTATUS status;          // with the exact buffers
    ULONG information;        // with the exact buffers
    NTSTATUS sizeQuery;       // output length 0 (and the exact input)
    ULONG sizeInformation;
};

// The bytes are in the machine's own order, as a caller's ULONG would be: 44100 is 0xAC44 and
// becomes 44 AC 00 00.
std::vector<BYTE> U32(ULONG value) {
    std::vector<BYTE> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

// The input is the whole structure, not just the two fields that are set, so the test's input of
// one byte less is refused. The other fields go in as zero.
std::vector<BYTE> ChannelQuery(ULONG channel, ULONG isInput) {
    asio::ChannelInfo info{};
    info.channel = channel;
    info.isInput = isInput;
    std::vector<BYTE> bytes(sizeof(info));
    std::memcpy(bytes.data(), &info, sizeof(info));
    return bytes;
}

const NTSTATUS kTooSmall = STATUS_BUFFER_TOO_SMALL;

// A row that only names its code, for requests sent with other buffers.
DispatchRow CodeOnly(ULONG code) { return {"", code, {}, 0, STATUS_SUCCESS, 0, STATUS_SUCCESS, 0}; }

// The rows are sent in order to one client that has set no event and mapped nothing, which is why
// release, unmap and stop are expected to fail. The latency and rate rows write the default
// values, 4 and 48000, so that later rows and the second caller see unchanged settings. Codes
// whose sizes depend on the caller's bitness are left to the handle and map test.
std::vector<DispatchRow> Rows() {
    return {
        {"driver name", asio::kGetDriverName, {}, 23, STATUS_SUCCESS, 23, STATUS_BUFFER_OVERFLOW, 23},
        {"channels", asio::kGetChannels, {}, 16, STATUS_SUCCESS, 16, kTooSmall, 0},
        {"channel info", asio::kGetChannelInfo, ChannelQuery(1, 0), 52, STATUS_SUCCESS, 52, kTooSmall, 0},
        {"sample types", asio::kGetSampleTypes, {}, 12, STATUS_SUCCESS, 12, STATUS_BUFFER_OVERFLOW, 12},
        {"latency list", asio::kGetLatencyList, {}, 40, STATUS_SUCCESS, 40, STATUS_BUFFER_OVERFLOW, 40},
        {"buffer owned", asio::kIsBufferOwned, {}, 4, STATUS_SUCCESS, 4, STATUS_BUFFER_OVERFLOW, 4},
        {"set sample type", asio::kSetSampleType, U32(16), 0, STATUS_SUCCESS, 0, STATUS_SUCCESS, 0},
        {"set latency", asio::kSetLatency, U32(4), 0, STATUS_SUCCESS, 0, STATUS_SUCCESS, 0},
        {"latencies", asio::kGetLatencies, {}, 8, STATUS_SUCCESS, 8, kTooSmall, 0},
        {"sample rate", asio::kGetSampleRate, {}, 4, STATUS_SUCCESS, 4, kTooSmall, 0},
        {"can sample rate", asio::kCanSampleRate, U32(44100), 0, STATUS_SUCCESS, 0, STATUS_SUCCESS, 0},
        {"set sample rate", asio::kSetSampleRate, U32(48000), 0, STATUS_SUCCESS, 0, STATUS_SUCCESS, 0},
        {"buffer size", asio::kGetBufferSize, {}, 16, STATUS_SUCCESS, 16, kTooSmall, 0},
        {"release event, none set", asio::kReleaseEvent, {}, 0, STATUS_INVALID_PARAMETER, 0,
         STATUS_INVALID_PARAMETER, 0},
        {"unmap, not the owner", asio::kUnmapBuffers, {}, 0, STATUS_INVALID_PARAMETER, 0, STATUS_INVALID_PARAMETER,
         0},
        {"stop, not the owner", asio::kStop, {}, 0, STATUS_INVALID_PARAMETER, 0, STATUS_INVALID_PARAMETER, 0},
        {"can use mode", asio::kCanUseMode, U32(0), 0, STATUS_SUCCESS, 0, STATUS_SUCCESS, 0},
        {"set mode", asio::kSetMode, U32(0), 0, STATUS_SUCCESS, 0, STATUS_SUCCESS, 0},
        {"mode", asio::kGetMode, {}, 4, STATUS_SUCCESS, 4, kTooSmall, 0},
    };
}

class DispatchTest : public AsioTest {
protected:
    // One render and one capture engine make the map's output two addresses long, which the map
    // rows count on. The render engine is added first, and the tests reach it as Engine(0).
    DispatchTest() {
        AddRender({Pcm(2, 16, 48000), Pcm(2, 16, 44100)});
        AddCapture();
    }

    // One request with the input and output placed `offset` bytes into
    // buffers filled with the sentinel; the output region as the caller sees it.
    struct Result {
        NTSTATUS status;
        ULONG returned;
        std::vector<BYTE> output;
    };
    // Empty input and zero output go in as null pointers. The output buffer has 16 bytes more than
    // the driver is told about, and they are returned too, so a write past the end shows up. With
    // an offset of 3 and an output of 4, the buffer is 23 bytes and the result holds the last 20.
    Result Send(fakes::AsioClient& client, const DispatchRow& row, std::vector<BYTE> input, ULONG output,
                size_t offset = 0) {
        std::vector<BYTE> in(offset + input.size() + 1, kSentinel);
        std::copy(input.begin(), input.end(), in.begin() + static_cast<ptrdiff_t>(offset));
        std::vector<BYTE> out(offset + output + 16, kSentinel);
        Result result{};
        result.status = client.Control(row.code, input.empty() ? nullptr : in.data() + offset,
                                       static_cast<ULONG>(input.size()), output == 0 ? nullptr : out.data() + offset,
                                       output, &result.returned);
        result.output.assign(out.begin() + static_cast<ptrdiff_t>(offset), out.end());
        return result;
    }
};

// The request with the exact buffers comes first for each row, and its output is the reference
// that the longer and the odd-address requests are compared with.
TEST_F(DispatchTest, EveryCodeWithEveryBufferShape) {
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    for (io::ProcessBitness bitness : {io::ProcessBitness::Native64, io::ProcessBitness::Wow64}) {
        SCOPED_TRACE(bitness == io::ProcessBitness::Wow64 ? "32-bit caller" : "64-bit caller");
        auto client = OpenClient(bitness);
        for (const DispatchRow& row : Rows()) {
            SCOPED_TRACE(row.name);
            const Result exact = Send(*client, row, row.input, row.output);
            EXPECT_EQ(exact.status, row.status);
            EXPECT_EQ(exact.returned, row.information);
            // Nothing beyond what the driver reported reaches the caller.
            for (size_t i = exact.returned; i < exact.output.size(); ++i) ASSERT_EQ(exact.output[i], kSentinel) << i;

            // A set code given an output buffer may answer more (the latency
            // setting answers the new latencies): longer outputs are for codes
            // that answer something.
            const Result longer = Send(*client, row, row.input, row.output == 0 ? 0 : row.output + 9);
            EXPECT_EQ(longer.status, row.status);
            EXPECT_EQ(longer.returned, row.information);
            EXPECT_EQ(std::vector<BYTE>(longer.output.begin(), longer.output.begin() + row.information),
                      std::vector<BYTE>(exact.output.begin(), exact.output.begin() + row.information));
            for (size_t i = longer.returned; i < longer.output.size(); ++i) ASSERT_EQ(longer.output[i], kSentinel) << i;

            // An offset of 3 takes both buffers off their alignment. The whole region is compared,
            // trailing bytes included, so neither the answer nor its length may depend on the
            // address.
            const Result odd = Send(*client, row, row.input, row.output, 3);
            EXPECT_EQ(odd.status, row.status);
            EXPECT_EQ(odd.output, exact.output);

            // Rows without an output are skipped, since their exact request was already sent with
            // length 0.
            if (row.output != 0) {
                const Result query = Send(*client, row, row.input, 0);
                EXPECT_EQ(query.status, row.sizeQuery);
                EXPECT_EQ(query.returned, row.sizeQuery == STATUS_BUFFER_OVERFLOW ? row.sizeInformation : 0u);
                // One byte short is not a size query, even for the codes that answer one. The
                // driver name gives overflow and 23 for length 0, but too small and 0 for length
                // 22, and nothing may be copied in part.
                const Result shortOutput = Send(*client, row, row.input, row.output - 1);
                EXPECT_EQ(shortOutput.status, STATUS_BUFFER_TOO_SMALL);
                EXPECT_EQ(shortOutput.returned, 0u);
                for (BYTE byte : shortOutput.output) ASSERT_EQ(byte, kSentinel);
            }
            if (!row.input.empty()) {
                // The output buffer is still the exact one here, so the refusal can only come from
                // the input being one byte short.
                std::vector<BYTE> shortInput(row.input.begin(), row.input.end() - 1);
                const Result refused = Send(*client, row, shortInput, row.output);
                EXPECT_EQ(refused.status, STATUS_INVALID_PARAMETER);
                EXPECT_EQ(refused.returned, 0u);
            }
        }
    }
}

// The codes that carry a handle or map the rings, by the caller's bitness.
// A handle is 8 bytes from a 64-bit caller and 4 from a 32-bit one: a longer
// input is read as far as the handle, a shorter one refused. The map's
// output is one address per ASIO engine (8 or 4 bytes each): any other
// length maps nothing and answers nothing.
TEST_F(DispatchTest, HandleAndMapCodesWithEveryBufferShape) {
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    struct ShapeRow {
        const char* name;
        LONG inputDelta;   // bytes past (or short of) the exact input
        ULONG outputBytes;
        size_t offset;
        NTSTATUS status;
    };
    // The short row sends 7 bytes for a 64-bit caller and 3 for a 32-bit one. An output buffer
    // offered with a handle code is accepted, but must come back untouched.
    const ShapeRow handleRows[] = {
        {"exact", 0, 0, 0, STATUS_SUCCESS},
        {"longer input", 4, 0, 0, STATUS_SUCCESS},
        {"with an output", 0, 8, 0, STATUS_SUCCESS},
        {"odd address", 0, 0, 3, STATUS_SUCCESS},
        {"short input", -1, 0, 0, STATUS_INVALID_PARAMETER},
    };
    // The map's output: `halfAddresses` halves of the caller's address size
    // (two ASIO engines: 4 is exact), plus `extraBytes`.
    struct MapRow {
        const char* name;
        LONG inputDelta;
        ULONG halfAddresses;
        LONG extraBytes;
        size_t offset;
        NTSTATUS status;
    };
    // Counting in halves lets one row serve both callers. Four halves are 16 bytes for a 64-bit
    // caller and 8 for a 32-bit one, so "one address short" also stands for a 64-bit caller whose
    // buffer fits two 32-bit addresses.
    const MapRow mapRows[] = {
        {"exact", 0, 4, 0, 0, STATUS_SUCCESS},
        {"odd address", 0, 4, 0, 3, STATUS_SUCCESS},
        {"longer input", 8, 4, 0, 0, STATUS_SUCCESS},
        {"size query", 0, 0, 0, 0, STATUS_BUFFER_TOO_SMALL},
        {"a byte short", 0, 4, -1, 0, STATUS_BUFFER_TOO_SMALL},
        {"one address short", 0, 2, 0, 0, STATUS_BUFFER_TOO_SMALL},
        {"a byte long", 0, 4, 1, 0, STATUS_INVALID_PARAMETER},
        {"an address too many", 0, 6, 0, 0, STATUS_INVALID_PARAMETER},
        {"short input", -1, 4, 0, 0, STATUS_INVALID_PARAMETER},
    };
    for (io::ProcessBitness bitness : {io::ProcessBitness::Native64, io::ProcessBitness::Wow64}) {
        SCOPED_TRACE(bitness == io::ProcessBitness::Wow64 ? "32-bit caller" : "64-bit caller");
        auto client = OpenClient(bitness);
        const ULONG handleBytes = client->Is32Bit() ? 4 : 8;
        HANDLE event = nullptr;
        ASSERT_EQ(client->Process().CreateEvent(SynchronizationEvent, FALSE, &event), STATUS_SUCCESS);
        // The 8 spare zero bytes are what the longer inputs run into, so a delta must lie between
        // minus the handle size and 8. For a 32-bit caller the copy takes the low four bytes of
        // the handle, which come first in memory.
        std::vector<BYTE> handle(handleBytes + 8, 0);
        const ULONGLONG wide = reinterpret_cast<ULONG_PTR>(event);
        std::memcpy(handle.data(), &wide, handleBytes);
        const auto handleInput = [&](LONG delta) {
            return std::vector<BYTE>(handle.begin(), handle.begin() + static_cast<ptrdiff_t>(handleBytes + delta));
        };
        for (const ShapeRow& row : handleRows) {
            SCOPED_TRACE(row.name);
            const Result set = Send(*client, CodeOnly(asio::kSetEvent), handleInput(row.inputDelta),
                                    row.outputBytes, row.offset);
            EXPECT_EQ(set.status, row.status);
            EXPECT_EQ(set.returned, 0u);
            for (BYTE byte : set.output) ASSERT_EQ(byte, kSentinel);
            // The release doubles as a check that a refused set kept no event. It also clears the
            // client for the next row, because a client that already has an event cannot set
            // another.
            EXPECT_EQ(client->Control(asio::kReleaseEvent, nullptr, 0, nullptr, 0),
                      NT_SUCCESS(row.status) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);

            // A start from a client that does not own the buffers is refused whatever its input,
            // so they are mapped first to leave the handle's shape as the only cause.
            ASSERT_EQ(client->Map(256, {{0, 0}}), STATUS_SUCCESS);
            const Result start = Send(*client, CodeOnly(asio::kStart), handleInput(row.inputDelta),
                                      row.outputBytes, row.offset);
            EXPECT_EQ(start.status, row.status);
            EXPECT_EQ(start.returned, 0u);
            for (BYTE byte : start.output) ASSERT_EQ(byte, kSentinel);
            // The engine must have something to serve exactly when the start was accepted. The
            // stop below depends on that too: it is refused after a failed start, even though the
            // client owns the buffers.
            EXPECT_EQ(Engine(0).Served() != nullptr, NT_SUCCESS(row.status));
            EXPECT_EQ(client->Stop(), NT_SUCCESS(row.status) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
            ASSERT_EQ(client->Unmap(), STATUS_SUCCESS);
        }

        // The pair after the header is left at zero, and so are the 8 spare bytes, all of which
        // the longer input uses.
        std::vector<BYTE> request(sizeof(asio::MapRequest) + sizeof(asio::MapPair) + 8, 0);
        const asio::MapRequest map{0, 1, 256};
        std::memcpy(request.data(), &map, sizeof(map));  // the pair: output channel 0
        const ULONG mapBytes = sizeof(asio::MapRequest) + sizeof(asio::MapPair);
        for (const MapRow& row : mapRows) {
            SCOPED_TRACE(row.name);
            // A negative extraBytes wraps when cast, and the unsigned sum wraps back: for a 64-bit
            // caller, 4 * 8 / 2 is 16, and adding -1 gives 15.
            const ULONG output = row.halfAddresses * handleBytes / 2 + static_cast<ULONG>(row.extraBytes);
            const std::vector<BYTE> input(request.begin(),
                                          request.begin() + static_cast<ptrdiff_t>(mapBytes + row.inputDelta));
            const Result mapped = Send(*client, CodeOnly(asio::kMapBuffers), input, output, row.offset);
            EXPECT_EQ(mapped.status, row.status);
            EXPECT_EQ(mapped.returned, NT_SUCCESS(row.status) ? output : 0u);
            for (size_t i = mapped.returned; i < mapped.output.size(); ++i) ASSERT_EQ(mapped.output[i], kSentinel);
            // A successful map leaves two entries in the ledger, as many as the addresses it
            // answers. A refused one must leave none, which catches rings that were mapped before
            // the length was found wrong.
            EXPECT_EQ(machine_.Get<io::MappingLedger>().Count(), NT_SUCCESS(row.status) ? 2u : 0u);
            // Only a successful map has anything to undo, and undoing it lets the next row start
            // from a count of 0.
            if (NT_SUCCESS(row.status)) {
                EXPECT_EQ(client->Control(asio::kUnmapBuffers, nullptr, 0, nullptr, 0), STATUS_SUCCESS);
            }
        }
    }
}

TEST_F(DispatchTest, UnknownCodesAreNotSupported) {
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto client = OpenClient();
    // The last two codes use function number 0x800, just above the one marked as before the table,
    // but with another transfer method or device type. They fail only if the whole code is
    // compared and not just its function number.
    const ULONG unknown[] = {
        asio::RequestCode(0x812, asio::kWrite),                       // the unused function
        asio::RequestCode(0x817, asio::kRead),                        // past the table
        asio::RequestCode(0x7FF, asio::kRead),                        // before it
        CTL_CODE(FILE_DEVICE_SOUND, 0x800, METHOD_NEITHER, FILE_READ_ACCESS),
        CTL_CODE(0x22, 0x800, METHOD_BUFFERED, FILE_READ_ACCESS),
    };
    for (ULONG code : unknown) {
        SCOPED_TRACE(code);
        ULONG value = 0;
        // Starting at 99 makes the check for 0 mean something: a count that was never written
        // would still be 99.
        ULONG returned = 99;
        EXPECT_EQ(client->Control(code, &value, sizeof(value), &value, sizeof(value), &returned),
                  STATUS_NOT_SUPPORTED);
        EXPECT_EQ(returned, 0u);
    }
}

TEST_F(DispatchTest, AReadOnlyHandleCannotSendWriteCodes) {
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    // The client is built by hand because OpenClient offers no choice of access.
    fakes::AsioClient client(machine_);
    ASSERT_EQ(client.Open(GENERIC_READ), STATUS_SUCCESS);
    ULONG rate = 0;
    EXPECT_EQ(client.Get(asio::kGetSampleRate, &rate), STATUS_SUCCESS);
    EXPECT_EQ(client.Set(asio::kSetSampleRate, 44100), STATUS_ACCESS_DENIED);
    asio::ChannelInfo info{};
    // Asking for channel information changes nothing, but its code still requires write access, so
    // a read-only handle cannot use it.
    EXPECT_EQ(client.Control(asio::kGetChannelInfo, &info, sizeof(info), &info, sizeof(info)), STATUS_ACCESS_DENIED);
    // Reading the rate again shows that the denied set had no effect: it is still 48000 and not
    // 44100.
    EXPECT_EQ(client.Get(asio::kGetSampleRate, &rate), STATUS_SUCCESS);
    EXPECT_EQ(rate, 48000u);
}

// Handles are 8 bytes from a 64-bit caller and 4 from a 32-bit one.
TEST_F(DispatchTest, EventHandlesByTheCallersBitness) {
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    struct HandleRow {
        const char* name;
        io::ProcessBitness bitness;
        ULONG bytes;
        NTSTATUS status;
    };
    // The same four bytes are too short from a 64-bit caller and a complete handle from a 32-bit
    // one, so the driver has to go by the caller and not by the length.
    const HandleRow rows[] = {
        {"64-bit, 8 bytes", io::ProcessBitness::Native64, 8, STATUS_SUCCESS},
        {"64-bit, 4 bytes", io::ProcessBitness::Native64, 4, STATUS_INVALID_PARAMETER},
        {"32-bit, 4 bytes", io::ProcessBitness::Wow64, 4, STATUS_SUCCESS},
        {"32-bit, 3 bytes", io::ProcessBitness::Wow64, 3, STATUS_INVALID_PARAMETER},
    };
    for (const HandleRow& row : rows) {
        SCOPED_TRACE(row.name);
        auto client = OpenClient(row.bitness);
        HANDLE event = nullptr;
        ASSERT_EQ(client->Process().CreateEvent(NotificationEvent, FALSE, &event), STATUS_SUCCESS);
        ULONGLONG wide = reinterpret_cast<ULONG_PTR>(event);
        EXPECT_EQ(client->Control(asio::kSetEvent, &wide, row.bytes, nullptr, 0), row.status);
        // The release succeeds only if the set really kept the event, so it confirms the status
        // from the driver's side.
        EXPECT_EQ(client->Control(asio::kReleaseEvent, nullptr, 0, nullptr, 0),
                  NT_SUCCESS(row.status) ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER);
    }
}

}  // namespace
}  // namespace asio_test
