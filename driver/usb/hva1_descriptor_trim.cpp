// The trim works on the chip's own offsets, so the layout is checked first:
// every piece it copies or rebuilds must sit at its offset with its length,
// type and id, and the descriptors must chain from the start to byte 509.
#include "driver/usb/hva1_descriptor_trim.h"

#include <cstring>

#include "driver/usb/usb_pool_tags.h"
#include "platform/base/little_endian.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/pool.h"
#include "driver/usb/uac_constants.h"

namespace {

using uac::kCsInterface;
using uac::kInterfaceType;
constexpr UCHAR kConfigurationType = USB_CONFIGURATION_DESCRIPTOR_TYPE;
constexpr UCHAR kAny = 0xFF;  // a byte the check leaves alone
constexpr ULONG kWorkBytes = 4096;

// One piece of the chip's layout: bytes 2 and 3 are the subtype and entity
// id of an AudioControl descriptor, the interface number and alternate
// setting of an interface descriptor.
struct ChipPiece {
    const char* name;
    USHORT offset;
    UCHAR length;
    UCHAR type;
    UCHAR byte2;
    UCHAR byte3;
};

// Offsets in the chip's descriptor.
enum : USHORT {
    kHeader = 18,
    kStreamingTerminal = 28,
    kMicTerminal = 40,
    kMicRecUnit = 52,      // unit 8
    kMicThroughUnit = 62,  // unit 9
    kOutputMixer = 72,
    kOutputUnit = 97,
    kRenderTerminal = 113,
    kStereoMixFeed = 122,
    kRecordTerminal = 135,
    kSelector = 144,
    kLineTerminal = 154,
    kLineRecUnit = 166,      // unit 15
    kLineThroughUnit = 176,  // unit 11
    kSpdifTerminal = 186,
    kStereoMixUnit = 198,  // unit 2
    kSpdifUnit = 208,      // unit 16
    kRenderInterface = 218,
    kRender8Ch = 227,
    kRender2Ch = 273,
    kRender4Ch = 319,
    kRender6Ch = 365,
    kRenderKept = 411,
    kRecordInterface = 454,
};
constexpr ULONG kAlternateBytes = 46;
constexpr ULONG kKeptBytes = 43;
constexpr ULONG kRecordBytes = 55;
constexpr ULONG kKeptFormatType = 16;  // the FORMAT_TYPE descriptor inside the kept block
constexpr ULONG kKeptFirstRate = 24;

constexpr ChipPiece kChipPieces[] = {
    {"configuration", 0, 9, kConfigurationType, kAny, kAny},
    {"AudioControl interface", 9, 9, kInterfaceType, 0, 0},
    {"AudioControl header", kHeader, 10, kCsInterface, 1, kAny},
    {"streaming input terminal", kStreamingTerminal, 12, kCsInterface, 2, 1},
    {"microphone terminal", kMicTerminal, 12, kCsInterface, 2, 4},
    {"feature unit 8", kMicRecUnit, 10, kCsInterface, 6, 8},
    {"feature unit 9", kMicThroughUnit, 10, kCsInterface, 6, 9},
    {"output mixer", kOutputMixer, 25, kCsInterface, 4, 12},
    {"feature unit 13", kOutputUnit, 16, kCsInterface, 6, 13},
    {"render output terminal", kRenderTerminal, 9, kCsInterface, 3, 3},
    {"stereo-mix feed", kStereoMixFeed, 13, kCsInterface, 4, 7},
    {"recording terminal", kRecordTerminal, 9, kCsInterface, 3, 10},
    {"recording selector", kSelector, 10, kCsInterface, 5, 14},
    {"line-in terminal", kLineTerminal, 12, kCsInterface, 2, 5},
    {"feature unit 15", kLineRecUnit, 10, kCsInterface, 6, 15},
    {"feature unit 11", kLineThroughUnit, 10, kCsInterface, 6, 11},
    {"S/PDIF-in terminal", kSpdifTerminal, 12, kCsInterface, 2, 6},
    {"feature unit 2", kStereoMixUnit, 10, kCsInterface, 6, 2},
    {"feature unit 16", kSpdifUnit, 10, kCsInterface, 6, 16},
    {"render interface", kRenderInterface, 9, kInterfaceType, 1, 0},
    {"8-channel render setting", kRender8Ch, 9, kInterfaceType, 1, 1},
    {"2-channel render setting", kRender2Ch, 9, kInterfaceType, 1, 2},
    {"4-channel render setting", kRender4Ch, 9, kInterfaceType, 1, 3},
    {"6-channel render setting", kRender6Ch, 9, kInterfaceType, 1, 4},
    {"kept render setting", kRenderKept, 9, kInterfaceType, 1, 5},
    {"kept render setting's FORMAT_TYPE", kRenderKept + kKeptFormatType, 11, kCsInterface, 2, kAny},
    {"recording interface", kRecordInterface, 9, kInterfaceType, 2, 0},
};

bool PieceMatches(const UCHAR* bytes, const ChipPiece& piece) {
    const UCHAR* at = bytes + piece.offset;
    return at[0] == piece.length && at[1] == piece.type && (piece.byte2 == kAny || at[2] == piece.byte2) &&
           (piece.byte3 == kAny || at[3] == piece.byte3);
}

// The name of the piece where `bytes` (`total` of them) leave the chip's
// layout, or null when they carry it: long enough, every piece in place,
// and the descriptors chaining exactly onto every piece's offset and onto
// byte 509. `at` says where.
const char* LayoutBreak(const UCHAR* bytes, ULONG total, ULONG* at) {
    constexpr const char* kChain = "descriptor chain";
    *at = 0;
    if (total < kHva1ChipDescriptorBytes) {
        *at = total;
        return kChain;
    }
    for (const ChipPiece& piece : kChipPieces) {
        *at = piece.offset;
        if (!PieceMatches(bytes, piece)) return piece.name;
    }
    bool starts[kHva1ChipDescriptorBytes] = {};
    ULONG next = 0;
    while (next < kHva1ChipDescriptorBytes) {
        *at = next;
        if (bytes[next] < 2) return kChain;
        starts[next] = true;
        next += bytes[next];
    }
    if (next != kHva1ChipDescriptorBytes) return kChain;
    for (const ChipPiece& piece : kChipPieces) {
        *at = piece.offset;
        if (!starts[piece.offset]) return piece.name;
    }
    return nullptr;
}

// Step 1: a terminal that is off takes its units with it; an analog-through
// path that is off takes the stereo mix (which records the mixer's output).
void PreAdjust(Hva1Switches& s) {
    if (s.disableMicInTerminal) s.disableStereoMixRecUnit = s.disableMicInAAUnit = s.disableMicInRecUnit = 1;
    if (s.disableLineInTerminal) s.disableStereoMixRecUnit = s.disableLineInRecUnit = s.disableLineInAAUnit = 1;
    if (s.disableMicInAAUnit || s.disableLineInAAUnit) s.disableStereoMixRecUnit = 1;
}

// The new descriptor, built piece by piece.
class Builder {
public:
    explicit Builder(UCHAR* out) : out_(out) {}
    UCHAR* Copy(const UCHAR* from, ULONG bytes) {
        UCHAR* at = out_ + size_;
        std::memcpy(at, from, bytes);
        size_ += bytes;
        return at;
    }
    UCHAR* Take(ULONG bytes) {
        UCHAR* at = out_ + size_;
        size_ += bytes;
        return at;
    }
    ULONG Size() const { return size_; }

private:
    UCHAR* out_;
    ULONG size_ = 0;
};

// The recording sources that remain, in the selector's order.
struct RecordSources {
    UCHAR ids[4] = {};
    ULONG count = 0;
};

RecordSources SourcesOf(const Hva1Switches& s) {
    RecordSources sources;
    const struct {
        UCHAR id;
        bool off;
    } rows[] = {{8, s.disableMicInRecUnit != 0},
                {15, s.disableLineInRecUnit != 0},
                {16, s.disableSpdifInTerminal != 0},
                {2, s.disableStereoMixRecUnit != 0}};
    for (const auto& row : rows)
        if (!row.off) sources.ids[sources.count++] = row.id;
    return sources;
}

void AddOutputMixer(Builder& b, const UCHAR* chip, const Hva1Switches& s) {
    UCHAR inputs[3] = {1};
    ULONG count = 1;
    if (!s.disableMicInAAUnit) inputs[count++] = 9;
    if (!s.disableLineInAAUnit) inputs[count++] = 11;
    const ULONG channels = s.disable8ChOutSupported ? 6 : 8;
    const ULONG throughInputs = count - 1;
    const ULONG bitmapBits = channels * (channels + 2 * throughInputs);
    const ULONG bitmapBytes = (bitmapBits + 7) / 8;
    const ULONG length = 10 + count + bitmapBytes;
    UCHAR* mixer = b.Take(length);  // the work buffer is zeroed: bitmap, iChannelNames and iMixer stay 0
    const UCHAR* original = chip + kOutputMixer;
    mixer[0] = static_cast<UCHAR>(length);
    mixer[1] = original[1];
    mixer[2] = original[2];
    mixer[3] = original[3];
    mixer[4] = static_cast<UCHAR>(count);
    std::memcpy(mixer + 5, inputs, count);
    mixer[5 + count] = static_cast<UCHAR>(channels);
    base::WriteLe16(mixer + 6 + count, channels == 6 ? 0x003F : 0x063F);
}

void AddSelector(Builder& b, const UCHAR* chip, const RecordSources& sources) {
    UCHAR* selector = b.Copy(chip + kSelector, 4);
    selector[0] = static_cast<UCHAR>(6 + sources.count);
    UCHAR* rest = b.Take(2 + sources.count);
    rest[0] = static_cast<UCHAR>(sources.count);
    std::memcpy(rest + 1, sources.ids, sources.count);
    rest[1 + sources.count] = 0;  // iSelector
}

// Steps 4 to 19: the AudioControl terminals and units after the header.
void AddAudioControlPieces(Builder& b, const UCHAR* chip, const Hva1Switches& s) {
    const bool sixChannels = s.disable8ChOutSupported != 0;
    const bool noThrough = s.disableMicInAAUnit && s.disableLineInAAUnit;
    UCHAR* terminal = b.Copy(chip + kStreamingTerminal, 12);
    if (sixChannels) {
        terminal[7] = 6;
        base::WriteLe16(terminal + 8, 0x003F);
    }
    if (!s.disableMicInTerminal) b.Copy(chip + kMicTerminal, 12);
    if (!s.disableMicInRecUnit) b.Copy(chip + kMicRecUnit, 10);
    if (!s.disableMicInAAUnit) b.Copy(chip + kMicThroughUnit, 10);
    if (!noThrough) AddOutputMixer(b, chip, s);
    // Six channels: the last two channel control bytes go, and byte 13
    // (channel 7's control before) becomes the unit's iFeature.
    UCHAR* output = b.Copy(chip + kOutputUnit, sixChannels ? 14 : 16);
    if (noThrough) output[4] = 1;
    if (sixChannels) {
        output[0] = 14;
        output[13] = 0;
    }
    b.Copy(chip + kRenderTerminal, 9);
    if (!s.disableStereoMixRecUnit && !s.disableMicInAAUnit && !s.disableLineInAAUnit)
        b.Copy(chip + kStereoMixFeed, 13);
    const RecordSources sources = SourcesOf(s);
    // With no source left the recording terminal would name a removed one:
    // it goes, with the recording interface.
    if (sources.count > 0) {
        UCHAR* record = b.Copy(chip + kRecordTerminal, 9);
        if (sources.count == 1) record[7] = sources.ids[0];
    }
    if (sources.count >= 2) AddSelector(b, chip, sources);
    if (!s.disableLineInTerminal) b.Copy(chip + kLineTerminal, 12);
    if (!s.disableLineInRecUnit) b.Copy(chip + kLineRecUnit, 10);
    if (!s.disableLineInAAUnit) b.Copy(chip + kLineThroughUnit, 10);
    if (!s.disableSpdifInTerminal) b.Copy(chip + kSpdifTerminal, 12);
    if (!s.disableStereoMixRecUnit) b.Copy(chip + kStereoMixUnit, 10);
    if (!s.disableSpdifInTerminal) b.Copy(chip + kSpdifUnit, 10);
}

}  // namespace

