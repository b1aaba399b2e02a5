// The driver's create, close, device-control and plug-and-play dispatch: the
// ASIO interface's file name, waiting for the device only with an adapter
// held, requests before the device started, and what port class answers or
// leaves pending.
#include <string>
#include <vector>

#include "platform/io/object_manager.h"
#include "platform/kernel/rtl_string.h"
#include "platform/portcls/injected_failures.h"
#include "platform/portcls/ks_client.h"
#include "tests/driver/adapter/start/start_fixture.h"

namespace start_test {
namespace {

struct AsioCase {
    const char* name;
    const char16_t* fileName;
    NTSTATUS asioResult;
    NTSTATUS expected;
    ULONG opens;
};

TEST_F(StartTest, CreateAndCloseOnTheAsioInterface) {
    const AsioCase cases[] = {
        {"exact name", u"\\KVASIOPrivateInterface", STATUS_SUCCESS, STATUS_SUCCESS, 1},
        {"mixed case", u"\\kvAsioPRIVATEinterface", STATUS_SUCCESS, STATUS_SUCCESS, 1},
        {"the open fails", u"\\KVASIOPrivateInterface", STATUS_INSUFFICIENT_RESOURCES, STATUS_UNSUCCESSFUL, 1},
    };
    AddEngine(Plan(), kEngineDirectionRender, 1);
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
    fakes::FakeHal* hal = Plan().hal;
    for (const AsioCase& row : cases) {
        SCOPED_TRACE(row.name);
        hal->asioOpens = hal->asioCloses = hal->waitReadyCalls = 0;
        hal->asioResult = row.asioResult;
        FILE_OBJECT file{};
        RtlInitUnicodeString(&file.FileName, row.fileName);
        EXPECT_EQ(Send(IRP_MJ_CREATE, 0, &file), row.expected);
        EXPECT_EQ(Send(IRP_MJ_CLOSE, 0, &file), row.expected);
        EXPECT_EQ(Send(IRP_MJ_DEVICE_CONTROL, 0, &file, 0x12345), STATUS_NOT_SUPPORTED);
        EXPECT_EQ(hal->asioOpens, row.opens);
        EXPECT_EQ(hal->asioCloses, row.opens);
        EXPECT_EQ(hal->waitReadyCalls, 3u);
    }
}

TEST_F(StartTest, RemovalWaitsForTheDeviceButStartDoesNot) {
    AddEngine(Plan(), kEngineDirectionRender, 1);
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
    fakes::FakeHal* first = Plan().hal;
    first->AddRef();
    const ULONG waitsBefore = first->waitReadyCalls;
    ASSERT_EQ(SendStart(), STATUS_SUCCESS);
    EXPECT_EQ(first->waitReadyCalls, waitsBefore);
    fakes::FakeHal* second = Plan().hal;
    Pnp().SurpriseRemove(Pdo());
    EXPECT_GE(second->waitReadyCalls, 2u);  // surprise removal and removal
    EXPECT_EQ(first->Release(), 0u);
}

// Before START no adapter is held: the ASIO file is refused, everything else
// goes to port class, and nothing waits for a device that does not exist yet.
TEST_F(StartTest, RequestsBeforeStartAreAnsweredAndTheStartStillWorks) {
    struct Request {
        const char* name;
        UCHAR major;
        UCHAR minor;
        const char16_t* fileName;  // null: no file object
        NTSTATUS expected;
    };
    const Request requests[] = {
        {"create on the ASIO file", IRP_MJ_CREATE, 0, u"\\KVASIOPrivateInterface", STATUS_UNSUCCESSFUL},
        {"close on the ASIO file", IRP_MJ_CLOSE, 0, u"\\KVASIOPrivateInterface", STATUS_UNSUCCESSFUL},
        {"device control on the ASIO file", IRP_MJ_DEVICE_CONTROL, 0, u"\\KVASIOPrivateInterface",
         STATUS_NOT_SUPPORTED},
        {"create on a filter not registered yet", IRP_MJ_CREATE, 0, u"\\GlobalTopo", STATUS_OBJECT_NAME_NOT_FOUND},
        {"device control without a file", IRP_MJ_DEVICE_CONTROL, 0, nullptr, STATUS_INVALID_DEVICE_REQUEST},
        // Nobody below answers it: it comes back as it was sent.
        {"a PnP query", IRP_MJ_PNP, IRP_MN_QUERY_PNP_DEVICE_STATE, nullptr, STATUS_NOT_SUPPORTED},
    };
    AddEngine(Plan(), kEngineDirectionRender, 1);
    ASSERT_EQ(Load(), STATUS_SUCCESS);
    ASSERT_EQ(AddByHand(), STATUS_SUCCESS);
    for (const Request& request : requests) {
        SCOPED_TRACE(request.name);
        FILE_OBJECT file{};
        if (request.fileName != nullptr) RtlInitUnicodeString(&file.FileName, request.fileName);
        EXPECT_EQ(Send(request.major, request.minor, request.fileName != nullptr ? &file : nullptr, 0x12345),
                  request.expected);
    }
    EXPECT_EQ(Plan().hal, nullptr);  // nothing made a device object before START
    ASSERT_EQ(SendStart(), STATUS_SUCCESS);
    EXPECT_EQ(SubdeviceNames(), (std::vector<std::u16string>{u"GlobalTopo", u"SPKOut00Wave"}));
    EXPECT_EQ(Plan().hal->waitReadyCalls, 0u);
}

// Port class answers the removal with a failure: the driver still lets go of
// the device object, GlobalTopo's port and the lower device.
TEST_F(StartTest, AFailedRemovalStillReleasesWhatTheDriverHeld) {
    AddTwoSpeakersAndAMicrophone(Plan());
    ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
    machine_.Get<portcls::InjectedFailures>().FailNth(portcls::PortClassCall::DispatchRemoval, 1, STATUS_DEVICE_BUSY);
    Pnp().SurpriseRemove(Pdo());
    EXPECT_EQ(Plan().hal->Release(), 0u);
    Plan().hal = nullptr;
    EXPECT_EQ(machine_.Get<io::ObjectLedger>().Live(io::ObjectKind::Device), 0);
}

// A write queued on a stopped render pin stays pending in port class: the
// driver's dispatch passes the pending answer on and never completes it.
class PendingRequestTest : public StartTest {
public:
    void SetUp() override {
        AddEngine(Plan(), kEngineDirectionRender, 1);
        ASSERT_EQ(LoadAndStart(), STATUS_SUCCESS);
        const std::vector<std::u16string> links = client_.ListFilters(KSCATEGORY_RENDER);
        ASSERT_EQ(links.size(), 1u);
        ASSERT_EQ(client_.OpenFilter(links[0], &filter_), STATUS_SUCCESS);
        const KSDATARANGE_AUDIO range = {{{{sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO,
                                           KSDATAFORMAT_SUBTYPE_PCM, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX}}},
                                         2, 16, 16, 48000, 48000};
        ASSERT_EQ(client_.OpenPin(filter_, kStreamingPin, range.DataRange, &pin_), STATUS_SUCCESS);
        header_.Size = sizeof(header_);
        header_.Data = data_.data();
        header_.FrameExtent = static_cast<ULONG>(data_.size());
        header_.DataUsed = static_cast<ULONG>(data_.size());
        ASSERT_EQ(client_.SubmitStream(pin_, header_, IOCTL_KS_WRITE_STREAM, write_), STATUS_PENDING);
        ASSERT_FALSE(write_.Done());
    }
    void TearDown() override {
        if (pin_ != nullptr) client_.Close(pin_);
        if (filter_ != nullptr) client_.Close(filter_);
    }

