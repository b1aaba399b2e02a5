#include "panel/panels/feature_logo_table.h"

#include <algorithm>

namespace {

// The skin's logo controls are named "Logo" and the feature.
constexpr FeatureLogoRow kFeatureLogoRows[] = {
    {u"LogoUlvoSurround71", u"IsSupportUlvoSurround71", false, 2},
    {u"LogoUlvoSurroundHeadPhone", u"UlvoSurroundHeadPhone", false, 0},
    {u"LogoUlvoSurroundSpeakers", u"UlvoSurroundSpeakers", false, 0},
    {u"LogoVirtual", u"Virtual", false, 0},
    {u"LogoEQ", u"EQ", false, 0},
    {u"LogoEM", u"EM", false, 0},
    {u"LogoKaraoke", u"Karaoke", false, 0},
    {u"LogoLowdrift", u"Lowdrift", false, 0},
    {u"LogoOrbiqa", u"Orbiqa", false, 0},
    {u"LogoUlvoGlintra", u"UlvoGlintra", false, 0},
    {u"LogoUlvoDynamicBass", u"UlvoDynamicBass", false, 0},
    {u"LogoUlvoSmartVolume", u"UlvoSmartVolume", false, 0},
    {u"LogoUlvoVoiceClarity", u"UlvoVoiceClarity", false, 0},
    {u"LogoDolbyHPVS", u"DolbyHPVS", false, 0},
    {u"LogoDolbyHPV2", u"DolbyHPV2", false, 0},
    {u"LogoDolbyPLIIx", u"DolbyPLIIx", false, 0},
    {u"LogoDolbyDigitalLive", u"IsSupportDolbyDigitalLive", false, 0},
    {u"LogoDTSSS", u"DTSSS", false, 0},
    {u"LogoDTSNeoPC", u"DTSNeoPC", false, 0},
    {u"LogoDTSInteractive", u"IsSupportDTSInteractive", false, 0},
    {u"LogoASIO", u"ASIO", false, 0},
    {u"LogoBeamForming", u"BeamForming", true, 0},
    {u"LogoAEC", u"AEC", true, 0},
    {u"LogoENC", u"ENC", true, 0},
    {u"LogoNoiseReduction", u"NoiseReduction", true, 0},
    {u"LogoUlvoMimicra", u"UlvoMimicra", true, 0},
};

}  // namespace

std::span<const FeatureLogoRow> FeatureLogoTable() { return kFeatureLogoRows; }

std::vector<int> FoldFeatureLogoGroups(std::span<const FeatureLogoRow> rows, std::vector<int> flags) {
    flags.resize(rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t members = static_cast<size_t>(std::max(rows[i].members, 0));
        if (members == 0 || i + members >= rows.size()) continue;
        const auto first = flags.begin() + static_cast<std::ptrdiff_t>(i + 1);
        const auto last = first + static_cast<std::ptrdiff_t>(members);
        if (!std::all_of(first, last, [](int flag) { return flag == 1; })) continue;
        flags[i] = 1;
        std::fill(first, last, 0);
    }
    return flags;
}

bool FeatureLogoPosition(int shown, int k, SIZE canvas, SIZE logo, POINT& at) {
    if (shown <= 0 || k < 0 || k >= std::min(shown, kLogosPerRow * kMaxLogoRows)) return false;
    const int step = static_cast<int>(logo.cx) + kLogoGap;
    const int rows = std::min((shown + kLogosPerRow - 1) / kLogosPerRow, kMaxLogoRows);
    const int perRow = shown <= kLogosPerRow ? shown : kLogosPerRow;
    at.x = (static_cast<int>(canvas.cx) - perRow * step) / 2 + (k % kLogosPerRow) * step;
    at.y = static_cast<int>(canvas.cy) - (rows - k / kLogosPerRow) * static_cast<int>(logo.cy);
    return true;
}
