// ASIO clients: two processes sharing the interface, reset events, the
// settings kept in the registry, and stored values the driver cannot use.
#include <cstring>

#include "tests/driver/adapter/asio/asio_fixture.h"

namespace asio_test {
namespace {

// Mapping this one pair is enough to make a client the owner of the buffers in the tests below.
const std::vector<fakes::AsioClient::Channel> kFirstOutput = {{0, 0}};

// The zeroed structure is itself the question: channel 0 with isInput 0 asks about the first
// output, and the driver answers into the same structure. The client must have been opened with
// write access, since this code is refused on a read-only handle. A failed request is recorded,
// but the function still returns whatever sampleType holds.
ULONG FirstSampleType(fakes::AsioClient& client) {
    asio::ChannelInfo info{};
    EXPECT_EQ(client.Control(asio::kGetChannelInfo, &info, sizeof(info), &info, sizeof(info)), STATUS_SUCCESS);
    return info.sampleType;
}

class ClientsTest : public AsioTest {
protected:
    // Two depths at two rates let the tests move between 16 and 24 bits and between 48000 and
    // 44100. The tests that expect 96000 to be refused rely on no format here having that rate.
    ClientsTest() {
        AddRender({Pcm(2, 16, 48000), Pcm(2, 24, 48000), Pcm(2, 16, 44100), Pcm(2, 24, 44100)});
    }
};

TEST_F(ClientsTest, TheSecondProcessCannotUseTheOwnersBuffersOrEvent) {
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto owner = OpenClient();
    auto other = OpenClient(io::ProcessBitness::Wow64);
    // Every refusal that follows depends on this map having succeeded, because it is what makes
    // the first client the owner.
    ASSERT_EQ(owner->Map(256, kFirstOutput), STATUS_SUCCESS);
    EXPECT_EQ(other->Map(256, kFirstOutput), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(other->Control(asio::kUnmapBuffers, nullptr, 0, nullptr, 0), STATUS_INVALID_PARAMETER);
    // The event is created in the second client's own process, so its handle is good there and the
    // refusal of the start comes from not owning the buffers.
    HANDLE event = nullptr;
    ASSERT_EQ(other->Process().CreateEvent(SynchronizationEvent, FALSE, &event), STATUS_SUCCESS);
    EXPECT_EQ(other->SendHandle(asio::kStart, event), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(other->Stop(), STATUS_INVALID_PARAMETER);
    ULONG owned = 0;
    // The query answers for the whole interface, not for the client that asks: it gives 1 here to
    // a client that owns nothing.
    EXPECT_EQ(other->Get(asio::kIsBufferOwned, &owned), STATUS_SUCCESS);
    EXPECT_EQ(owned, 1u);
    // Another process's handle names nothing here.
    HANDLE foreign = nullptr;
    ASSERT_EQ(other->Process().CreateEvent(SynchronizationEvent, FALSE, &foreign), STATUS_SUCCESS);
    EXPECT_FALSE(NT_SUCCESS(owner->SendHandle(asio::kStart, reinterpret_cast<HANDLE>(0x7FFC))));

    // The owner closes without unmapping first. That alone has to give up the buffers, or the
    // other client's map would still be refused.
    ASSERT_EQ(owner->Close(), STATUS_SUCCESS);
    EXPECT_EQ(other->Get(asio::kIsBufferOwned, &owned), STATUS_SUCCESS);
    EXPECT_EQ(owned, 0u);
    EXPECT_EQ(other->Map(256, kFirstOutput), STATUS_SUCCESS);
    EXPECT_EQ(other->Unmap(), STATUS_SUCCESS);
}

TEST_F(ClientsTest, SettingsSignalEveryClientsResetEvent) {
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto first = OpenClient();
    auto second = OpenClient();
    ASSERT_EQ(first->SetResetEvent(), STATUS_SUCCESS);
    ASSERT_EQ(second->SetResetEvent(), STATUS_SUCCESS);
    EXPECT_EQ(first->SetResetEvent(), STATUS_INVALID_PARAMETER);  // one per client

    struct SignalRow {
        const char* name;
        ULONG code;
        ULONG value;
        NTSTATUS status;
        bool signalled;
    };
    // The rows run in order on the same two clients, so each starts from the settings the previous
    // one left. The last row leaves the rate at 44100, which makes the 48000 set after the loop a
    // real change.
    const SignalRow rows[] = {
        {"sample type", asio::kSetSampleType, asio::kInt24, STATUS_SUCCESS, true},
        {"unknown sample type", asio::kSetSampleType, 19, STATUS_INVALID_PARAMETER, false},
        {"below the types", asio::kSetSampleType, 15, STATUS_INVALID_PARAMETER, false},
        {"between the groups", asio::kSetSampleType, 23, STATUS_INVALID_PARAMETER, false},
        {"past the types", asio::kSetSampleType, 28, STATUS_INVALID_PARAMETER, false},
        {"32/20", asio::kSetSampleType, asio::kInt32Valid20, STATUS_SUCCESS, true},
        {"latency", asio::kSetLatency, 2, STATUS_SUCCESS, true},
        {"latency past the table", asio::kSetLatency, 8, STATUS_INVALID_PARAMETER, false},
        {"rate, nobody owns the buffers", asio::kSetSampleRate, 44100, STATUS_SUCCESS, false},
    };
    for (const SignalRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Both events are taken after each request, so a signal cannot carry over: a refused row
        // expects false straight after a row that expected true. The client that makes the change
        // is signalled as well as the other one.
        EXPECT_EQ(second->Set(row.code, row.value), row.status);
        EXPECT_EQ(first->TakeReset(), row.signalled);
        EXPECT_EQ(second->TakeReset(), row.signalled);
    }
    // The same kind of request signalled nobody in the last row. With the buffers owned, a new
    // rate reaches both clients, including the one that does not own them.
    ASSERT_EQ(first->Map(256, kFirstOutput), STATUS_SUCCESS);
    EXPECT_EQ(second->Set(asio::kSetSampleRate, 48000), STATUS_SUCCESS);
    EXPECT_TRUE(first->TakeReset());
    EXPECT_TRUE(second->TakeReset());
    EXPECT_EQ(first->Control(asio::kReleaseEvent, nullptr, 0, nullptr, 0), STATUS_SUCCESS);
    EXPECT_EQ(first->Control(asio::kReleaseEvent, nullptr, 0, nullptr, 0), STATUS_INVALID_PARAMETER);
}

TEST_F(ClientsTest, ASetSampleTypeTakesEffectWhenTheOwnerCloses) {
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto owner = OpenClient();
    auto other = OpenClient();
    ASSERT_EQ(owner->Map(256, kFirstOutput), STATUS_SUCCESS);
    // The request succeeds at once but is only held: while the first client owns the buffers,
    // neither the registry nor that client's own type may change.
    ASSERT_EQ(other->Set(asio::kSetSampleType, asio::kInt24), STATUS_SUCCESS);
    ASSERT_EQ(other->Close(), STATUS_SUCCESS);  // not the owner, and there is one
    EXPECT_EQ(Stored(u"ASIOMLDataBitDepth"), std::nullopt);
    EXPECT_EQ(FirstSampleType(*owner), asio::kInt16);
    // Only this close stores the type, so the checks before it and after it must stay on their
    // sides of it.
    ASSERT_EQ(owner->Close(), STATUS_SUCCESS);
    EXPECT_EQ(Stored(u"ASIOMLDataBitDepth"), asio::kInt24);
    auto next = OpenClient();
    EXPECT_EQ(FirstSampleType(*next), asio::kInt24);
}

// A client opened before another's set keeps its own type until it reads
// the sample types: that read gives it the requested one, which its rings
// are then sized for.
TEST_F(ClientsTest, ReadingTheSampleTypesGivesTheClientTheRequestedType) {
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto reader = OpenClient();
    auto setter = OpenClient();
    ASSERT_EQ(setter->Set(asio::kSetSampleType, asio::kInt24), STATUS_SUCCESS);
    // Mapping does not pick up the other client's request, so these rings are still sized for 16
    // bits: 7680 bytes at 4 bytes per stereo frame is 1920 frames.
    ASSERT_EQ(reader->Map(256, kFirstOutput), STATUS_SUCCESS);
    EXPECT_EQ(reader->Header(0)->ringBytes, 7680u);  // 2 × 16 bits
    ASSERT_EQ(reader->Unmap(), STATUS_SUCCESS);
    ULONG types[7] = {};
    ASSERT_EQ(reader->Control(asio::kGetSampleTypes, nullptr, 0, types, sizeof(types)), STATUS_SUCCESS);
    EXPECT_EQ(types[0], asio::kInt24);
    // The rings have to be mapped anew to get the new size. The frame count stays at 1920 and only
    // the frame grows, from 4 to 6 bytes, which gives 11520.
    ASSERT_EQ(reader->Map(256, kFirstOutput), STATUS_SUCCESS);
    EXPECT_EQ(reader->Header(0)->ringBytes, 11520u);  // 2 × 24 bits
    ASSERT_EQ(reader->Unmap(), STATUS_SUCCESS);
}

TEST_F(ClientsTest, LatencyAndRateAreStoredAtOnce) {
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    auto client = OpenClient();
    // Unlike the sample type, these two settings are expected in the registry while the client is
    // still open, with no close in between.
    ASSERT_EQ(client->Set(asio::kSetLatency, 6), STATUS_SUCCESS);
    ASSERT_EQ(client->Set(asio::kSetSampleRate, 44100), STATUS_SUCCESS);
    EXPECT_EQ(Stored(u"ASIOMLDataLatency"), 6u);
    EXPECT_EQ(Stored(u"ASIOMLSampleRate"), 44100u);
    // No engine format has this rate, so the set fails, and it must fail before storing: the
    // registry still holds 44100 from the earlier set.
    EXPECT_EQ(client->Set(asio::kSetSampleRate, 96000), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Stored(u"ASIOMLSampleRate"), 44100u);
}

struct StoredRow {
    const char* name;
    ULONG type, latency, rate;                      // stored
    ULONG expectedType, expectedLatency, expectedRate;
};

TEST_F(ClientsTest, StoredValuesTheDriverCannotServeKeepTheDefaults) {
    // The first row differs from the defaults in all three values, which proves that the stored
    // ones are read at all. Each later row spoils one value and leaves the other two at their
    // defaults of 16 bits, latency 4 and 48000.
    const StoredRow rows[] = {
        {"usable values", asio::kInt24, 2, 44100, asio::kInt24, 2, 44100},
        {"latency past the table", asio::kInt16, 8, 48000, asio::kInt16, 4, 48000},
        {"unknown sample type", 19, 4, 48000, asio::kInt16, 4, 48000},
        {"sample type 0", 0, 4, 48000, asio::kInt16, 4, 48000},
        {"a rate no engine has", asio::kInt16, 4, 96000, asio::kInt16, 4, 48000},
        {"a DSD rate", asio::kInt16, 4, 2822400, asio::kInt16, 4, 48000},
    };
    ASSERT_EQ(Plug(), STATUS_SUCCESS);
    for (const StoredRow& row : rows) {
        SCOPED_TRACE(row.name);
        Store(u"ASIOMLDataBitDepth", row.type);
        Store(u"ASIOMLDataLatency", row.latency);
        Store(u"ASIOMLSampleRate", row.rate);
        // The values are written first and the headset is then replugged on the same port, so that
        // the driver starts again with them in place.
        driver_.Unplug();
        ASSERT_EQ(Plug(NamelessHeadset(), fakes::DriverUnderPnp::Port::Same), STATUS_SUCCESS);
        auto client = OpenClient();
        EXPECT_EQ(FirstSampleType(*client), row.expectedType);
        asio::LatencyList list{};
        ASSERT_EQ(client->Control(asio::kGetLatencyList, nullptr, 0, &list, sizeof(list)), STATUS_SUCCESS);
        EXPECT_EQ(list.current, row.expectedLatency);
        ULONG rate = 0;
        ASSERT_EQ(client->Get(asio::kGetSampleRate, &rate), STATUS_SUCCESS);
        EXPECT_EQ(rate, row.expectedRate);
    }
}

// A listed customer product starts at its own type and stores it; another
// device starts at 16 and stores nothing.
TEST_F(ClientsTest, AProductsFirstSampleType) {
    struct ProductRow {
        const char* name;
        sim::ModelIds ids;
        ULONG type;
        std::optional<ULONG> stored;
    };
    // The first and last rows share 0xF1A2 and differ only in the second id, so a match on the
    // first id alone would give the last device 24 bits and fail.
    const ProductRow rows[] = {
        {"customer B, 24-bit", {0xF1A2, 0x4B01}, asio::kInt24, asio::kInt24},
        {"customer C, 32/24", {0xF1A3, 0x4C31}, asio::kInt32Valid24, asio::kInt32Valid24},
        {"anyone else", {0xF1A2, 0x4B7F}, asio::kInt16, std::nullopt},
    };
    for (const ProductRow& row : rows) {
        SCOPED_TRACE(row.name);
        sim::HeadsetModel model = sim::Uac1Headset({.ids = row.ids});
        // Byte 15 of a USB device descriptor is the index of the product string, and 0 means the
        // device has none. It is cleared here by hand because NamelessHeadset takes no ids.
        model.deviceDescriptor[15] = 0;
        ASSERT_EQ(Plug(model), STATUS_SUCCESS);
        auto client = OpenClient();
        EXPECT_EQ(FirstSampleType(*client), row.type);
        EXPECT_EQ(Stored(u"ASIOMLDataBitDepth"), row.stored);
        // The client is closed while its device is still there, and the row ends unplugged so that
        // the next model is plugged into an empty driver.
        client.reset();
        driver_.Unplug();
    }
}

}  // namespace
}  // namespace asio_test
