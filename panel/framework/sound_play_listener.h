#pragma once
// What the test-sound sequencer tells the page that started it; no control
// name is passed. Calls come from the thread that stops or advances the
// sequencer (the UI thread, or a stop worker).
class ISoundPlayListener {
public:
    virtual void OnSoundPlayStarted(int soundId) = 0;
    virtual void OnSoundPlayEnded(int soundId) = 0;

protected:
    ~ISoundPlayListener() = default;
};
