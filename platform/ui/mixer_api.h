#pragma once
// The multimedia mixer calls the panel makes before Vista: how many mixers
// there are, opening one with a callback window, its capabilities and
// closing it. The machine's mixers are set by a test; an open mixer's
// callback window hears of line and control changes (ui::Mixers::Notify*).
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/windows_types.h"
#include "platform/kernel/machine.h"
#include "platform/ui/mmsystem_types.h"
#include "platform/ui/window_types.h"

ORV_DECLARE_HANDLE(HMIXER);
using LPHMIXER = HMIXER*;

constexpr DWORD CALLBACK_WINDOW = 0x00010000;
constexpr UINT MM_MIXM_LINE_CHANGE = 0x3D0;
constexpr UINT MM_MIXM_CONTROL_CHANGE = 0x3D1;

constexpr size_t MAXPNAMELEN = 32;
struct MIXERCAPSW {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    WCHAR szPname[MAXPNAMELEN];
    DWORD fdwSupport;
    DWORD cDestinations;
};
static_assert(sizeof(MIXERCAPSW) == 80);

UINT mixerGetNumDevs();
// Only a callback window (CALLBACK_WINDOW) or none is served.
MMRESULT mixerOpen(LPHMIXER mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
// `deviceId` is a mixer's index; `size` must be the structure's size.
MMRESULT mixerGetDevCapsW(UINT_PTR deviceId, MIXERCAPSW* caps, UINT size);
MMRESULT mixerClose(HMIXER mixer);

namespace ui {

class Mixers {
public:
    // The machine's mixers by name (none by default, as on a machine
    // without sound hardware).
    void SetDevices(std::vector<std::u16string> names);
    size_t DeviceCount() const;
    bool DeviceName(size_t index, std::u16string& name) const;
    size_t OpenCount() const;
    // Posts MM_MIXM_LINE_CHANGE or MM_MIXM_CONTROL_CHANGE (mixer handle,
    // `id`) to the callback window of every open mixer.
    void NotifyLineChange(DWORD lineId) const;
    void NotifyControlChange(DWORD controlId) const;

    HMIXER Open(UINT deviceId, HWND callbackWindow);
    bool Close(HMIXER mixer);

private:
    void Notify(UINT message, DWORD id) const;

    struct OpenMixer {
        HMIXER handle;
        UINT deviceId;
        HWND callbackWindow;
    };
    mutable std::mutex lock_;
    std::vector<std::u16string> devices_;
    std::vector<OpenMixer> open_;
    ULONG_PTR next_ = 0x5000;
};

Mixers& MachineMixers(kernel::Machine& machine);

}  // namespace ui
