#pragma once
// Where the skin demo's controls stand, in dialog coordinates. Plain
// numbers, so tests that include X11 headers can use them too.

namespace skindemo {

struct Box {
    int left, top, right, bottom;
};

constexpr Box kOkRect{16, 56, 112, 88};
constexpr Box kApplyRect{128, 56, 224, 88};  // disabled
constexpr Box kSurroundRect{16, 104, 36, 124};
constexpr Box kLowRect{16, 136, 36, 156};
constexpr Box kHighRect{16, 164, 36, 184};
constexpr Box kListRect{244, 56, 464, 206};
constexpr Box kVolumeRect{16, 250, 216, 274};
constexpr int kVolumeStart = 25;

}  // namespace skindemo
