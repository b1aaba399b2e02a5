/*
 * Checks the descriptor parsers and URB builders of usbdlib against configuration descriptors put
 * together byte by byte. The small helpers at the top join descriptors in a vector, and the parse
 * tests compare the returned pointers with offsets counted by hand in it. The request tests put
 * parsed interfaces in a list ended by a null entry and check the URB built from it, which has to
 * be freed before the fixture looks at the pool. Parsed pointers point into the vector, so it must
 * stay alive and keep its size while they are used.
 */
#include "platform/usb/usbdlib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/usb/usb_bus_interface.h"
#include "platform/usb/usb_ioctl.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"

namespace {

using Bytes = std::vector<UCHAR>;

void Append(Bytes& to, const Bytes& piece) { to.insert(to.end(), piece.begin(), piece.end()); }

Bytes Interface(UCHAR number, UCHAR alternate, UCHAR endpoints, UCHAR cls, UCHAR subclass, UCHAR protocol = 0) {
    return {9, USB_INTERFACE_DESCRIPTOR_TYPE, number, alternate, endpoints, cls, subclass, protocol, 0};
}
// wMaxPacketSize is stored low byte first: 192 becomes 0xC0, 0x00. The last byte, bInterval, is
// fixed at 1.
Bytes Endpoint(UCHAR address, UCHAR attributes, USHORT maxPacket) {
    return {7, USB_ENDPOINT_DESCRIPTOR_TYPE, address, attributes, UCHAR(maxPacket), UCHAR(maxPacket >> 8), 1};
}

// Configuration header plus pieces; wTotalLength covers them all unless told.
Bytes Configuration(const std::vector<Bytes>& pieces, int totalLengthOverride = -1) {
    // The interface count in byte 4 stays 3 whatever the pieces hold. Bytes 2 and 3 are
    // placeholders for wTotalLength, which is known only once the pieces are appended.
    Bytes out = {9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 3, 1, 0, 0x80, 50};
    for (const auto& piece : pieces) Append(out, piece);
    // An override of 0 or more is written as told, while the vector keeps its real size, so a test
    // can announce fewer bytes than are there.
    const size_t total = totalLengthOverride >= 0 ? size_t(totalLengthOverride) : out.size();
    out[2] = UCHAR(total);
    out[3] = UCHAR(total >> 8);
    return out;
}

// An audio function: control interface with a status endpoint and a class
// descriptor, a streaming interface with alternate settings 0 and 1, and a HID
// interface.
Bytes GoodConfiguration() {
    // Offsets the tests rely on: interface 0 at 9, interface 1 at 34 (alternate 0) and 43
    // (alternate 1), the 0x25 descriptor at 66, interface 2 at 73; 89 bytes in all. Adding or
    // resizing a piece moves those behind it, and the expected offsets have to follow.
    return Configuration({Interface(0, 0, 1, 1, 1), {9, 0x24, 1, 0, 1, 9, 0, 1, 1}, Endpoint(0x83, 3, 2),
                          Interface(1, 0, 0, 1, 2), Interface(1, 1, 1, 1, 2), {7, 0x24, 1, 1, 1, 1, 0},
                          Endpoint(0x01, 0x09, 192), {7, 0x25, 1, 1, 0, 0, 0}, Interface(2, 0, 1, 3, 0),
                          Endpoint(0x84, 3, 8)});
}

// A view of the caller's bytes, not a copy: it dangles once the vector is resized or destroyed.
PUSB_CONFIGURATION_DESCRIPTOR AsConfiguration(Bytes& bytes) {
    return reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data());
}

size_t OffsetOf(const Bytes& bytes, const void* p) {
    return size_t(static_cast<const UCHAR*>(p) - bytes.data());
}

