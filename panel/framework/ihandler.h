#pragma once
// IHandler: the page-handler interface. One handler serves a markup window,
// canvas or menu with a name; it is every control listener at once, in this
// order, and the skin objects it is attached to give it back with Release.
// Its own operations follow the panel listener's in one dispatch table, in
// the order declared here (the layout other modules rely on).
#include <string>

#include "panel/framework/skin_listeners.h"
#include "panel/framework/sound_play_listener.h"
#include "platform/ui/window_types.h"

class CLayerWnd;

class IHandler : public IEventListener,
                 public IxSkinPanelListener,
                 public IxSkinButtonListener,
                 public IxSkinComboBoxListener,
                 public IxSkinTextBoxListener,
                 public IxSkinMenuListener,
                 public IPanelVirtualSpeakerListener,
                 public IxSkinSliderListener,
                 public ISoundPlayListener,
                 public IxSkinColorSelectListener,
                 public IxSkinStaticListener {
public:
    // 2.
    virtual std::u16string GetName() const = 0;
    // 3. Reads the device state the page shows into its controls and redraws
    // the attached window; markup calls it once a named page is built.
    virtual void RefreshPage() = 0;
    // 4. A device notification of that kind (reserved is always 0); only the
    // main window's handler acts on it.
    virtual void OnDriverNotify(int reserved, int kind, LPARAM data) = 0;
    // 5. window: the layer the handler serves (a dialog's root or a canvas).
    virtual void Attach(CLayerWnd* window) = 0;
    // 6. The window or page it serves is going away: stop test sounds.
    virtual void StopSpeakerTest() = 0;
    // 7. True keeps the page alive, hidden, when the user leaves it.
    virtual bool KeepPageCached() = 0;
    // 8. Destroys the handler.
    virtual void Release() = 0;
    // 9. A property the page shows differs between the device and the cache.
    virtual bool IsModified() = 0;
    // 10, 11. Whether the named control is to be shown / enabled under the
    // device's current capabilities.
    virtual bool IsElementVisible(LPCWSTR name) = 0;
    virtual bool IsElementEnabled(LPCWSTR name) = 0;

protected:
    // 12.
    virtual ~IHandler() = default;
};
