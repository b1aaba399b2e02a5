// Every simulated headset model, driven through URBs on the emulated bus the
// way a client driver brings one up: select the configuration, read every
// string the descriptors name, set and read back a volume per channel in the
// model's class encoding, select a streaming setting and set 48 kHz. The
// unit, channels, interface, endpoint and clock are found by walking the
// model's descriptors with the USBD helpers, so a row is only the model and
// what it offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/base/little_endian.h"
#include "platform/usb/usbdlib.h"
#include "sim/models.h"
#include "bus_fixture.h"

namespace {

constexpr UCHAR kCsInterface = 0x24, kCsEndpoint = 0x25;
constexpr UCHAR kAudioClass = 0x01, kAudioControl = 0x01, kAudioStreaming = 0x02;
constexpr UCHAR kProtocolUac2 = 0x20;
constexpr UCHAR kFeatureUnit = 0x06, kFormatType = 0x02, kClockSource = 0x0A, kEndpointGeneral = 0x01;
constexpr UCHAR kVolumeControl = 0x02, kSamplingFrequencyControl = 0x01;
// Request codes: 1.0 SET_CUR and the GETs; 2.0 CUR and RANGE.
constexpr UCHAR kSetCur = 0x01, kGetCur = 0x81, kGetMin = 0x82, kGetMax = 0x83, kGetRes = 0x84;
// 2.0 uses the one CUR code for reading and writing, and the transfer direction tells them apart;
// 1.0 has separate codes for the two.
constexpr UCHAR kCur2 = 0x01, kRange2 = 0x02;
constexpr ULONG kRate = 48000;

// What the descriptors say a client can reach.
struct VolumeUnit {
    UCHAR id = 0;
    std::vector<UCHAR> channels;  // logical channels with a (host-settable) volume, master is 0
};
struct StreamingSetting {
    UCHAR interfaceNumber = 0;
    UCHAR alternate = 0;
    UCHAR endpoint = 0;
    bool endpointRateControl = false;  // 1.0: the class endpoint's sampling-frequency bit
    std::vector<ULONG> discreteRates;  // 1.0: the format type descriptor's rates
};
struct ClockSource {
    UCHAR id = 0;
    bool programmable = false;
};
// An empty optional means the descriptors offer no such thing. ReadLayout fills each one from the
// first match it finds, and the test's later steps address the device only through these values.
struct ModelLayout {
    bool uac2 = false;
    UCHAR controlInterface = 0;
    std::set<UCHAR> stringIndexes;
    std::optional<VolumeUnit> volume;
    std::optional<StreamingSetting> streaming;
    std::optional<ClockSource> clock;
};

UCHAR* AsBytes(void* p) { return static_cast<UCHAR*>(p); }

// The descriptors of one interface setting: from its interface descriptor up
// to the next one or the end of the configuration.
UCHAR* SettingEnd(PUSB_CONFIGURATION_DESCRIPTOR config, PUSB_INTERFACE_DESCRIPTOR setting) {
    // The search starts after the setting's own interface descriptor, or it would find that one
    // and the range would be empty. The last setting has no successor and runs to the end of the
    // configuration.
    auto* next = USBD_ParseDescriptors(config, config->wTotalLength, AsBytes(setting) + setting->bLength,
                                       USB_INTERFACE_DESCRIPTOR_TYPE);
    return next != nullptr ? AsBytes(next) : AsBytes(config) + config->wTotalLength;
}

// Each descriptor of `type` in [begin, end).
template <typename Visit>
void ForEachDescriptor(PUSB_CONFIGURATION_DESCRIPTOR config, UCHAR* begin, const UCHAR* end, UCHAR type,
                       Visit visit) {
    // The helper searches to the end of the whole configuration, so the comparison with end is
    // what keeps descriptors of the next setting out.
    for (auto* d = USBD_ParseDescriptors(config, config->wTotalLength, begin, type); d != nullptr && AsBytes(d) < end;
         d = USBD_ParseDescriptors(config, config->wTotalLength, AsBytes(d) + d->bLength, type))
        visit(AsBytes(d));
}

void ReadControlInterface(PUSB_CONFIGURATION_DESCRIPTOR config, PUSB_INTERFACE_DESCRIPTOR control,
                          ModelLayout& layout) {
    // Set before the units are walked, because the layout of a feature unit depends on the class
    // version.
    layout.uac2 = control->bInterfaceProtocol == kProtocolUac2;
    layout.controlInterface = control->bInterfaceNumber;
    ForEachDescriptor(config, AsBytes(control), SettingEnd(config, control), kCsInterface, [&](const UCHAR* d) {
        const UCHAR length = d[0], subtype = d[2];
        // Keeps the first clock only. The two low bits of byte 5 describe the frequency control:
        // 0b11 can be set by the host, 0b01 can only be read. A 2.0 clock source is 8 bytes long.
        if (subtype == kClockSource && layout.uac2 && length >= 8 && !layout.clock)
            layout.clock = ClockSource{.id = d[3], .programmable = (d[5] & 0x03) == 0x03};
        // A feature unit without a settable volume leaves layout.volume empty, so the walk goes on
        // to the next one; the first unit with such a channel ends it.
        if (subtype != kFeatureUnit || layout.volume) return;
        VolumeUnit unit{.id = d[3], .channels = {}};
        if (layout.uac2) {  // bmaControls: 4 bytes per channel, volume in bits 3..2, 0b11 = host-settable
            // The last byte of the descriptor is a string index, hence length - 1. A length of 18
            // gives channels 0, 1 and 2, since 5 + 4 * 3 = 17 still fits and 21 does not.
            for (UCHAR ch = 0; 5u + 4u * (ch + 1) <= length - 1u; ++ch)
                if (((base::ReadLe32(d + 5 + 4 * ch) >> 2) & 0x03) == 0x03) unit.channels.push_back(ch);
        } else if (length >= 7 && d[5] != 0) {  // bControlSize bytes per channel, volume in bit 1
            // The test for 0 above matters: with a size of 0 the loop bound would not grow with
            // the channel and the loop would not end.
            const UCHAR size = d[5];
            // With 1-byte controls a length of 10 gives channels 0 to 2: 6 + 3 = 9 fits. The
            // volume bit is in the first byte of each channel's controls, so wider sizes need no
            // other read.
            for (UCHAR ch = 0; 6u + size * (ch + 1u) <= length - 1u; ++ch)
                if ((d[6 + size * ch] & 0x02) != 0) unit.channels.push_back(ch);
        }
        if (!unit.channels.empty()) layout.volume = unit;
    });
}

// The setting's isochronous data endpoint is the one a class endpoint
// descriptor follows (a feedback endpoint has none).
std::optional<StreamingSetting> ReadStreamingSetting(PUSB_CONFIGURATION_DESCRIPTOR config,
                                                     PUSB_INTERFACE_DESCRIPTOR setting, bool uac2) {
    // Bounds each walk and look-ahead below to this setting, so another setting's format or
    // endpoint is never taken for its own.
    const UCHAR* end = SettingEnd(config, setting);
    StreamingSetting out{.interfaceNumber = setting->bInterfaceNumber, .alternate = setting->bAlternateSetting};
    if (!uac2)
        ForEachDescriptor(config, AsBytes(setting), end, kCsInterface, [&](const UCHAR* d) {
            // A count of 0 means a continuous range, which has no list to read; discreteRates then
            // stays empty.
            if (d[2] != kFormatType || d[0] < 8 || d[7] == 0) return;
            // Bounded by the count and by the descriptor's own length: 14 bytes hold two rates, at
            // 8 and 11, whatever the count says.
            for (UCHAR i = 0; i < d[7] && 8u + 3u * (i + 1u) <= d[0]; ++i)
                out.discreteRates.push_back(base::ReadLe24(d + 8 + 3 * i));
        });
    bool found = false;
    ForEachDescriptor(config, AsBytes(setting), end, USB_ENDPOINT_DESCRIPTOR_TYPE, [&](const UCHAR* d) {
        // The class descriptor is expected directly after the endpoint, one endpoint length
        // further on. Four bytes must lie before end because next[3] is read below.
        const UCHAR* next = d + d[0];
        if (found || next + 4 > end || next[1] != kCsEndpoint || next[2] != kEndpointGeneral) return;
        found = true;
        out.endpoint = d[2];
        // Only the 1.0 path reads this flag; in 2.0 the rate belongs to the clock source.
        out.endpointRateControl = (next[3] & 0x01) != 0;
    });
    // An empty result makes ReadLayout try the next setting.
    if (!found) return std::nullopt;
    return out;
}

// The configuration is taken as non-const because the USBD helpers want a mutable pointer. The
// layout holds copies and no pointers into either buffer.
ModelLayout ReadLayout(const std::vector<UCHAR>& device, std::vector<UCHAR>& configuration) {
    ModelLayout layout;
    auto* deviceDescriptor = reinterpret_cast<const USB_DEVICE_DESCRIPTOR*>(device.data());
    auto* config = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(configuration.data());
    // Index 0 means that there is no string. The set drops repeats, so a string shared by several
    // settings is read once.
    for (UCHAR index : {deviceDescriptor->iManufacturer, deviceDescriptor->iProduct,
                        deviceDescriptor->iSerialNumber, config->iConfiguration})
        if (index != 0) layout.stringIndexes.insert(index);
    for (auto* i = USBD_ParseConfigurationDescriptorEx(config, config, -1, -1, -1, -1, -1); i != nullptr;
         i = USBD_ParseConfigurationDescriptorEx(config, AsBytes(i) + i->bLength, -1, -1, -1, -1, -1))
        if (i->iInterface != 0) layout.stringIndexes.insert(i->iInterface);
    if (auto* control = USBD_ParseConfigurationDescriptorEx(config, config, -1, 0, kAudioClass, kAudioControl, -1))
        ReadControlInterface(config, control, layout);
    // Runs after the control interface, which supplies uac2. It stops at the first setting above 0
    // with a data endpoint; setting 0 is passed over because it carries no stream.
    for (auto* s = USBD_ParseConfigurationDescriptorEx(config, config, -1, -1, kAudioClass, kAudioStreaming, -1);
         s != nullptr && !layout.streaming;
         s = USBD_ParseConfigurationDescriptorEx(config, AsBytes(s) + s->bLength, -1, -1, kAudioClass, kAudioStreaming, -1))
        if (s->bAlternateSetting > 0) layout.streaming = ReadStreamingSetting(config, s, layout.uac2);
    return layout;
}

// What a model offers; a row that lacks something says so here.
enum class Volume { Settable, Absent };
enum class Rate48k { Settable, NotOffered };

// The defaults describe a model that offers everything, so a row only has to state what it lacks.
struct ModelCase {
    const char* name;
    sim::HeadsetModel (*make)();
    Volume volume = Volume::Settable;
    Rate48k rate = Rate48k::Settable;
};

const ModelCase kModels[] = {
    {.name = "Uac1", .make = [] { return sim::Uac1Headset(); }},
    {.name = "Uac2", .make = [] { return sim::Uac2Headset(); }},
    {.name = "Hva1", .make = [] { return sim::Hva1Headset(); }},
    {.name = "Hva2", .make = [] { return sim::Hva2Headset(); }},
    {.name = "Hva3", .make = [] { return sim::Hva3Headset(); }},
    {.name = "Hvb1", .make = [] { return sim::Hvb1Headset(); }},
};

// Going through ULONG keeps the two's complement bits of a negative value: Le(-1280, 2) is {0x00,
// 0xFB}. At most 4 bytes.
std::vector<UCHAR> Le(LONG value, size_t bytes) {
    std::vector<UCHAR> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = UCHAR(ULONG(value) >> (8 * i));
    return out;
}
// The caller must have two bytes at offset. The narrowing to 16 bits restores the sign, so {0x00,
// 0xFB} gives -1280.
LONG Signed16(const std::vector<UCHAR>& data, size_t offset = 0) {
    return static_cast<int16_t>(base::ReadLe16(data.data() + offset));
}

// Signed volume values in the class's unit of 1/256 dB; res is the step between settable levels.
struct LevelRange {
    LONG min, max, res;
};

// ReadDescriptors has to run before the other methods: they pick the request codes and the
// interface number from layout_, whose default would pass for a 1.0 device on interface 0.
class ModelsOnBusTest : public usbtest::BusFixture, public ::testing::WithParamInterface<ModelCase> {
protected:
    // A class request to an entity of the control interface.
    NTSTATUS EntityRequest(bool in, UCHAR request, UCHAR selector, UCHAR channel, UCHAR entity,
                           std::vector<UCHAR>* data) {
        // Volume on channel 1 of unit 2 on interface 0 goes out as value 0x0201 and index 0x0200.
        return client_->Request(URB_FUNCTION_CLASS_INTERFACE, in, request, USHORT(selector << 8 | channel),
                                USHORT(entity << 8 | layout_.controlInterface), data);
    }
    std::vector<UCHAR> Get(UCHAR request, UCHAR selector, UCHAR channel, UCHAR entity, size_t bytes) {
        // The size going in is the length asked for; coming back it is the length received, which
        // VolumeRange and SetRate check.
        std::vector<UCHAR> data(bytes);
        EXPECT_EQ(EntityRequest(true, request, selector, channel, entity, &data), STATUS_SUCCESS)
            << "request " << int(request) << " channel " << int(channel);
        return data;
    }