TEST(UsbdParse, FindsInterfacesByEveryCriterion) {
    Bytes config = GoodConfiguration();
    auto* c = AsConfiguration(config);
    struct Row {
        LONG number, alternate, cls, subclass, protocol;
        long expectedOffset;  // -1: none
    };
    // -1 as a criterion matches anything, and the first match in descriptor order wins. Class 1,
    // subclass 2 alone therefore gives 34, and alternate 1 at 43 has to be asked for. Protocol
    // 0x20 finds nothing because the pieces leave the protocol at 0.
    const Row rows[] = {
        {-1, -1, 1, 1, -1, 9},     {-1, -1, 1, 2, -1, 34},  {1, 1, -1, -1, -1, 43},  {2, -1, 3, -1, -1, 73},
        {-1, -1, 1, 2, 0x20, -1},  {5, -1, -1, -1, -1, -1}, {-1, 0, 1, 2, -1, 34},
    };
    for (const auto& row : rows) {
        auto* found = USBD_ParseConfigurationDescriptorEx(c, c, row.number, row.alternate, row.cls, row.subclass,
                                                          row.protocol);
        if (row.expectedOffset < 0) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(OffsetOf(config, found), size_t(row.expectedOffset));
        }
    }
}

TEST(UsbdParse, StartPositionSkipsEarlierInterfaces) {
    Bytes config = GoodConfiguration();
    auto* c = AsConfiguration(config);
    auto* first = USBD_ParseConfigurationDescriptorEx(c, c, -1, -1, 1, 2, -1);
    ASSERT_NE(first, nullptr);
    // Stepping over the first match by its own bLength moves the start from 34 to 43. Starting at
    // the match itself would return it again.
    auto* next = USBD_ParseConfigurationDescriptorEx(c, reinterpret_cast<UCHAR*>(first) + first->bLength, -1, -1,
                                                     1, 2, -1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->bAlternateSetting, 1);
    // A start at the very end leaves nothing to read, so even a search with no criteria gives
    // null.
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(c, config.data() + config.size(), -1, -1, -1, -1, -1), nullptr);
}

TEST(UsbdParse, ParseDescriptorsFindsClassDescriptorsAndStopsAtTheEnd) {
    Bytes config = GoodConfiguration();
    auto* cs = USBD_ParseDescriptors(config.data(), ULONG(config.size()), config.data(), 0x25);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(OffsetOf(config, cs), 66u);
    EXPECT_EQ(USBD_ParseDescriptors(config.data(), ULONG(config.size()), config.data(), 0x30), nullptr);
    // A start in front of the buffer is refused, although a 0x25 descriptor lies further on.
    EXPECT_EQ(USBD_ParseDescriptors(config.data(), ULONG(config.size()), config.data() - 1, 0x25), nullptr);
}

struct MalformedCase {
    const char* name;
    Bytes configuration;
};

// Most rows put a sound interface 1 behind the broken descriptor, so a parser that skipped the
// damage and went on would find it. With length zero, a walk that adds bLength would stay on the
// same byte for good. With total length 22, the second interface starts at 18 and needs 27.
std::vector<MalformedCase> MalformedCases() {
    return {
        {"length zero", Configuration({Interface(0, 0, 0, 1, 1), {0, 0x24, 1}, Interface(1, 0, 0, 1, 2)})},
        {"length one", Configuration({{1}, Interface(1, 0, 0, 1, 2)})},
        {"length past the end", Configuration({{40, 0x24, 1, 0}, Interface(1, 0, 0, 1, 2)})},
        {"truncated interface", Configuration({{5, USB_INTERFACE_DESCRIPTOR_TYPE, 1, 0, 0}, Interface(1, 0, 0, 1, 2)})},
        {"total length cuts the interface", Configuration({Interface(0, 0, 0, 1, 1), Interface(1, 0, 0, 1, 2)}, 22)},
        {"lone byte at the end", Configuration({Interface(0, 0, 0, 1, 1), {3}})},
    };
}

TEST(UsbdParse, MalformedSetsGiveNullNeverACrash) {
    for (auto& row : MalformedCases()) {
        SCOPED_TRACE(row.name);
        // Copy into a buffer sized exactly so the sanitizer sees any overrun.
        Bytes exact(row.configuration.begin(), row.configuration.end());
        auto* c = AsConfiguration(exact);
        // Asks for the very interface that the damage hides or cuts off; null shows that the walk
        // ended at the damage.
        EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(c, c, 1, -1, 1, 2, -1), nullptr);
        EXPECT_EQ(USBD_ParseDescriptors(exact.data(), c->wTotalLength, exact.data(), 0x30), nullptr);
    }
}

