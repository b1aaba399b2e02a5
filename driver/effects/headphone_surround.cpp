/*
 * Keeps two sets of room, angle and variant and hands the active one to the virtualiser as codes,
 * then renders or folds each block in place. A setter stores its value first and passes it on only
 * if its set belongs to the current mode, so the inactive set can be prepared silently. SetFormat
 * decides whether the virtualiser can run at all, and Process combines that answer with the enable
 * flag anew for each block, so switching between rendering and folding needs no new format.
 */
#include "driver/effects/headphone_surround.h"

#include <iterator>

#include "driver/virtualizer/virtualizer_pool_tags.h"

namespace {

// Selections 0 to 3 are aliases of 25, 30, 35 and 40: both 2 and 35 give 34, or 35 with the
// variant flag. Selection 31 gives 31 either way.
struct AngleRow {
    ULONG selection;
    LONG plainCode;    // variant flag 0
    LONG variantCode;  // variant flag nonzero
};

// Sorted by selection.
constexpr AngleRow kAngleRows[] = {
    {.selection = 0, .plainCode = 24, .variantCode = 25},  {.selection = 1, .plainCode = 29, .variantCode = 30},
    {.selection = 2, .plainCode = 34, .variantCode = 35},  {.selection = 3, .plainCode = 39, .variantCode = 40},
    {.selection = 25, .plainCode = 24, .variantCode = 25}, {.selection = 30, .plainCode = 29, .variantCode = 30},
    {.selection = 31, .plainCode = 31, .variantCode = 31}, {.selection = 35, .plainCode = 34, .variantCode = 35},
    {.selection = 40, .plainCode = 39, .variantCode = 40},
};

constexpr ULONG kCtcDegrees[] = {5, 10, 15, 20, 30};

// Close to the square root of one half, so a centre signal split over two outputs keeps its power.
constexpr float kCentreWeight = 0.707f;
constexpr ULONG kVirtualiserInputs = 8;
constexpr ULONG kVirtualiserBlock = 256;
// Halves the sum but does not bound it: eight channels at 1.0 still fold to 0.5 x 4.707, about
// 2.35, which is left to the unit's limiter.
constexpr float kFoldGain = 0.5f;

}  // namespace

// Nonpaged because Process uses the object at DISPATCH_LEVEL. The allocation may give null, which
// is why the code tests the pointer before use.
CHeadphoneSurround::CHeadphoneSurround()
    : virtualiser_(new (NonPagedPool, virtualizer_tags::kApp) CHeadphoneSurroundApp) {}

CHeadphoneSurround::~CHeadphoneSurround() { delete virtualiser_; }

LONG CHeadphoneSurround::AngleCode(ULONG variant, ULONG selection) {
    for (const AngleRow& row : kAngleRows)
        if (row.selection == selection) return variant ? row.variantCode : row.plainCode;
    return -1;
}

ULONG CHeadphoneSurround::CtcAngleDegrees(ULONG selection) {
    // The table has five entries, so 3 becomes 20 while 5 is already outside it and stays 5.
    return selection < std::size(kCtcDegrees) ? kCtcDegrees[selection] : selection;
}

void CHeadphoneSurround::ApplyHeadphoneSet() {
    // Room and angle travel together, so changing one sends the stored other one again.
    if (virtualiser_ != nullptr && speakerMode_ == 0)
        virtualiser_->Fir().SetRoomAngle(static_cast<LONG>(headphoneRoom_), AngleCode(headphoneVariant_, headphoneAngle_));
}

void CHeadphoneSurround::ApplySpeakerSet() {
    if (virtualiser_ != nullptr && speakerMode_ != 0)
        virtualiser_->Fir().SetRoomAngle(static_cast<LONG>(speakerRoom_), AngleCode(speakerVariant_, speakerAngle_));
}

// The crosstalk stage runs only in speaker mode.
void CHeadphoneSurround::ApplyCtcAngle() {
    if (virtualiser_ != nullptr) virtualiser_->Fir().SetCtcAngle(speakerMode_ != 0 ? static_cast<LONG>(ctcAngle_) : 0);
}