    void ReadDescriptors() {
        ASSERT_EQ(client_->GetDescriptor(USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, sizeof(USB_DEVICE_DESCRIPTOR), &device_),
                  STATUS_SUCCESS);
        ASSERT_EQ(device_.size(), sizeof(USB_DEVICE_DESCRIPTOR));
        std::vector<UCHAR> header;
        // The first 9 bytes give the total length, and the second read asks for exactly that much.
        ASSERT_EQ(client_->GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 9, &header), STATUS_SUCCESS);
        ASSERT_EQ(header.size(), 9u);
        const ULONG total = base::ReadLe16(header.data() + 2);
        ASSERT_EQ(client_->GetDescriptor(USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, total, &configuration_),
                  STATUS_SUCCESS);
        ASSERT_EQ(configuration_.size(), total);
        layout_ = ReadLayout(device_, configuration_);
    }

    // A string descriptor is its own length, even, of type STRING.
    static void ExpectWellFormedString(const std::vector<UCHAR>& s, const std::string& what) {
        // Stops before the reads of bytes 0 and 1 on a shorter answer.
        ASSERT_GE(s.size(), 2u) << what;
        EXPECT_EQ(s[0], s.size()) << what;
        EXPECT_EQ(s[0] % 2, 0) << what;
        EXPECT_EQ(s[1], USB_STRING_DESCRIPTOR_TYPE) << what;
    }