// One copy calls itself a device descriptor, the other claims 4 bytes where a configuration header
// has 9. Either must end the search at once, though valid interfaces follow.
TEST(UsbdParse, WrongTypeOrShortHeaderIsNoConfiguration) {
    Bytes config = GoodConfiguration();
    Bytes wrongType = config;
    wrongType[1] = USB_DEVICE_DESCRIPTOR_TYPE;
    Bytes shortHeader = config;
    shortHeader[0] = 4;
    for (Bytes* bytes : {&wrongType, &shortHeader}) {
        auto* c = AsConfiguration(*bytes);
        EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(c, c, -1, -1, -1, -1, -1), nullptr);
    }
    EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(nullptr, config.data(), -1, -1, -1, -1, -1), nullptr);
}

// One machine per test: the request comes from its pool, whose ledger must
// be back to zero afterwards.
class UsbdConfigurationRequest : public ::testing::Test {
protected:
    // Runs after the test body, when its ConfigRequest locals have already freed their URBs, and
    // before the machine member is destroyed.
    void TearDown() override { EXPECT_EQ(pool.LeakReport(), ""); }
    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    kernel::PoolLedger& pool = machine.Get<kernel::PoolLedger>();
};

// Owns the URB and returns it to the pool at the end of the scope, also when an ASSERT leaves the
// test early. Null, the result of a refused request, is left alone.
struct ConfigRequest {
    PURB urb = nullptr;
    ~ConfigRequest() {
        if (urb != nullptr) ExFreePool(urb);
    }
};

TEST_F(UsbdConfigurationRequest, LaysOutOneRecordPerInterface) {
    Bytes config = GoodConfiguration();
    auto* c = AsConfiguration(config);
    USBD_INTERFACE_LIST_ENTRY list[4] = {};
    // Fills three of the four entries; the zeroed fourth one ends the list.
    for (LONG number = 0; number < 3; ++number)
        list[number].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(c, c, number, 0, -1, -1, -1);
    ConfigRequest request{USBD_CreateConfigurationRequestEx(c, list)};
    ASSERT_NE(request.urb, nullptr);
    const auto& select = request.urb->UrbSelectConfiguration;
    EXPECT_EQ(select.Hdr.Function, URB_FUNCTION_SELECT_CONFIGURATION);
    // Interfaces with 1, 0 and 1 endpoints.
    EXPECT_EQ(select.Hdr.Length, 40u + 48u + 24u + 48u);
    EXPECT_EQ(select.ConfigurationDescriptor, c);
    // The fixed part of the URB takes 40 bytes. A record takes 24 bytes plus 24 per pipe, so the
    // three follow at 40, 88 and 112, and the URB ends at 160.
    EXPECT_EQ(reinterpret_cast<UCHAR*>(list[0].Interface), reinterpret_cast<const UCHAR*>(request.urb) + 40);
    EXPECT_EQ(reinterpret_cast<UCHAR*>(list[1].Interface), reinterpret_cast<UCHAR*>(list[0].Interface) + 48);
    EXPECT_EQ(reinterpret_cast<UCHAR*>(list[2].Interface), reinterpret_cast<UCHAR*>(list[1].Interface) + 24);
    EXPECT_EQ(list[0].Interface->Length, 48);
    EXPECT_EQ(list[1].Interface->Length, 24);
    EXPECT_EQ(list[1].Interface->InterfaceNumber, 1);
    EXPECT_EQ(list[2].Interface->NumberOfPipes, 1u);
    EXPECT_EQ(list[2].Interface->Pipes[0].MaximumTransferSize, USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE);
    EXPECT_EQ(list[0].Interface->InterfaceHandle, nullptr);  // zeroed, not the pool's fill pattern
    EXPECT_EQ(pool.Usage(kernel::PoolTag("USBD")).liveBlocks, 1u);
}

