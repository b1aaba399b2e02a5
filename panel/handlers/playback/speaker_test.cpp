/*
 * Drives the shared sound player for the surround pages and mirrors its state on their buttons.
 * Toggle and PlayImage make the page the player's listener before they start a sound; ShowProgress
 * and ReleaseButtons set the buttons afterwards. No playing state is kept here: whether a test
 * runs is asked of the player when it is needed.
 */
#include "panel/handlers/playback/speaker_test.h"

#include <vector>

#include "panel/handlers/endpoint/speaker_images.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/main_page_services.h"
#include "panel/shell/sound_player.h"

namespace {

// Front left, centre, front right, side right, back right, back left, side
// left, subwoofer: around the listener, then the bass.
const std::vector<int> kSpeakerTestOrder = {0, 4, 1, 7, 3, 2, 6, 5};

CSoundPlayer* PlayerOf(const CBaseHandler& page) {
    IMainPageServices* main = page.GetMainPageServices();
    return main != nullptr ? &main->SoundPlayer() : nullptr;
}

}  // namespace

// The id is checked against the image table itself, so -1 or an id past its end gives an empty
// string, on which ShowProgress skips the image.
std::u16string SpeakerChannelToImage(int channel) {
    if (channel < 0 || channel >= static_cast<int>(std::size(kSpeakerTestImages))) return {};
    return std::u16string(kSpeakerTestImages[channel]);
}

namespace speaker_test {

void Toggle(CBaseHandler& page) {
    CSoundPlayer* player = PlayerOf(page);
    if (player == nullptr) return;
    if (!player->IsPlaying()) {
        player->SetListener(&page);
        player->PlaySequence(kSpeakerTestOrder);
    } else {
        player->Stop(true);
    }
    // IsPlaying is asked again after the start or stop, so a sequence that did not start leaves
    // the button unpressed.
    effect_family::SetCheck(page, u"BtnSpeakerTest", player->IsPlaying(), FALSE);
}

void PlayImage(CBaseHandler& page, const std::u16string& image) {
    CSoundPlayer* player = PlayerOf(page);
    if (player == nullptr) return;
    player->SetListener(&page);
    player->PlaySingle(SpeakerImageToChannel(image));
}

void ShowProgress(CBaseHandler& page, int channel, bool started) {
    CSoundPlayer* player = PlayerOf(page);
    effect_family::SetCheck(page, u"BtnSpeakerTest", player != nullptr && player->IsPlaying(), TRUE);
    const std::u16string image = SpeakerChannelToImage(channel);
    if (!image.empty()) effect_family::SetCheck(page, image.c_str(), started, TRUE);
}

void ReleaseButtons(CBaseHandler& page) {
    effect_family::SetCheck(page, u"BtnSpeakerTest", false, FALSE);
    for (int channel = 0; channel < static_cast<int>(std::size(kSpeakerTestImages)); ++channel)
        effect_family::SetCheck(page, SpeakerChannelToImage(channel).c_str(), false, FALSE);
}

}  // namespace speaker_test