    void ReadEveryString() {
        std::vector<UCHAR> languages;
        // Index 0 returns the list of language ids rather than text. A string's length is a single
        // byte, so 255 is enough for any of them.
        ASSERT_EQ(client_->GetDescriptor(USB_STRING_DESCRIPTOR_TYPE, 0, 0, 255, &languages), STATUS_SUCCESS);
        ExpectWellFormedString(languages, "language ids");
        ASSERT_GE(languages.size(), 4u) << "no language id";
        // The first id, after the 2-byte head, is used for every string; the size check above
        // makes sure it is there.
        const USHORT language = base::ReadLe16(languages.data() + 2);
        ASSERT_FALSE(layout_.stringIndexes.empty());
        for (UCHAR index : layout_.stringIndexes) {
            std::vector<UCHAR> text;
            ASSERT_EQ(client_->GetDescriptor(USB_STRING_DESCRIPTOR_TYPE, index, language, 255, &text), STATUS_SUCCESS)
                << "string " << int(index);
            ExpectWellFormedString(text, "string " + std::to_string(index));
        }
    }

    LevelRange VolumeRange(UCHAR unit, UCHAR channel) {
        if (!layout_.uac2)
            return {Signed16(Get(kGetMin, kVolumeControl, channel, unit, 2)),
                    Signed16(Get(kGetMax, kVolumeControl, channel, unit, 2)),
                    Signed16(Get(kGetRes, kVolumeControl, channel, unit, 2))};
        // RANGE: wNumSubRanges, then MIN, MAX, RES of 2 bytes each per subrange.
        const std::vector<UCHAR> range = Get(kRange2, kVolumeControl, channel, unit, 2 + 6 * 4);
        // 2 bytes of count and one subrange take 8. A shorter answer returns a minimum above the
        // maximum, so the caller's range check fails instead of the reads below running past the
        // data.
        if (range.size() < 8) return {0, -1, 0};
        // The buffer has room for four subranges, 26 bytes. The size must match the count, and
        // only the first subrange is used.
        EXPECT_EQ(range.size(), 2u + 6u * base::ReadLe16(range.data()));
        EXPECT_GE(base::ReadLe16(range.data()), 1);
        return {Signed16(range, 2), Signed16(range, 4), Signed16(range, 6)};
    }
    NTSTATUS SetVolume(UCHAR unit, UCHAR channel, LONG value) {
        std::vector<UCHAR> data = Le(value, 2);
        return EntityRequest(false, layout_.uac2 ? kCur2 : kSetCur, kVolumeControl, channel, unit, &data);
    }
    LONG GetVolume(UCHAR unit, UCHAR channel) {
        return Signed16(Get(layout_.uac2 ? kCur2 : kGetCur, kVolumeControl, channel, unit, 2));
    }

