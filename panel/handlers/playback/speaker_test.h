#pragma once
// The eight-channel speaker test the surround pages share: the test button,
// the speaker images, and what the page shows as the sequencer plays.
#include <string>

class CBaseHandler;

// The image of a test channel id (0-7); empty for any other id.
std::u16string SpeakerChannelToImage(int channel);
inline std::u16string UpdateSpeakerTestImages(int channel) { return SpeakerChannelToImage(channel); }

namespace speaker_test {

// Starts the eight channels (0, 4, 1, 7, 3, 2, 6, 5) with the page as the
// listener, or stops a playing test (with its pause); the button then
// shows whether the sequencer plays.
void Toggle(CBaseHandler& page);
// Plays the channel of the image alone, with the page as the listener.
void PlayImage(CBaseHandler& page, const std::u16string& image);
// The button shows whether the sequencer plays, the channel's image whether
// it started (true) or ended; both redrawn. Missing controls are skipped.
void ShowProgress(CBaseHandler& page, int channel, bool started);
// The button and every image shown not pressed, without redraw.
void ReleaseButtons(CBaseHandler& page);

}  // namespace speaker_test
