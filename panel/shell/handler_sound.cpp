// The handler base's test-sound stop and the mute button it keeps in line
// with the output endpoints.
#include <memory>

#include "panel/device/driver_instance_interface.h"
#include "panel/shell/base_handler.h"
#include "panel/shell/main_page_services.h"
#include "panel/shell/output_endpoints.h"
#include "panel/shell/sound_player.h"
#include "panel/skin/ix_skin_button.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_object.h"
#include "platform/ui/sync_api.h"

namespace {

constexpr DWORD kSoundStopWaitMs = 5000;

// Owned by the waiting UI thread and the stop worker together: a worker
// still stopping after the wait has its event and driver to the end.
struct SoundStopWork {
    IDriverInstance* driver = nullptr;
    HANDLE done = nullptr;
    ~SoundStopWork() {
        if (done != nullptr) CloseHandle(done);
    }
};

DWORD RunSoundStop(LPVOID parameter) {
    std::unique_ptr<std::shared_ptr<SoundStopWork>> share(static_cast<std::shared_ptr<SoundStopWork>*>(parameter));
    SoundStopWork& work = **share;
    work.driver->StopTestSound();
    SetEvent(work.done);
    return 0;
}

}  // namespace

IMainPageServices* CBaseHandler::GetMainPageServices() const {
    if (window_ == nullptr) return nullptr;
    CxSkinObject* root = CxSkinObject::FromLayer(window_->GetRootLayer());
    return root != nullptr ? dynamic_cast<IMainPageServices*>(root->GetAttachedHandler()) : nullptr;
}

// The sequencer's state and the listener stay on the UI thread; the worker
// only stops the device's sound, which may hang.
void CBaseHandler::StopTestSound(bool keepListener) {
    IMainPageServices* main = GetMainPageServices();
    IDriverInstance* driver = GetAppDriverInstance();
    if (main == nullptr || driver == nullptr) return;
    CSoundPlayer& player = main->SoundPlayer();
    if (!player.IsPlaying()) return;
    if (!keepListener) player.SetListener(nullptr);
    const int id = player.BeginStop();
    auto work = std::make_shared<SoundStopWork>();
    work->driver = driver;
    work->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto* share = new std::shared_ptr<SoundStopWork>(work);
    HANDLE worker = work->done != nullptr ? CreateThread(nullptr, 0, &RunSoundStop, share, 0, nullptr) : nullptr;
    if (worker == nullptr) {
        delete share;
        driver->StopTestSound();
    } else {
        WaitForSingleObject(work->done, kSoundStopWaitMs);
        CloseHandle(worker);
    }
    player.EndStop(id);
}

void CBaseHandler::SyncSpeakerMuteButton() {
    auto* button = dynamic_cast<IxSkinButton*>(FindControl(u"SpeakerMute"));
    IDriverInstance* driver = GetAppDriverInstance();
    if (button == nullptr || driver == nullptr) return;
    if (driver->HasMainEndpoint() == 0) {
        button->EnableWindow(FALSE, TRUE);
        return;
    }
    button->EnableWindow(TRUE, FALSE);
    button->SetCheck(AreAllOutputsMuted(*driver) ? TRUE : FALSE, TRUE);
}