    // Per channel: a value inside the range reads back as set; one past the
    // range is clamped to it and acknowledged, as the simulator documents.
    void SetAndReadBackVolume(const VolumeUnit& unit) {
        for (UCHAR channel : unit.channels) {
            SCOPED_TRACE("unit " + std::to_string(unit.id) + " channel " + std::to_string(channel));
            const LevelRange range = VolumeRange(unit.id, channel);
            ASSERT_LT(range.min, range.max);
            // The step is a divisor below, so 0 has to stop here.
            ASSERT_GT(range.res, 0);
            // Counts whole steps, halves them and goes back up from the minimum, so the value lies
            // on a step and is not rounded by the device. With -9472 to 0 in steps of 256 that is
            // 37 steps, half is 18, and the value is -4864.
            const LONG inside = range.min + (range.max - range.min) / range.res / 2 * range.res;
            ASSERT_EQ(SetVolume(unit.id, channel, inside), STATUS_SUCCESS);
            EXPECT_EQ(GetVolume(unit.id, channel), inside);
            // A maximum of 0x7FFF has no higher 16-bit value, so the test goes below the minimum
            // instead. The check on the minimum keeps that value at -0x7FFF or above, clear of
            // 0x8000, which the class reserves for silence.
            const bool aboveFits = range.max < 0x7FFF;
            ASSERT_TRUE(aboveFits || range.min > -0x7FFF) << "range fills the 16-bit encoding";
            const LONG outside = aboveFits ? range.max + 1 : range.min - 1;
            ASSERT_EQ(SetVolume(unit.id, channel, outside), STATUS_SUCCESS);
            EXPECT_EQ(GetVolume(unit.id, channel), aboveFits ? range.max : range.min);
        }
    }

