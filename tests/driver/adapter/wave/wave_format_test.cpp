// The wave filter's ranges, its intersection with client ranges, and the
// checks a pin's data format passes before a byte of it is trusted.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "driver/adapter/terminal_node.h"
#include "driver/adapter/wave_data_ranges.h"
#include "driver/adapter/wave_format_check.h"
#include "platform/kernel/debug_print.h"
#include "tests/driver/adapter/topology/descriptor_text.h"
#include "wave_fixture.h"

namespace wave_test {
namespace {

// Builds a miniport over a fake engine with a chosen format list, then checks what the filter
// publishes and how it answers clients. The descriptor tests read ranges, pins and the bridge
// terminal; the intersection tests hand a client range and one of the filter's own ranges back to
// the miniport. The last test calls ReadWaveFormat directly on raw blocks and needs no machine.
// Tests that loop over miniports must call ReleaseMiniport before the next MakeMiniport, which
// overwrites the fixture's pointers. The sub-format below is one the filter is expected to leave
// out of its ranges.
const GUID kPrivate = base::GuidFromText("{00007F31-0000-0010-8000-00AA00389B71}");

// Pin 0 is the streaming pin. The reference points into the miniport's descriptor, so it must not
// outlive the miniport, and index must be below DataRangesCount, which is not checked here.
const KSDATARANGE_AUDIO& Range(IMiniportWaveCyclic* miniport, ULONG index) {
    PPCFILTER_DESCRIPTOR description = nullptr;
    EXPECT_EQ(miniport->GetDescription(&description), STATUS_SUCCESS);
    return *reinterpret_cast<const KSDATARANGE_AUDIO*>(description->Pins[0].KsPinDescriptor.DataRanges[index]);
}

TEST_F(WaveTest, RangesOnePerSubFormatPcmFirstPrivateSkipped) {
    ASSERT_EQ(MakeMiniport({Extensible(2, 16, 44100, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT), Pcm(2, 16),
                            Extensible(8, 24, 96000, kPrivate), Pcm(2, 24, 48000, 32), Pcm(6, 16, 96000)}),
              STATUS_SUCCESS);
    PPCFILTER_DESCRIPTOR description = nullptr;
    ASSERT_EQ(miniport->GetDescription(&description), STATUS_SUCCESS);
    // Five formats give two ranges: the three PCM ones merge, float has its own, and the private
    // one adds none.
    ASSERT_EQ(description->Pins[0].KsPinDescriptor.DataRangesCount, 2u);
    EXPECT_EQ(description->Pins[0].KsPinDescriptor.DataFlow, KSPIN_DATAFLOW_IN);
    EXPECT_EQ(description->Pins[1].KsPinDescriptor.DataFlow, KSPIN_DATAFLOW_OUT);
    EXPECT_EQ(description->Categories[1], KSCATEGORY_RENDER);
    EXPECT_EQ(description->Connections[0].ToNodePin, 1u);

    const KSDATARANGE_AUDIO& pcm = Range(miniport, 0);
    EXPECT_EQ(pcm.DataRange.SubFormat, KSDATAFORMAT_SUBTYPE_PCM);
    // The 64-byte KSDATARANGE plus five ULONGs is 84 bytes, padded to 88 for 8-byte alignment.
    EXPECT_EQ(pcm.DataRange.FormatSize, 88u);
    // The largest of 2, 2 and 6. The private format's 8 channels must not widen the PCM range.
    EXPECT_EQ(pcm.MaximumChannels, 6u);
    EXPECT_EQ(pcm.MinimumBitsPerSample, 16u);
    // Valid bits count, not the container: the 24-in-32 format gives 24.
    EXPECT_EQ(pcm.MaximumBitsPerSample, 24u);
    EXPECT_EQ(pcm.MinimumSampleFrequency, 48000u);
    EXPECT_EQ(pcm.MaximumSampleFrequency, 96000u);
    const KSDATARANGE_AUDIO& single = Range(miniport, 1);
    EXPECT_EQ(single.DataRange.SubFormat, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    EXPECT_EQ(single.MaximumSampleFrequency, 44100u);

    PWSTR name = nullptr;
    IMiniportName* names = nullptr;
    ASSERT_EQ(miniport->QueryInterface(IID_IMiniportName, reinterpret_cast<PVOID*>(&names)), STATUS_SUCCESS);
    EXPECT_EQ(names->GetSubdeviceName(&name), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"SPKOut00Wave");
    // No streaming terminal among the engine's entities: nothing to connect.
    ULONG terminal = 77;
    // On failure the out parameter must keep its old value, hence the odd 77 put there beforehand.
    EXPECT_EQ(names->GetBridgeTerminal(&terminal), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(terminal, 77u);
    // QueryInterface added a reference; without this the pool ledger would report a leak at the
    // end.
    names->Release();
}

// Compares the whole descriptor as text, so a change to a pin, node, connection or category shows
// up even where no other test looks.
TEST_F(WaveTest, DescriptorsOfARenderAndACaptureFilterAreExact) {
    const std::string automation =
        "filter: properties [{1B4400F0-9627-4EE7-A593-B37C034EF0DE}.1 G, {1B4400F0-9627-4EE7-A593-B37C034EF0DE}.5 S] "
        "events [] methods 0\n";
    const std::string streaming =
        "instances 1/1/1, interfaces [Standard.0], mediums 0, flow %s, communication SINK, category AUDIO, "
        "name none, ranges [TYPE_AUDIO/SUBTYPE_PCM/SPECIFIER_WAVEFORMATEX size 88]";
    const std::string bridge =
        "instances 0/0/0, interfaces [], mediums 0, flow %s, communication NONE, category AUDIO, name none, "
        "ranges [TYPE_AUDIO/SUBTYPE_ANALOG/SPECIFIER_NONE size 64]";
    // Takes the line by value, so the shared templates keep their %s for the next use. Only the
    // first %s is replaced, and a line without one comes back unchanged.
    auto flow = [](std::string line, const char* direction) {
        const size_t at = line.find("%s");
        return at == std::string::npos ? line : line.replace(at, 2, direction);
    };
    // Pin numbers stay the same in both directions: 0 streams, 1 is the bridge. Only the flow
    // turns round, so render runs filter pin 0, node, filter pin 1, and capture runs filter pin 1,
    // node, filter pin 0. In both, the node takes data on its pin 1 and gives it on its pin 0.
    const std::pair<ULONG, std::string> cases[] = {
        {kEngineDirectionRender,
         automation + "pin 0: " + flow(streaming, "IN") + "\npin 1: " + flow(bridge, "OUT") +
             "\nnode 0: type DAC, name none, no automation\n"
             "connection (F, 0) -> (0, 1)\nconnection (0, 0) -> (F, 1)\n"
             "categories AUDIO RENDER {488FF329-C235-47B7-BDC7-FBEA7BF18FEF}\n"},
        {kEngineDirectionCapture,
         automation + "pin 0: " + flow(streaming, "OUT") + "\npin 1: " + flow(bridge, "IN") +
             "\nnode 0: type ADC, name none, no automation\n"
             "connection (F, 1) -> (0, 1)\nconnection (0, 0) -> (F, 0)\n"
             "categories AUDIO CAPTURE {488FF329-C235-47B7-BDC7-FBEA7BF18FEF}\n"},
    };
    for (const auto& [direction, expected] : cases) {
        SCOPED_TRACE(direction);
        // Two PCM formats are offered, yet the expected text lists one range, because formats of
        // one sub-format merge.
        ASSERT_EQ(MakeMiniport({Pcm(2, 16), Pcm(2, 24, 48000, 32)}, direction), STATUS_SUCCESS);
        PPCFILTER_DESCRIPTOR description = nullptr;
        ASSERT_EQ(miniport->GetDescription(&description), STATUS_SUCCESS);
        EXPECT_EQ(description->Version, 0u);
        EXPECT_EQ(description->PinSize, sizeof(PCPIN_DESCRIPTOR));
        EXPECT_EQ(description->NodeSize, sizeof(PCNODE_DESCRIPTOR));
        EXPECT_EQ(descriptor_text::DescriptorText(*description), expected);
        ReleaseMiniport();
    }
}

// The defaulted comparison covers every field. Rows and the loop below fill it by position, so a
// reordered field must be reordered there as well.
struct RangeShape {
    GUID subFormat;
    ULONG maxChannels, minBits, maxBits, minRate, maxRate;
    bool operator==(const RangeShape&) const = default;
};

struct RangesCase {
    const char* name;
    std::vector<WAVEFORMATEXTENSIBLE> formats;
    std::vector<RangeShape> ranges;
};

// Ranges first appear in the order their sub-formats are met, then PCM trades places with the
// first. In the second row float, other, PCM becomes PCM, other, float; moving PCM to the front
// and shifting the rest would give PCM, float, other instead.
TEST_F(WaveTest, RangesFollowTheOfferedListInOrderWithPcmSwappedToTheFront) {
    const GUID& pcm = KSDATAFORMAT_SUBTYPE_PCM;
    const GUID& flt = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    const GUID other = base::GuidFromText("{00000092-0000-0010-8000-00AA00389B71}");
    const RangesCase cases[] = {
        {"two PCM formats and a float one",
         {Pcm(2, 16), Pcm(2, 24), Extensible(2, 16, 44100, flt)},
         {{pcm, 2, 16, 24, 48000, 48000}, {flt, 2, 16, 16, 44100, 44100}}},
        {"PCM last changes places with the first",
         {Extensible(2, 32, 48000, flt), Extensible(2, 16, 48000, other), Pcm(6, 16, 96000), Pcm(2, 24, 44100)},
         {{pcm, 6, 16, 24, 44100, 96000}, {other, 2, 16, 16, 48000, 48000}, {flt, 2, 32, 32, 48000, 48000}}},
        {"the engine's own sub-format is never offered",
         {Extensible(8, 24, 96000, kPrivate), Pcm(2, 16)},
         {{pcm, 2, 16, 16, 48000, 48000}}},
    };
    for (const RangesCase& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(MakeMiniport(row.formats), STATUS_SUCCESS);
        PPCFILTER_DESCRIPTOR description = nullptr;
        ASSERT_EQ(miniport->GetDescription(&description), STATUS_SUCCESS);
        // Refers into the descriptor, so it is good only until ReleaseMiniport at the end of the
        // row.
        const KSPIN_DESCRIPTOR& pin = description->Pins[0].KsPinDescriptor;
        std::vector<RangeShape> ranges;
        for (ULONG i = 0; i < pin.DataRangesCount; ++i) {
            const auto& r = *reinterpret_cast<const KSDATARANGE_AUDIO*>(pin.DataRanges[i]);
            EXPECT_EQ(r.DataRange.FormatSize, sizeof(KSDATARANGE_AUDIO));
            EXPECT_EQ(r.DataRange.MajorFormat, KSDATAFORMAT_TYPE_AUDIO);
            EXPECT_EQ(r.DataRange.Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX);
            ranges.push_back({r.DataRange.SubFormat, r.MaximumChannels, r.MinimumBitsPerSample,
                              r.MaximumBitsPerSample, r.MinimumSampleFrequency, r.MaximumSampleFrequency});
        }
        // Vector equality checks the number of ranges and their order along with the values.
        EXPECT_TRUE(ranges == row.ranges);
        ReleaseMiniport();
    }
}

struct BridgeCase {
    const char* name;
    ULONG direction;
    std::vector<std::pair<ULONG, ULONG>> terminals;  // {kind, type}, ids from 5 up
    NTSTATUS status;
    ULONG terminal;  // 77 when untouched
};

// A streaming terminal is one of type 0. The kind wanted is the reverse of the endpoint test's: a
// render engine streams in through an input terminal, a capture engine out through an output
// terminal. In the first row the ids are 5 to 8: 6 has the wrong kind and 8 is typed, which leaves
// 5 and 7, and the later one wins.
TEST_F(WaveTest, BridgeTerminalIsTheLastStreamingTerminalOfTheEnginesDirection) {
    const BridgeCase cases[] = {
        {"render: the last streaming input terminal", kEngineDirectionRender,
         {{kNodeKindInputTerminal, 0}, {kNodeKindOutputTerminal, 0}, {kNodeKindInputTerminal, 0},
          {kNodeKindInputTerminal, 7}},
         STATUS_SUCCESS, 7},
        {"capture: the streaming output terminal", kEngineDirectionCapture,
         {{kNodeKindInputTerminal, 0}, {kNodeKindOutputTerminal, 0}, {kNodeKindOutputTerminal, 1}},
         STATUS_SUCCESS, 6},
        {"render: only typed terminals", kEngineDirectionRender,
         {{kNodeKindInputTerminal, 7}, {kNodeKindOutputTerminal, 0}}, STATUS_UNSUCCESSFUL, 77},
    };
    for (const BridgeCase& row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(MakeMiniport({Pcm(2, 16)}, row.direction), STATUS_SUCCESS);
        ULONG id = 5;
        for (const auto& [kind, type] : row.terminals) {
            // The two branches have unrelated pointer types, so one is cast to the common base and
            // the other converts to it.
            CTerminalNode* node = kind == kNodeKindInputTerminal
                                      ? static_cast<CTerminalNode*>(new (NonPagedPool, kSpyTag) CInputTerminal(nullptr, id))
                                      : new (NonPagedPool, kSpyTag) COutputTerminal(nullptr, id);
            ++id;
            node->AddRef();
            ASSERT_EQ(node->Init(0, 1, &type, 0, nullptr), STATUS_SUCCESS);
            // The terminals arrive after the miniport's Init, so the lookup has to go through the
            // engine's entities when it is asked, not use a result fixed at Init.
            ASSERT_EQ(engine->AddEntity(static_cast<CAudioNode*>(node)), STATUS_SUCCESS);
            node->Release();
        }
        IMiniportName* names = nullptr;
        ASSERT_EQ(miniport->QueryInterface(IID_IMiniportName, reinterpret_cast<PVOID*>(&names)), STATUS_SUCCESS);
        // Outside the ids in use, which start at 5 and reach 8 at most, so an untouched value
        // cannot pass for a real terminal.
        ULONG terminal = 77;
        EXPECT_EQ(names->GetBridgeTerminal(&terminal), row.status);
        EXPECT_EQ(terminal, row.terminal);
        names->Release();
        ReleaseMiniport();
    }
}

// An engine with nothing the audio stack can play fails the filter with a
// line that says why; nothing ran out, so the status is the device's
// configuration, not a want of memory.
TEST_F(WaveTest, InitWithoutAPcmFormatFailsSayingWhy) {
    const struct {
        const char* name;
        std::vector<WAVEFORMATEXTENSIBLE> formats;
        const char* says;
    } rows[] = {
        {"no format", {}, "CMiniportWaveCyclic: engine 0 (SPKOut00): the engine offers no format; the wave filter is refused "
                          "(C0000182)"},
        {"float only", {Extensible(2, 32, 48000, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)},
         "CMiniportWaveCyclic: engine 0 (SPKOut00): the engine offers no PCM format; the wave filter is refused (C0000182)"},
    };
    auto& debug = machine.Get<kernel::DebugOutput>();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, text left by an earlier row could satisfy the search below.
        debug.Clear();
        // MakeMiniport returns the status of the miniport's Init, its last step. The objects exist
        // even when that fails, so the miniport can still be queried and must still be released.
        EXPECT_EQ(MakeMiniport(row.formats), STATUS_DEVICE_CONFIGURATION_ERROR);
        EXPECT_TRUE(debug.Contains(row.says)) << row.says;
        PPCFILTER_DESCRIPTOR description = nullptr;
        // A failed Init leaves no descriptor to hand out; the request repeats the Init status.
        EXPECT_EQ(miniport->GetDescription(&description), STATUS_DEVICE_CONFIGURATION_ERROR);
        ReleaseMiniport();
    }
}

// Failing rows omit the trailing result fields, which become zero; the loop moves on before
// comparing them.
struct IntersectCase {
    const char* name;
    GUID subFormat;
    GUID specifier;
    ULONG maxChannels, minBits, maxBits, minRate, maxRate;
    ULONG clientBytes;
    ULONG outputBytes;
    NTSTATUS expected;
    WORD channels, validBits, container;  // of the result, when it succeeds
    DWORD rate;
};

// The result is one of the engine's own formats, chosen by the smaller of each pair of maxima. For
// the wider client that is min(8, 2) channels, min(32, 24) bits and min(192000, 48000) Hz. The
// container of 32 comes from the engine's format, since a client range has no field for it.
TEST_F(WaveTest, IntersectionCopiesTheEngineFormat) {
    const GUID& pcm = KSDATAFORMAT_SUBTYPE_PCM;
    const GUID& flt = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    const GUID& wfx = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    // Sizes sit on the boundaries: 64 is a bare KSDATARANGE, enough for a wildcard; 88 is the full
    // audio range, and 87 is one byte short. The result takes 64 + 40 = 104 bytes, so 103 is too
    // small, while 0 asks for the size. In the mismatches, a client ending at 44100 Hz misses
    // 48000, and one starting at 32 bits misses 16 to 24.
    const IntersectCase cases[] = {
        {"wildcard asks the widest", pcm, GUID_NULL, 0, 0, 0, 0, 0, 64, 104, STATUS_SUCCESS, 2, 24, 32, 48000},
        {"wildcard, no room reported", pcm, GUID_NULL, 0, 0, 0, 0, 0, 64, 0, STATUS_BUFFER_OVERFLOW},
        {"wildcard, small buffer", pcm, GUID_NULL, 0, 0, 0, 0, 0, 64, 103, STATUS_BUFFER_TOO_SMALL},
        {"client 16-bit", pcm, wfx, 2, 16, 16, 48000, 48000, 88, 104, STATUS_SUCCESS, 2, 16, 16, 48000},
        {"client wider, takes the smaller maxima", pcm, wfx, 8, 8, 32, 8000, 192000, 88, 104, STATUS_SUCCESS, 2,
         24, 32, 48000},
        {"client range too short", pcm, wfx, 2, 16, 16, 48000, 48000, 87, 104, STATUS_INVALID_PARAMETER},
        {"rates apart", pcm, wfx, 2, 16, 24, 8000, 44100, 88, 104, STATUS_NO_MATCH},
        {"bits apart", pcm, wfx, 2, 32, 32, 48000, 48000, 88, 104, STATUS_NO_MATCH},
        {"sub-format the engine lacks", base::GuidFromText("{00000092-0000-0010-8000-00AA00389B71}"), wfx, 2, 16,
         16, 48000, 48000, 88, 104, STATUS_NO_MATCH},
        {"direct sound", pcm, KSDATAFORMAT_SPECIFIER_DSOUND, 2, 16, 16, 48000, 48000, 88, 104,
         STATUS_INVALID_DEVICE_REQUEST},
        {"float client", flt, wfx, 2, 32, 32, 48000, 48000, 88, 104, STATUS_SUCCESS, 2, 32, 32, 48000},
    };
    // One miniport serves all the rows. Its format list fixes the range order used below: PCM at
    // 0, float at 1.
    ASSERT_EQ(MakeMiniport({Pcm(2, 16), Pcm(2, 24, 48000, 32), Extensible(2, 32, 48000, flt)}), STATUS_SUCCESS);
    for (const IntersectCase& c : cases) {
        KSDATARANGE_AUDIO client{};
        client.DataRange.FormatSize = c.clientBytes;
        client.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
        client.DataRange.SubFormat = c.subFormat;
        client.DataRange.Specifier = c.specifier;
        client.MaximumChannels = c.maxChannels;
        client.MinimumBitsPerSample = c.minBits;
        client.MaximumBitsPerSample = c.maxBits;
        client.MinimumSampleFrequency = c.minRate;
        client.MaximumSampleFrequency = c.maxRate;
        // The client's range in a block of exactly its size, so a read past
        // it is caught.
        auto clientBlock = std::make_unique<BYTE[]>(c.clientBytes);
        // No row exceeds the 88 bytes of client, so the copy stays inside the source.
        std::memcpy(clientBlock.get(), &client, c.clientBytes);
        // The extra byte gives the row with no output room a real byte behind its pointer.
        auto result = std::make_unique<BYTE[]>(c.outputBytes + 1);
        ULONG resultBytes = 0;
        const bool floatRange = c.subFormat == flt;
        // A copy, because the call takes a non-const range. The sub-format the engine lacks is
        // paired with the PCM range, so that row tests a client and a filter range that disagree.
        KSDATARANGE_AUDIO own = Range(miniport, floatRange ? 1 : 0);
        EXPECT_EQ(miniport->DataRangeIntersection(0, reinterpret_cast<PKSDATARANGE>(clientBlock.get()),
                                                  &own.DataRange, c.outputBytes, result.get(), &resultBytes),
                  c.expected)
            << c.name;
        if (c.expected == STATUS_BUFFER_OVERFLOW) {
            // The size query has to report the bytes needed, although it returns no format.
            EXPECT_EQ(resultBytes, 104u) << c.name;
        }
        if (c.expected != STATUS_SUCCESS) continue;
        KSDATAFORMAT_WAVEFORMATEXTENSIBLE format;
        // Copied out of the byte block, which spares the checks below a cast to the structure.
        std::memcpy(&format, result.get(), sizeof(format));
        EXPECT_EQ(resultBytes, 104u) << c.name;
        EXPECT_EQ(format.DataFormat.FormatSize, 104u) << c.name;
        EXPECT_EQ(format.WaveFormatExt.Format.nChannels, c.channels) << c.name;
        EXPECT_EQ(format.WaveFormatExt.Samples.wValidBitsPerSample, c.validBits) << c.name;
        EXPECT_EQ(format.WaveFormatExt.Format.wBitsPerSample, c.container) << c.name;
        EXPECT_EQ(format.WaveFormatExt.Format.nSamplesPerSec, c.rate) << c.name;
        EXPECT_EQ(format.WaveFormatExt.SubFormat, c.subFormat) << c.name;
    }
}

// A plain KSDATARANGE whose Specifier stays zero is a wildcard with no limits of its own. The
// engine also offers PCM, so the answer must follow the sub-format of the range and not fall back
// to PCM.
TEST_F(WaveTest, WildcardOnAFloatRangeKeepsFloat) {
    const GUID& flt = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    ASSERT_EQ(MakeMiniport({Pcm(2, 16), Extensible(2, 32, 48000, flt)}), STATUS_SUCCESS);
    KSDATARANGE client{};
    client.FormatSize = sizeof(client);
    client.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    client.SubFormat = flt;
    KSDATARANGE_AUDIO own = Range(miniport, 1);
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE result{};
    ULONG bytes = 0;
    ASSERT_EQ(miniport->DataRangeIntersection(0, &client, &own.DataRange, sizeof(result), &result, &bytes),
              STATUS_SUCCESS);
    EXPECT_EQ(result.WaveFormatExt.SubFormat, flt);
    EXPECT_EQ(result.DataFormat.SampleSize, 0u);
}

// The offset is where the test writes the wave header: 64 is right behind the KSDATAFORMAT, 72
// leaves 8 bytes for an attribute list.
struct HostileFormatCase {
    const char* name;
    ULONG formatSize;  // the block is exactly this large
    ULONG flags;
    ULONG waveOffset;
    WORD tag;
    WORD cbSize;
    WORD channels;
    NTSTATUS expected;
};

// A WAVEFORMATEX is 18 bytes and the extensible form 40, so the exact totals are 64 + 18 = 82 and
// 64 + 40 = 104. An extensible header must claim at least 40 - 18 = 22 extra bytes, and the claim
// must fit: 82 + 22 overruns an 82-byte block. Room alone is not enough either, as 88 bytes
// without the attributes flag are refused.
TEST(WaveFormatCheck, HostileFormatsAreRefusedWithoutReadingPastTheirEnd) {
    const HostileFormatCase cases[] = {
        {"plain PCM in 82 bytes", 82, 0, 64, WAVE_FORMAT_PCM, 0, 2, STATUS_SUCCESS},
        {"extensible in 104 bytes", 104, 0, 64, WAVE_FORMAT_EXTENSIBLE, 22, 2, STATUS_SUCCESS},
        {"after attributes, 96 bytes", 96, KSDATAFORMAT_ATTRIBUTES, 72, WAVE_FORMAT_PCM, 0, 2, STATUS_SUCCESS},
        {"82 bytes tagged extensible", 82, 0, 64, WAVE_FORMAT_EXTENSIBLE, 22, 2, STATUS_INVALID_PARAMETER},
        {"82 bytes claiming 22 extra", 82, 0, 64, WAVE_FORMAT_PCM, 22, 2, STATUS_INVALID_PARAMETER},
        {"extensible with 21 extra", 104, 0, 64, WAVE_FORMAT_EXTENSIBLE, 21, 2, STATUS_INVALID_PARAMETER},
        {"cbSize 0xFFFF", 104, 0, 64, WAVE_FORMAT_EXTENSIBLE, 0xFFFF, 2, STATUS_INVALID_PARAMETER},
        {"81 bytes", 81, 0, 64, WAVE_FORMAT_PCM, 0, 2, STATUS_INVALID_PARAMETER},
        {"88 bytes without attributes", 88, 0, 64, WAVE_FORMAT_PCM, 0, 2, STATUS_INVALID_PARAMETER},
        {"nine channels", 104, 0, 64, WAVE_FORMAT_EXTENSIBLE, 22, 9, STATUS_INVALID_PARAMETER},
    };
    for (const HostileFormatCase& c : cases) {
        // Allocated at exactly the claimed size, so that a memory checker can catch a read beyond
        // it.
        auto block = std::make_unique<BYTE[]>(c.formatSize);
        std::memset(block.get(), 0, c.formatSize);
        // SubFormat and Specifier stay zero, in accepted rows too, so those rows do not depend on
        // them.
        KSDATAFORMAT header{};
        header.FormatSize = c.formatSize;
        header.Flags = c.flags;
        header.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
        std::memcpy(block.get(), &header, sizeof(header));
        WAVEFORMATEX wave{};
        wave.wFormatTag = c.tag;
        wave.nChannels = c.channels;
        wave.cbSize = c.cbSize;
        // In the 81-byte row only 81 - 64 = 17 of the 18 header bytes fit; the limit keeps the
        // test itself from writing past its block.
        std::memcpy(block.get() + c.waveOffset, &wave, std::min<size_t>(sizeof(wave), c.formatSize - c.waveOffset));
        WAVEFORMATEXTENSIBLE out{};
        EXPECT_EQ(ReadWaveFormat(reinterpret_cast<const KSDATAFORMAT*>(block.get()), &out), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace wave_test
