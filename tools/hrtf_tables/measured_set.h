#pragma once
// The measured head-related impulse responses the virtualiser's tables are
// made from: the horizontal plane of a SOFA file (read with libmysofa, which
// only this tool links), at 44.1 kHz.
#include <string>
#include <vector>

// The sampling rate of the measured set, which the designed responses keep.
inline constexpr double kMeasuredRate = 44100.0;

struct MeasuredPair {
    std::vector<double> left;   // left ear
    std::vector<double> right;  // right ear
};

class MeasuredSet {
public:
    // False (with a message on stderr) when the file cannot be read, is not
    // at 44.1 kHz or lacks a horizontal-plane response every 5 degrees.
    bool Load(const std::string& path);
    // Azimuth in degrees, counter-clockwise from the front (90 = left), a
    // multiple of 5; wrapped into 0 ... 355.
    const MeasuredPair& At(int azimuth) const;
    size_t Length() const { return length_; }

private:
    std::vector<MeasuredPair> plane_;  // index = azimuth / 5
    size_t length_ = 0;
};
