#pragma once
// CAGCHandler: every page whose name contains "AGC" (no earlier factory row
// names it): one switch, "BtnEnableAGC", and optionally a slider "AGC", for
// the device's automatic gain control ("AGCControl") on the current
// endpoint. It neither reports nor refreshes after a change: the next
// refresh (after a device event, or when IsModified answers true) shows the
// device's state. UI thread only.
#include "panel/shell/base_handler.h"

class CAGCHandler : public CBaseHandler {
public:
    CAGCHandler();

    // 1 when the value truncates to a non-zero integer, else 0; true when
    // the write succeeded.
    virtual bool SetAGC(float value);
    // Inverts the switch as the device reports it now; always 1.
    virtual int ToggleAGC();
    // True when the switch reads, and reads non-zero (cached).
    virtual bool GetAGC();

    void RefreshPage() override;
    // False when the device has no "AGC" feature; else device against cache.
    bool IsModified() override;
    BOOL Click(LPCWSTR name) override;
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;
};