    void SetRate(const StreamingSetting& setting) {
        std::vector<UCHAR> rate;
        if (!layout_.uac2) {  // the endpoint's sampling-frequency control, 3 bytes
            ASSERT_TRUE(setting.endpointRateControl) << "endpoint has no sampling-frequency control";
            // 48000 is 0x00BB80, sent as 80 BB 00. The request goes to the endpoint's address,
            // with no entity or channel in it.
            rate = Le(kRate, 3);
            ASSERT_EQ(client_->Request(URB_FUNCTION_CLASS_ENDPOINT, false, kSetCur, kSamplingFrequencyControl << 8,
                                       setting.endpoint, &rate), STATUS_SUCCESS);
            // Cleared first, so that the rate compared below comes from the device and is not left
            // over from the write.
            rate.assign(3, 0);
            ASSERT_EQ(client_->Request(URB_FUNCTION_CLASS_ENDPOINT, true, kGetCur, kSamplingFrequencyControl << 8,
                                       setting.endpoint, &rate), STATUS_SUCCESS);
            ASSERT_EQ(rate.size(), 3u);
            EXPECT_EQ(base::ReadLe24(rate.data()), kRate);
            return;
        }
        // In 2.0 the clock source holds the rate, as 4 bytes, and the streaming endpoint takes no
        // part. These two checks must come before the id is used.
        ASSERT_TRUE(layout_.clock.has_value()) << "no clock source";
        ASSERT_TRUE(layout_.clock->programmable) << "clock frequency is not host-programmable";
        rate = Le(kRate, 4);
        ASSERT_EQ(EntityRequest(false, kCur2, kSamplingFrequencyControl, 0, layout_.clock->id, &rate), STATUS_SUCCESS);
        rate = Get(kCur2, kSamplingFrequencyControl, 0, layout_.clock->id, 4);
        ASSERT_EQ(rate.size(), 4u);
        EXPECT_EQ(base::ReadLe32(rate.data()), kRate);
    }

