/*
 * Keeps a machine's mixer names and the handles opened on them, and answers the mixer calls from
 * these. The free functions check their arguments, reach the current machine's Mixers and turn its
 * results into MMSYSERR codes. One mutex guards the names, the open handles and the handle
 * counter. Replacing the names leaves handles already open as they are.
 */
#include <algorithm>
#include <cstring>

#include "platform/ui/mixer_api.h"
#include "platform/ui/window_api.h"

namespace ui {

void Mixers::SetDevices(std::vector<std::u16string> names) {
    std::lock_guard guard(lock_);
    devices_ = std::move(names);
}

size_t Mixers::DeviceCount() const {
    std::lock_guard guard(lock_);
    return devices_.size();
}

bool Mixers::DeviceName(size_t index, std::u16string& name) const {
    std::lock_guard guard(lock_);
    if (index >= devices_.size()) return false;
    name = devices_[index];
    return true;
}

size_t Mixers::OpenCount() const {
    std::lock_guard guard(lock_);
    return open_.size();
}

void Mixers::NotifyLineChange(DWORD lineId) const { Notify(MM_MIXM_LINE_CHANGE, lineId); }
void Mixers::NotifyControlChange(DWORD controlId) const { Notify(MM_MIXM_CONTROL_CHANGE, controlId); }

// Copies the open list so that the lock is not held while messages are posted; a mixer closed in
// between may still be sent one last message.
void Mixers::Notify(UINT message, DWORD id) const {
    std::vector<OpenMixer> open;
    {
        std::lock_guard guard(lock_);
        open = open_;
    }
    for (const OpenMixer& mixer : open) {
        if (mixer.callbackWindow != nullptr)
            PostMessageW(mixer.callbackWindow, message, reinterpret_cast<WPARAM>(mixer.handle), id);
    }
}

HMIXER Mixers::Open(UINT deviceId, HWND callbackWindow) {
    std::lock_guard guard(lock_);
    if (deviceId >= devices_.size()) return nullptr;
    HMIXER handle = reinterpret_cast<HMIXER>(next_);
    // Handles count up from 0x5000 in steps of 4 (0x5000, 0x5004, 0x5008) and are not handed out
    // again after Close, so a stale handle matches no later mixer.
    next_ += 4;
    open_.push_back({handle, deviceId, callbackWindow});
    return handle;
}

bool Mixers::Close(HMIXER mixer) {
    std::lock_guard guard(lock_);
    return std::erase_if(open_, [&](const OpenMixer& each) { return each.handle == mixer; }) > 0;
}

Mixers& MachineMixers(kernel::Machine& machine) { return machine.Get<Mixers>(); }

}  // namespace ui

UINT mixerGetNumDevs() { return static_cast<UINT>(ui::MachineMixers(kernel::CurrentMachine()).DeviceCount()); }

MMRESULT mixerOpen(LPHMIXER mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR, DWORD flags) {
    if (mixer == nullptr) return MMSYSERR_INVALPARAM;
    *mixer = nullptr;
    if (flags != 0 && flags != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
    HWND window = flags == CALLBACK_WINDOW ? reinterpret_cast<HWND>(callback) : nullptr;
    // CALLBACK_WINDOW with a null window is accepted: the mixer opens, and Notify passes it over.
    if (window != nullptr && !IsWindow(window)) return MMSYSERR_INVALPARAM;
    *mixer = ui::MachineMixers(kernel::CurrentMachine()).Open(deviceId, window);
    return *mixer != nullptr ? MMSYSERR_NOERROR : MMSYSERR_BADDEVICEID;
}

MMRESULT mixerGetDevCapsW(UINT_PTR deviceId, MIXERCAPSW* caps, UINT size) {
    if (caps == nullptr || size != sizeof(MIXERCAPSW)) return MMSYSERR_INVALPARAM;
    std::u16string name;
    if (!ui::MachineMixers(kernel::CurrentMachine()).DeviceName(deviceId, name)) return MMSYSERR_BADDEVICEID;
    std::memset(caps, 0, sizeof(*caps));
    // One place stays for the terminator, which the memset has already written: a name of 40
    // characters is cut to 31.
    const size_t length = std::min(name.size(), MAXPNAMELEN - 1);
    std::copy_n(name.begin(), length, caps->szPname);
    caps->cDestinations = 1;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer) {
    return ui::MachineMixers(kernel::CurrentMachine()).Close(mixer) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}