TEST_F(UsbdConfigurationRequest, PoolShortageGivesNull) {
    Bytes config = GoodConfiguration();
    auto* c = AsConfiguration(config);
    USBD_INTERFACE_LIST_ENTRY list[2] = {};
    list[0].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(c, c, 0, 0, -1, -1, -1);
    // Fails just the next allocation. The second call, with the same list, must then succeed,
    // which shows that the first one left the list usable.
    pool.FailNthAllocation(1);
    EXPECT_EQ(USBD_CreateConfigurationRequestEx(c, list), nullptr);
    ConfigRequest request{USBD_CreateConfigurationRequestEx(c, list)};
    EXPECT_NE(request.urb, nullptr);
}

TEST_F(UsbdConfigurationRequest, RefusesLyingEndpointCountsAndStrayPointers) {
    Bytes config = GoodConfiguration();
    config[9 + 4] = 3;  // the control interface claims three endpoints, one follows
    auto* c = AsConfiguration(config);
    USBD_INTERFACE_LIST_ENTRY list[2] = {};
    list[0].InterfaceDescriptor = USBD_ParseConfigurationDescriptorEx(c, c, 0, 0, -1, -1, -1);
    // The parser doesn't compare the endpoint count with what follows, so it still finds the
    // interface; the request builder is the one to refuse it.
    ASSERT_NE(list[0].InterfaceDescriptor, nullptr);
    EXPECT_EQ(USBD_CreateConfigurationRequestEx(c, list), nullptr);

    Bytes good = GoodConfiguration();
    auto* g = AsConfiguration(good);
    list[0].InterfaceDescriptor = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(good.data() + 10);  // not a boundary
    EXPECT_EQ(USBD_CreateConfigurationRequestEx(g, list), nullptr);
    list[0].InterfaceDescriptor = nullptr;
    EXPECT_EQ(USBD_CreateConfigurationRequestEx(g, list), nullptr);  // nothing to select
}

TEST(UsbBuild, FillsTheFieldsTheBusReads) {
    URB urb = {};
    UCHAR buffer[18];
    UsbBuildGetDescriptorRequest(&urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), USB_STRING_DESCRIPTOR_TYPE, 0x50,
                                 0x0409, buffer, nullptr, sizeof(buffer), nullptr);
    EXPECT_EQ(urb.UrbHeader.Length, 0x88);
    EXPECT_EQ(urb.UrbHeader.Function, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
    EXPECT_EQ(urb.UrbControlDescriptorRequest.Index, 0x50);
    EXPECT_EQ(urb.UrbControlDescriptorRequest.LanguageId, 0x0409);

    // Room for two pipes. The interface record starts after the 24-byte URB header and the 8-byte
    // configuration handle, hence its length of size - 32 below.
    const USHORT size = GET_SELECT_INTERFACE_REQUEST_SIZE(2);
    std::vector<UCHAR> block(size);
    auto* select = reinterpret_cast<PURB>(block.data());
    UsbBuildSelectInterfaceRequest(select, size, reinterpret_cast<USBD_CONFIGURATION_HANDLE>(0x1234), 2, 1);
    EXPECT_EQ(select->UrbSelectInterface.Interface.Length, size - 32);
    EXPECT_EQ(select->UrbSelectInterface.Interface.InterfaceNumber, 2);
    EXPECT_EQ(select->UrbSelectInterface.Interface.AlternateSetting, 1);

    // Reuses the URB of the first build, so the fields checked here must be written anew.
    UsbBuildVendorRequest(&urb, URB_FUNCTION_CLASS_ENDPOINT, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), 0, 0, 1,
                          0x0100, 0x01, buffer, nullptr, 3, nullptr);
    EXPECT_EQ(urb.UrbControlVendorClassRequest.Value, 0x0100);
    EXPECT_EQ(urb.UrbControlVendorClassRequest.TransferBufferLength, 3u);

    UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), nullptr, buffer, nullptr, 2,
                                           USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
    EXPECT_EQ(urb.UrbHeader.Length, 0x80);
    EXPECT_EQ(urb.UrbBulkOrInterruptTransfer.TransferFlags, 3u);
}

}  // namespace
