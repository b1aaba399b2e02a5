#pragma once
// IHandler: the page-handler interface. One handler serves a markup window,
// canvas or menu with a name; it is every control listener at once, in this
// order, and the skin objects it is attached to give it back with Release.
// More operations join it as the shell grows (notifications,
// modified check, element visibility and enabling).
#include <string>

#include "panel/shell/sound_play_listener.h"
#include "panel/skin/skin_listeners.h"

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
    virtual std::u16string GetName() const = 0;
    // Reads the device state the page shows into its controls and redraws
    // the attached window; markup calls it once a named page is built.
    virtual void RefreshPage() = 0;
    // window: the layer the handler serves (a dialog's root or a canvas).
    virtual void Attach(CLayerWnd* window) = 0;
    // Destroys the handler.
    virtual void Release() = 0;
    // The window or page it serves is going away: its test sounds stop.
    virtual void StopSpeakerTest() {}

protected:
    virtual ~IHandler() = default;
};
