#pragma once
// The speaker images of the speaker tests, by name: the test channel id an
// image plays (0 front left ... 7 side right). Header-only: the playback
// pages and the channel settings pages both look it up.
#include <string_view>

inline constexpr std::u16string_view kSpeakerTestImages[] = {u"ImgLF",     u"ImgRF",     u"ImgLB", u"ImgRB",
                                                             u"ImgCenter", u"ImgWoofer", u"ImgLS", u"ImgRS"};

// The channel of a speaker image; 0 for any other name.
inline int SpeakerImageToChannel(std::u16string_view image) {
    for (int channel = 0; channel < static_cast<int>(std::size(kSpeakerTestImages)); ++channel)
        if (image == kSpeakerTestImages[channel]) return channel;
    return 0;
}
