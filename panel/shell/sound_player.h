#pragma once
// CSoundPlayer: the panel's one test-sound sequencer, owned by the main
// handler. It turns sound ids into files of the program's "sound\" folder,
// starts them through the driver instance, advances a sequence when the
// device tells that a sound ended (the main window's message 1134), and
// tells one listener page when each sound starts and ends.
//
// Threads: UI thread only. Stopping through a worker (StopTestSound of the
// handler base) is split: the UI thread takes the state back (BeginStop),
// the worker only stops the device's sound, and the UI thread tells the
// listener (EndStop), so no page code and no state change runs elsewhere.
#include <string>
#include <vector>

class ISoundPlayListener;

class CSoundPlayer {
public:
    CSoundPlayer();
    // Stops without the pause and closes the device's test sound.
    ~CSoundPlayer();
    CSoundPlayer(const CSoundPlayer&) = delete;
    CSoundPlayer& operator=(const CSoundPlayer&) = delete;

    void SetListener(ISoundPlayListener* listener) { listener_ = listener; }
    ISoundPlayListener* GetListener() const { return listener_; }
    bool IsPlaying() const { return playing_; }
    bool InSequence() const { return inSequence_; }
    int CurrentId() const { return currentId_; }

    // One sound; a playing one is stopped first (with the 100 ms pause). The
    // id already current does nothing. True when it started.
    bool PlaySingle(int id);
    // The ids one after another; dropped while a sequence plays. True when
    // the first playable id started.
    bool PlaySequence(std::vector<int> ids);
    // While playing: leaves the sequence, stops the device's sound, tells
    // the listener that the current id ended; then, with `pause`, 100 ms.
    void Stop(bool pause);
    // The device reports that the test sound ended.
    void OnSoundEnded();

    // The worker's stop in two halves: BeginStop takes the state back and
    // answers the id that played (-1 when nothing played); EndStop tells
    // the listener that it ended.
    int BeginStop();
    void EndStop(int id);

private:
    bool Play(int id);
    void Reset();
    void TellStarted(int id);
    void TellEnded(int id);

    ISoundPlayListener* listener_ = nullptr;  // not owned
    bool playing_ = false;
    bool inSequence_ = false;
    std::vector<int> ids_;
    size_t index_ = 0;
    int currentId_ = -1;
    int previousId_ = -1;
};

// The program folder's "sound\" file of the id when the file is there;
// empty for an id without a file (8, 9, 20 and above, negatives).
std::u16string GetTestSoundPath(int id);

// A listener that goes away leaves every sequencer of the process.
void ForgetSoundListener(const ISoundPlayListener* listener);