NTSTATUS TrimHva1Descriptors(PUSB_CONFIGURATION_DESCRIPTOR configuration, Hva1Switches& switches,
                             Hva1TrimRefusal* refusal) {
    PAGED_CODE();
    Hva1TrimRefusal unused;
    Hva1TrimRefusal& why = refusal != nullptr ? *refusal : unused;
    why = Hva1TrimRefusal{};
    PreAdjust(switches);
    if (switches.disable8ChOutSupported && switches.disable6ChOutSupported) {
        why.reason = "both the 8- and the 6-channel settings are disabled";
        return STATUS_UNSUCCESSFUL;
    }
    if (configuration == nullptr) return STATUS_UNSUCCESSFUL;
    auto* chip = reinterpret_cast<UCHAR*>(configuration);
    const ULONG total = configuration->wTotalLength;
    if (const char* broken = LayoutBreak(chip, total, &why.at); broken != nullptr) {
        why.reason = broken;
        return STATUS_UNSUCCESSFUL;
    }
    auto* work = static_cast<UCHAR*>(ExAllocatePoolWithTag(PagedPool, kWorkBytes, usb_tags::kHva1));
    if (work == nullptr) {
        why.reason = "no memory for the work buffer";
        return STATUS_UNSUCCESSFUL;
    }
    std::memset(work, 0, kWorkBytes);

    Builder b(work);
    b.Copy(chip, kStreamingTerminal);
    AddAudioControlPieces(b, chip, switches);
    base::WriteLe16(work + kHeader + 5, static_cast<USHORT>(b.Size() - kHeader));

    const Hva1Switches& s = switches;
    b.Copy(chip + kRenderInterface, 9);
    const struct {
        USHORT offset;
        UCHAR off;
    } alternates[] = {{kRender8Ch, s.disable8ChOutSupported},
                      {kRender2Ch, s.disable2ChOutSupported},
                      {kRender4Ch, s.disable4ChOutSupported},
                      {kRender6Ch, s.disable6ChOutSupported}};
    for (const auto& alternate : alternates)
        if (!alternate.off) b.Copy(chip + alternate.offset, kAlternateBytes);
    UCHAR* kept = b.Copy(chip + kRenderKept, kKeptBytes);
    base::WriteLe24(kept + kKeptFirstRate, 96000);
    if (SourcesOf(s).count > 0) b.Copy(chip + kRecordInterface, kRecordBytes);

    // Built from the chip's pieces, each no longer than it was: never longer.
    const ULONG size = b.Size();
    base::WriteLe16(work + 2, static_cast<USHORT>(size));
    std::memcpy(chip, work, size);
    std::memset(chip + size, 0, total - size);
    ExFreePoolWithTag(work, usb_tags::kHva1);
    return STATUS_SUCCESS;
}
