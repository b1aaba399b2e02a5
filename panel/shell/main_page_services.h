#pragma once
// What pages ask of the main window's handler beyond IMainHandler: its
// test-sound sequencer, and bringing the main window's master slider up to
// date after a page changed a volume. CMainHandler implements it; pages
// reach it through CBaseHandler::GetMainPageServices. UI thread only.
class CSoundPlayer;

class IMainPageServices {
public:
    virtual CSoundPlayer& SoundPlayer() = 0;
    // "SpeakerVol": disabled without a main endpoint, else enabled at the
    // master volume x 100 (redrawn).
    virtual void SyncSpeakerVolumeSlider() = 0;

protected:
    ~IMainPageServices() = default;
};
