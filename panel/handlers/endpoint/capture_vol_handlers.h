#pragma once
// The line-in and microphone volume pages: the volume page base with the
// second (AA) control set, which these pages show, refresh and lay out
// themselves. The main channel group is the parent of "LeftChannel", the
// AA group the parent of "AALeft"; without the AA set the main group moves
// right by half the distance between the two, to sit where both were. The
// main group moves only when the AA group's visibility changes, measured
// from the place the markup gave it. The microphone page also locks the
// balance while an effect that needs equal channels runs, and shows a mono
// layout for a microphone whose second channel does not answer.
// UI thread only.
#include "panel/handlers/endpoint/vol_handler.h"
#include "platform/ui/window_types.h"

class CCaptureVolHandler : public CVolHandler {
public:
    // Whether the last refresh changed the AA group's visibility, and the
    // shift taken at the first refresh, for tests.
    bool AAVisibilityChanged() const { return aaVisibilityChanged_; }
    int AAShift() const { return aaShift_; }

protected:
    using CVolHandler::CVolHandler;
    // The AA group's part of a refresh. Skipped where the markup lacks
    // either group (a control with no group of its own has the page as
    // parent, which is never moved).
    void LayOutAAGroup();

private:
    CLayerWnd* GroupOf(const char16_t* slider) const;

    bool layoutSaved_ = false;
    bool aaVisibilityChanged_ = false;
    int aaShift_ = 0;
    RECT savedMain_ = {};
};

class CLineInVolHandler final : public CCaptureVolHandler {
public:
    CLineInVolHandler() : CCaptureVolHandler(u"LineInVolHandler") {}
    void RefreshPage() override;
};

class CMicrophoneVolHandler final : public CCaptureVolHandler {
public:
    CMicrophoneVolHandler() : CCaptureVolHandler(u"MicrophoneVolHandler") {}
    void RefreshPage() override;
    // The three effect switches, then the base's test.
    bool IsModified() override;

    // "Balance" greyed while an effect runs; an effect switched on (1) links
    // the pair and gives the right channel the left one's level.
    void UpdateBalanceLock();
    // The mono layout when channel 0 answers its level and channel 1 does
    // not.
    void UpdateChannelLayout();
    void ShowMonoLayout();
};