    static constexpr ULONG kStreamingPin = 0;
    portcls::KsClient client_{machine_};
    HANDLE filter_ = nullptr;
    HANDLE pin_ = nullptr;
    std::vector<BYTE> data_ = std::vector<BYTE>(4800, 0x5A);
    KSSTREAM_HEADER header_{};
    io::UserProcess::AsyncRequest write_;
};

TEST_F(PendingRequestTest, ClosingThePinCancelsItOnce) {
    EXPECT_EQ(client_.Close(pin_), STATUS_SUCCESS);
    pin_ = nullptr;
    ASSERT_TRUE(write_.Done());
    EXPECT_EQ(write_.Wait().Status, STATUS_CANCELLED);
}

// The device vanishes with the pin open: the wave filters go at once, the
// request stays queued, neither lost nor completed, until the client closes
// the pin; the removal comes once the client's last file is closed.
TEST_F(PendingRequestTest, ASurpriseRemovalLeavesItToThePinsClose) {
    Pnp().SurpriseRemove(Pdo());
    EXPECT_EQ(SubdeviceNames(), std::vector<std::u16string>{u"GlobalTopo"});
    EXPECT_FALSE(write_.Done());
    EXPECT_EQ(client_.Close(pin_), STATUS_SUCCESS);
    pin_ = nullptr;
    ASSERT_TRUE(write_.Done());
    EXPECT_EQ(write_.Wait().Status, STATUS_CANCELLED);
    EXPECT_EQ(client_.Close(filter_), STATUS_SUCCESS);
    filter_ = nullptr;
    EXPECT_EQ(Pnp().StateOf(Pdo()), io::DeviceState::Removed);
}

}  // namespace
}  // namespace start_test
