#pragma once
// CMicInBoostHandler: the microphone boost of the current capture endpoint,
// "BoostControl". From Vista on a float whose integer parameter selects the
// value (0), the range's upper (1) and lower (2) ends and the step (3); the
// page is a slider, or a check box between the range's ends when the range
// holds fewer than two steps. Before Vista an integer switch shown as 0 or
// 20, always the check box. UI thread only (the device's boost event
// refreshes the page through the main window's queue).
//
// A range end or step that is not finite, does not fit 32 bits, or a step
// that truncates to 0 or less, counts as a read that failed; an inverted
// range gives the check box.
#include "panel/shell/base_handler.h"

class IMicInBoostHandler {
public:
    virtual bool SetBoost(float value) = 0;

protected:
    ~IMicInBoostHandler() = default;
};

class CMicInBoostHandler final : public CBaseHandler, public IMicInBoostHandler {
public:
    CMicInBoostHandler() { name_ = u"MicInBoostHandler"; }

    void RefreshPage() override;
    bool IsModified() override;
    // True when the write succeeded; a value that is not finite or does not
    // fit 32 bits is not written. "BoostValue" shows the current boost after.
    bool SetBoost(float value) override;
    // "Boost": every report writes; any other slider answers false.
    BOOL ValueChanged(LPCWSTR name, float value, BOOL isFinal) override;
    // "BtnEnableBoost" toggles; other names do nothing. Always 1.
    BOOL Click(LPCWSTR name) override;
    // Between the range's ends: the upper one when the device reads 0, else
    // the lower one; 0 when the read fails. A refused write shows the box as
    // the device kept it.
    BOOL ToggleBoost();
    void ShowBoostMode(bool checkBoxMode);

    static void InitEndpointDefaults(LONG endpointType);

    int GetCurrent() const { return current_; }
    int GetUpper() const { return upper_; }
    int GetLower() const { return lower_; }
    int GetStep() const { return step_; }
    bool InCheckBoxMode() const { return checkBoxMode_; }

private:
    void ReadRangeAndValue();
    void ShowCurrent(BOOL redraw);

    int current_ = 0;
    int upper_ = 20;
    int lower_ = 0;
    int step_ = 20;
    bool checkBoxMode_ = true;
};