void CHeadphoneSurround::SetEnable(ULONG enable) { enable_ = enable; }

void CHeadphoneSurround::SetSpeakerMode(ULONG speakerMode) {
    // Stored before the call, because ApplyCtcAngle reads the new mode to choose between the kept
    // angle and 0.
    speakerMode_ = speakerMode;
    ApplyCtcAngle();
}

void CHeadphoneSurround::SetCtcAngle(ULONG selection) {
    ctcAngle_ = CtcAngleDegrees(selection);
    ApplyCtcAngle();
}

void CHeadphoneSurround::SetHeadphoneRoom(ULONG room) {
    headphoneRoom_ = room;
    ApplyHeadphoneSet();
}

void CHeadphoneSurround::SetHeadphoneAngle(ULONG selection) {
    headphoneAngle_ = selection;
    ApplyHeadphoneSet();
}

void CHeadphoneSurround::SetHeadphoneVariant(ULONG variant) {
    headphoneVariant_ = variant;
    ApplyHeadphoneSet();
}

void CHeadphoneSurround::SetSpeakerRoom(ULONG room) {
    speakerRoom_ = room;
    ApplySpeakerSet();
}

void CHeadphoneSurround::SetSpeakerAngle(ULONG selection) {
    speakerAngle_ = selection;
    ApplySpeakerSet();
}

void CHeadphoneSurround::SetSpeakerVariant(ULONG variant) {
    speakerVariant_ = variant;
    ApplySpeakerSet();
}

LONG CHeadphoneSurround::ActiveAngleCode() const {
    return speakerMode_ ? AngleCode(speakerVariant_, speakerAngle_) : AngleCode(headphoneVariant_, headphoneAngle_);
}

// The count is kept without a virtualiser too, so the fold never reads
// channels 6 and 7 of a stream that has none.
int CHeadphoneSurround::SetFormat(const WAVEFORMATEX& format) {
    if (format.nChannels == 0 || format.nChannels > 8) return -1;
    channelCount_ = format.nChannels;
    // Cleared before formatting, so an early return or a failed format leaves Process folding.
    virtualiserRuns_ = false;
    if (virtualiser_ == nullptr) return -1;
    // The rendering is stereo whatever the count: a mono stream gets two
    // outputs too (its owner hands over eight channel buffers).
    const ULONG outputs = channelCount_ < 2 ? 2 : channelCount_;
    const int result = virtualiser_->SetFormat(format.nSamplesPerSec, kVirtualiserInputs, outputs, kVirtualiserBlock);
    virtualiserRuns_ = result == 1 && virtualiser_->CanRun();
    return virtualiserRuns_ ? 1 : 0;
}

void CHeadphoneSurround::Process(float* const* channels, ULONG frames) {
    if (channels == nullptr) return;
    if (Renders())
        virtualiser_->Process(channels, 2, channels, channelCount_, frames);
    else
        Fold(channels, frames);
}

void CHeadphoneSurround::Fold(float* const* channels, ULONG frames) const {
    // One channel is already output channel 0; two are already stereo.
    if (channelCount_ <= 2) return;
    // Channels 6 and 7 are read only when the stream has both.
    const bool sides = channelCount_ == 8;
    for (ULONG t = 0; t < frames; ++t) {
        // Channel 2 alone at 1.0 gives about 0.354 on each side, channel 3 alone gives 0.5 on
        // each; channels 4 and 5 go to one side only.
        float left = kFoldGain * (channels[0][t] + kCentreWeight * channels[2][t] + channels[3][t] + channels[4][t]);
        float right = kFoldGain * (channels[1][t] + kCentreWeight * channels[2][t] + channels[3][t] + channels[5][t]);
        if (sides) {
            left += kFoldGain * channels[6][t];
            right += kFoldGain * channels[7][t];
        }
        channels[0][t] = left;
        channels[1][t] = right;
    }
}
