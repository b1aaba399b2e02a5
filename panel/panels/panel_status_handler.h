#pragma once
// CPanelStatusHandler: the status bar, the side panel that alternates with
// the profile strip ("PanelStatus"). It shows the default render and capture
// endpoints by name, the render endpoint's channel configuration and sample
// rate, and an icon per effect the two endpoints support, enabled while the
// effect is on, laid out in four groups. It takes no input: every value is
// read from the device (and kept in the property-value cache) when drawn.
// UI thread only; the main handler keeps it and calls UpdateStatus with a
// property name that carries no endpoint prefix.
#include <span>
#include <string>
#include <vector>

#include "panel/shell/base_handler.h"
#include "panel/shell/side_panel_handlers.h"

class CxSkinCtrl;

// One effect the bar shows: its switch, its icon control (the code the
// groups use), the feature tested on the endpoint's type name and whether
// it is read on the default capture endpoint (else the render one).
struct EffectStatusRow {
    const char16_t* switchProperty;
    const char16_t* icon;
    const char16_t* feature;
    bool capture;
};
std::span<const EffectStatusRow> EffectStatusTable();

class CPanelStatusHandler : public CBaseHandler, public IPanelStatusHandler {
public:
    CPanelStatusHandler();

    // Names, channels, rate, icons and their layout, then the panel redrawn.
    void RefreshPage() override;
    // The device differs from the cache in what the bar shows: the channel
    // count, the rate, and the switches of the effects whose icons show,
    // with the voice morph while the echo is off and the brand surround's
    // headphone flag while the surround is on. A value never cached or
    // unreadable now is no change, so the bar is not redrawn every tick for
    // values it never showed.
    bool IsModified() override;

    // After one property changed: an empty name is a full update; the
    // channel count updates the labels and the icons' states, the rate its
    // text; a switch re-evaluates its icons (an icon two switches share
    // follows both). Nothing is laid out again; the control touched last
    // is redrawn.
    void UpdateStatus(LPCWSTR name);
    // IPanelStatusHandler: the main handler's call, the property without
    // its endpoint prefix in `property`.
    void UpdateStatus(LPCWSTR ignored, LPCWSTR property) override;
    // The language texts applied again to every control of the panel.
    void Relabel() override;

    // The steps, in the order a full update runs them.
    void ShowMethod();
    // The last channel label looked up ("7.1"), or null.
    CxSkinCtrl* ShowChannels();
    // "KHzVaule", or null when it is missing or nothing was written.
    CxSkinCtrl* ShowSampleRate();
    void UpdateEffectIcons();
    void LayoutWrapPanels();

    bool IsEffectSupported(const EffectStatusRow& row);
    LONG IsEffectOn(const EffectStatusRow& row);

private:
    // Whether an icon shows as on: the row's own state, or for an icon that
    // several rows share, whether a supported one of them is on.
    bool IconOn(const EffectStatusRow& row);
};

// The codes of a group text, split at every "|"; an empty text gives none.
std::vector<std::u16string> SplitCodes(std::u16string_view text);
