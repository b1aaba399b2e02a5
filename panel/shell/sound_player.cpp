#include "panel/shell/sound_player.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "panel/device/driver_instance_interface.h"
#include "panel/framework/app_services.h"
#include "panel/framework/sound_play_listener.h"
#include "platform/ui/find_file_api.h"
#include "platform/ui/sync_api.h"

namespace {

// Sorted by id; ids without a row have no file.
constexpr const char16_t* kTestSoundFiles[] = {
    u"L-Front.wav",          u"R-Front.wav",         u"L-BackSurround.wav", u"R-BackSurround.wav",
    u"Center.wav",           u"Subwoofer.wav",       u"L-Surround.wav",     u"R-Surround.wav",
    nullptr,                 nullptr,                u"Cantrix\\normal.wav", u"Cantrix\\cartoon.wav",
    u"Cantrix\\female.wav",  u"Cantrix\\male.wav",   u"Cantrix\\monster.wav", u"Vol\\Tone_2.wav",
    u"Vol\\Mode4.wav",       u"Vol\\Mode1.wav",      u"Vol\\Mode2.wav",     u"Vol\\Mode3.wav",
};

// A replaced sound stops the device before the next one starts.
constexpr DWORD kReplacePauseMs = 100;

struct LiveSoundPlayers {
    std::mutex lock;
    std::set<CSoundPlayer*> players;
};
LiveSoundPlayers& SoundPlayers() {
    static LiveSoundPlayers live;
    return live;
}

IDriverInstance* SoundDriver() { return GetAppDriverInstance(); }

}  // namespace

std::u16string GetTestSoundPath(int id) {
    if (id < 0 || static_cast<size_t>(id) >= std::size(kTestSoundFiles) || kTestSoundFiles[id] == nullptr) return {};
    IAppServices* app = GetAppServices();
    if (app == nullptr) return {};
    const std::u16string path = app->ProgramFolder() + u"sound\\" + kTestSoundFiles[id];
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return {};
    FindClose(search);
    return path;
}

void ForgetSoundListener(const ISoundPlayListener* listener) {
    LiveSoundPlayers& live = SoundPlayers();
    std::lock_guard guard(live.lock);
    for (CSoundPlayer* player : live.players)
        if (player->GetListener() == listener) player->SetListener(nullptr);
}

CSoundPlayer::CSoundPlayer() {
    LiveSoundPlayers& live = SoundPlayers();
    std::lock_guard guard(live.lock);
    live.players.insert(this);
}

CSoundPlayer::~CSoundPlayer() {
    {
        LiveSoundPlayers& live = SoundPlayers();
        std::lock_guard guard(live.lock);
        live.players.erase(this);
    }
    Stop(false);
    if (IDriverInstance* driver = SoundDriver()) driver->CloseTestSound();
}

void CSoundPlayer::Reset() {
    currentId_ = -1;
    playing_ = false;
    inSequence_ = false;
    index_ = 0;
}

void CSoundPlayer::TellStarted(int id) {
    if (listener_ != nullptr) listener_->OnSoundPlayStarted(id);
}

void CSoundPlayer::TellEnded(int id) {
    if (listener_ != nullptr) listener_->OnSoundPlayEnded(id);
}

// The current id is set before the file is looked for, so a missing file
// still counts as the id asked for.
bool CSoundPlayer::Play(int id) {
    currentId_ = id;
    const std::u16string path = GetTestSoundPath(id);
    IDriverInstance* driver = SoundDriver();
    if (path.empty() || driver == nullptr) return false;
    driver->CloseTestSound();
    playing_ = true;
    // The driver instance answers 1 when the device took the sound.
    const bool started = driver->PlayTestSound(path, id) != 0;
    if (started) TellStarted(id);
    return started;
}

int CSoundPlayer::BeginStop() {
    if (!playing_) return -1;
    const int id = currentId_;
    Reset();
    return id;
}

void CSoundPlayer::EndStop(int id) {
    if (id >= 0) TellEnded(id);
}

void CSoundPlayer::Stop(bool pause) {
    if (!playing_) return;
    const int id = BeginStop();
    if (IDriverInstance* driver = SoundDriver()) driver->StopTestSound();
    TellEnded(id);
    if (pause) Sleep(kReplacePauseMs);
}

bool CSoundPlayer::PlaySingle(int id) {
    if (id == currentId_) return false;
    if (playing_) {
        previousId_ = currentId_;
        Stop(true);
    } else {
        previousId_ = id;
    }
    const bool started = Play(id);
    if (!started) Reset();
    return started;
}

bool CSoundPlayer::PlaySequence(std::vector<int> ids) {
    if (inSequence_) return false;
    if (playing_) Stop(true);
    if (ids.empty()) return false;
    ids_ = std::move(ids);
    index_ = 0;
    if (!Play(ids_[0])) {
        Reset();
        return false;
    }
    inSequence_ = true;
    return true;
}

void CSoundPlayer::OnSoundEnded() {
    if (!playing_) return;
    if (inSequence_) {
        // The flags are clear before the last end is told, so the listener
        // sees an idle sequencer.
        const int ended = currentId_;
        const bool last = index_ + 1 >= ids_.size();
        if (last) {
            playing_ = false;
            inSequence_ = false;
        }
        TellEnded(ended);
        if (!last) {
            bool started = false;
            while (!started && ++index_ < ids_.size()) started = Play(ids_[index_]);
            if (!started) {
                playing_ = false;
                inSequence_ = false;
                TellEnded(currentId_);
            }
        }
    } else if (previousId_ == currentId_) {
        playing_ = false;
        TellEnded(currentId_);
    } else {
        // The end of the sound this one replaced: the new one still plays,
        // and its listener must not hear that it ended.
        previousId_ = currentId_;
    }
    if (!playing_) Reset();
}