    // For 1.0 the rate must be listed and the endpoint must accept it. For 2.0 a programmable
    // clock is enough here; SetRate's read-back then shows whether it takes 48 kHz.
    bool Offers48k(const StreamingSetting& setting) const {
        if (layout_.uac2) return layout_.clock && layout_.clock->programmable;
        const auto& rates = setting.discreteRates;
        return setting.endpointRateControl && std::find(rates.begin(), rates.end(), kRate) != rates.end();
    }

    std::vector<UCHAR> device_, configuration_;
    ModelLayout layout_;
};

TEST_P(ModelsOnBusTest, BringsUpLikeAClientDriver) {
    const ModelCase& row = GetParam();
    Plug(row.make());
    ASSERT_EQ(client_->SelectConfiguration(), STATUS_SUCCESS);
    ReadDescriptors();
    // An ASSERT inside a helper returns from that helper only, so the test has to stop here itself
    // before it uses an incomplete layout.
    ASSERT_FALSE(HasFatalFailure());
    ReadEveryString();

    // Compared in both directions: a model that gains a volume its row calls absent fails just
    // like one that loses it.
    ASSERT_EQ(layout_.volume.has_value(), row.volume == Volume::Settable)
        << "first feature unit with a settable volume control";
    if (layout_.volume) SetAndReadBackVolume(*layout_.volume);

    ASSERT_TRUE(layout_.streaming.has_value()) << "no streaming interface with an alternate setting > 0";
    const StreamingSetting& setting = *layout_.streaming;
    std::vector<USBD_PIPE_INFORMATION> pipes;
    // The setting is selected before the rate is set, since its endpoint exists for the client
    // only while that alternate is active.
    ASSERT_EQ(client_->SelectInterface(setting.interfaceNumber, setting.alternate, &pipes), STATUS_SUCCESS);
    EXPECT_TRUE(std::any_of(pipes.begin(), pipes.end(),
                            [&](const auto& pipe) { return pipe.EndpointAddress == setting.endpoint; }));
    EXPECT_NE(client_->Pipe(setting.endpoint), nullptr);

    ASSERT_EQ(Offers48k(setting), row.rate == Rate48k::Settable);
    if (row.rate == Rate48k::Settable) SetRate(setting);

    // Unplugs only after the last request, and before TearDown looks at the pool.
    bus().Unplug(pdo_);
    clock().Settle();
    // BusFixture::TearDown checks that the pool ledger is back at zero.
}

// gtest builds the test's name from this and takes only unique names of letters, digits and
// underscores, so the names in kModels have no spaces.
std::string RowName(const ::testing::TestParamInfo<ModelCase>& row) { return row.param.name; }
INSTANTIATE_TEST_SUITE_P(EveryModel, ModelsOnBusTest, ::testing::ValuesIn(kModels), RowName);

}  // namespace
