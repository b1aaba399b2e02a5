/*
 * Shows and changes the sample rate, the bit depth and the two encoded output modes of the current
 * endpoint. A refresh asks the device which formats run, packs the supported rate canvases
 * together, checks one radio for a mode or a rate, and then updates the depth choices and both
 * diagrams. A click on a rate or mode first turns off the other modes that are on, then writes and
 * refreshes from the device. The markup positions must be recorded before the first packing, since
 * packing moves the canvases.
 */
#include "panel/handlers/endpoint/sampling_rate_handler.h"

#include <string_view>

#include "panel/device/driver_instance_interface.h"
#include "panel/handlers/playback/effect_family.h"
#include "panel/shell/imain_handler.h"
#include "panel/skin/layer_wnd.h"
#include "panel/skin/skin_ctrl.h"
#include "panel/skin/skin_radio_button.h"

namespace {

constexpr const char16_t* kRateProperty = u"DevSampleRateControl";
constexpr const char16_t* kBitsProperty = u"DevBitDepthControl";
constexpr const char16_t* kDolbyProperty = u"DolbyDigitalLiveControl";
constexpr const char16_t* kDtsProperty = u"DTSInteractiveControl";
// Checked when the device's rate cannot be read, is not in the table, or has no button on the
// page.
constexpr const char16_t* kDefaultRateButton = u"Hz48000";

// The canvases whose places the page records, slot by slot: the markup lays
// the rates out in two columns, so slot order runs across them.
constexpr LONG kRateSlotOrder[7] = {44100, 96000, 48000, 176400, 88200, 192000, 384000};

// The depth is a SHORT because the bit depth property is read and written as two bytes, unlike the
// four-byte rate.
struct BitDepthRow {
    SHORT bits;
    const char16_t* canvas;
    const char16_t* button;
    const char16_t* diagram;
};
// Order matters: UpdateDiagram walks these by index from last to first and relies on 16 bits being
// entry 0.
constexpr BitDepthRow kBitDepths[] = {
    {16, u"Canvas16", u"BitDepth16", u"Diagram16Bits"},
    {24, u"Canvas24", u"BitDepth24", u"Diagram24Bits"},
    {32, u"Canvas32", u"BitDepth32", u"Diagram32Bits"},
};

// Null for a rate outside the table, which includes the 0 that GetSampleRate gives on failure;
// callers then fall back to 48000.
const SampleRateRow* RateRowOf(LONG rate) {
    for (const SampleRateRow& row : SampleRateTable)
        if (row.rate == rate) return &row;
    return nullptr;
}

// A missing control or one that is not a radio button fails the cast and is skipped.
void CheckRadio(CBaseHandler& page, const char16_t* name) {
    if (auto* radio = dynamic_cast<CxSkinRadioButton*>(page.FindControl(name))) radio->CheckInGroup(FALSE);
}

// 100 is this code's own result for having no driver; it only has to differ from 0, which means
// success.
LONG WriteLong(const char16_t* name, LONG value) {
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    return driver != nullptr ? driver->SetProperty(name, &value, 1, 4, nullptr, 0, 0) : 100;
}

// Only a successful read of exactly 1 is on; a failed read or any other value is off.
bool ReadModeOn(const char16_t* name) {
    IDriverInstance* driver = CBaseHandler::GetAppDriverInstance();
    LONG value = 0;
    return driver != nullptr && driver->GetProperty(name, &value, 1, 4, nullptr, 0, 0, TRUE, FALSE) == 0 && value == 1;
}

void EnableControl(CxSkinCtrl* control, bool enabled, BOOL redraw) {
    if (control != nullptr) control->EnableWindow(enabled ? TRUE : FALSE, redraw);
}

}  // namespace

// Built with shifts, so the bytes come out the same whatever the host's byte order. For 2
// channels, 24 bits and 48000 Hz (0xBB80) the block is 02 00 18 00 80 BB 00 00.
std::array<uint8_t, 8> FormatQueryBlock(uint16_t channels, uint16_t bits, uint32_t rate) {
    return {static_cast<uint8_t>(channels), static_cast<uint8_t>(channels >> 8), static_cast<uint8_t>(bits),
            static_cast<uint8_t>(bits >> 8),     static_cast<uint8_t>(rate),          static_cast<uint8_t>(rate >> 8),
            static_cast<uint8_t>(rate >> 16),    static_cast<uint8_t>(rate >> 24)};
}

// --- The device's values ------------------------------------------------------

LONG CSamplingRateHandler::SetSampleRate(int rate) { return WriteLong(kRateProperty, rate); }

LONG CSamplingRateHandler::GetSampleRate() {
    IDriverInstance* driver = GetAppDriverInstance();
    LONG rate = 0;
    if (driver == nullptr || driver->GetProperty(kRateProperty, &rate, 1, 4, nullptr, 0, 0, TRUE, FALSE) != 0) return 0;
    return rate;
}

LONG CSamplingRateHandler::SetBitDepth(SHORT bits) {
    IDriverInstance* driver = GetAppDriverInstance();
    const LONG result = driver != nullptr ? driver->SetProperty(kBitsProperty, &bits, 1, 2, nullptr, 0, 0) : 100;
    // Reported whether or not the write succeeded, so the caller has to look at the result to
    // learn of a refusal.
    if (IMainHandler* main = GetMainHandler()) main->UpdateStatus(kBitsProperty, 0);
    return result;
}

LONG CSamplingRateHandler::GetBitDepth() {
    IDriverInstance* driver = GetAppDriverInstance();
    // Must stay a SHORT to match the size of 2 passed below; it widens to LONG on return.
    SHORT bits = 0;
    if (driver == nullptr || driver->GetProperty(kBitsProperty, &bits, 1, 2, nullptr, 0, 0, TRUE, FALSE) != 0) return 0;
    return bits;
}

bool CSamplingRateHandler::IsSupportDolbyDigitalLive() {
    IDriverInstance* driver = GetAppDriverInstance();
    return driver != nullptr && driver->IsFeatureSupported(u"IsSupportDolbyDigitalLive") != 0;
}
LONG CSamplingRateHandler::SetDolbyDigitalLive(bool on) { return WriteLong(kDolbyProperty, on ? 1 : 0); }
// The support check comes first, so an unsupported mode is not read and counts as off;
// LeaveOtherModes then has nothing to write for it.
bool CSamplingRateHandler::GetDolbyDigitalLive() { return IsSupportDolbyDigitalLive() && ReadModeOn(kDolbyProperty); }

bool CSamplingRateHandler::IsSupportDTSInteractive() {
    IDriverInstance* driver = GetAppDriverInstance();
    return driver != nullptr && driver->IsFeatureSupported(u"IsSupportDTSInteractive") != 0;
}
LONG CSamplingRateHandler::SetDTSInteractive(bool on) { return WriteLong(kDtsProperty, on ? 1 : 0); }
bool CSamplingRateHandler::GetDTSInteractive() { return IsSupportDTSInteractive() && ReadModeOn(kDtsProperty); }

// A missing driver, a failed query and any answer other than 1 all mean unsupported. Channels and
// bits are cut to 16 bits to fit the query block.
bool CSamplingRateHandler::SupportsFormat(LONG channels, LONG bits, LONG rate) {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    std::array<uint8_t, 8> block = FormatQueryBlock(static_cast<uint16_t>(channels), static_cast<uint16_t>(bits),
                                                    static_cast<uint32_t>(rate));
    LONG answer = 0;
    return driver->GetProperty(u"IsSupportFormat", &answer, 1, 4, block.data(), 4, 8, TRUE, FALSE) == 0 && answer == 1;
}

// --- The page -----------------------------------------------------------------

void CSamplingRateHandler::SaveRatePositions() {
    // A second recording would pick up the places UpdateRateButtons has moved the canvases to, not
    // those of the markup.
    if (ratePosSaved_) return;
    for (size_t slot = 0; slot < std::size(kRateSlotOrder); ++slot) {
        const SampleRateRow* row = RateRowOf(kRateSlotOrder[slot]);
        CxSkinCtrl* canvas = row != nullptr ? FindControl(row->canvas) : nullptr;
        // The slot stays unrecorded, and UpdateRateButtons steps over it instead of moving a
        // canvas to 0,0.
        if (canvas == nullptr) continue;
        const CPoint place = canvas->GetPosition();
        ratePos_[slot] = {place.x, place.y};
        ratePosRecorded_[slot] = true;
    }
    // Set even when some canvases were missing, so those slots are not tried again.
    ratePosSaved_ = TRUE;
}

// Only recorded places are used, in slot order; a supported rate beyond
// them keeps the place it has.
void CSamplingRateHandler::UpdateRateButtons() {
    IDriverInstance* driver = GetAppDriverInstance();
    const LONG channels = driver != nullptr ? effect_family::ReadChannelCount(*driver) : 0;
    const LONG bits = GetBitDepth();
    size_t slot = 0;
    // The table ascends while the slots follow the markup's columns, so a canvas may take another
    // rate's place. With 44100, 48000 and 96000 supported, 44100 keeps slot 0, 48000 moves to slot
    // 1, where 96000 was recorded, and 96000 goes to slot 2, the old place of 48000.
    for (const SampleRateRow& row : SampleRateTable) {
        const bool supported = SupportsFormat(channels, bits, row.rate);
        CxSkinCtrl* canvas = FindControl(row.canvas);
        if (canvas == nullptr) continue;
        canvas->EnableWindow(TRUE, FALSE);
        // An unsupported rate is hidden without using up a slot, which is what closes the gaps.
        if (!supported) {
            canvas->SetVisible(FALSE, FALSE);
            continue;
        }
        while (slot < std::size(ratePos_) && !ratePosRecorded_[slot]) ++slot;
        if (slot < std::size(ratePos_)) {
            canvas->MoveTo(ratePos_[slot].x, ratePos_[slot].y);
            ++slot;
        }
        canvas->SetVisible(TRUE, FALSE);
    }
}

// Any value other than 24 or 32, including the 0 of a failed read, checks the 16-bit radio.
void CSamplingRateHandler::CheckBitDepthButton() {
    const LONG bits = GetBitDepth();
    CheckRadio(*this, bits == 24 ? u"BitDepth24" : bits == 32 ? u"BitDepth32" : u"BitDepth16");
}

// With offer false the block is only disabled; its choices keep the visibility they had and the
// device is not asked about formats.
void CSamplingRateHandler::UpdateBitDepthButtons(bool offer) {
    EnableControl(FindControl(u"CanvasBitDepth"), offer, FALSE);
    if (offer) {
        IDriverInstance* driver = GetAppDriverInstance();
        const LONG channels = driver != nullptr ? effect_family::ReadChannelCount(*driver) : 0;
        const LONG rate = GetSampleRate();
        // Two passes are needed because whether a depth is shown depends on the final count. If 16
        // and 24 run, the count is 2 and both are shown; if only 16 runs, the count is 1 and all
        // three are hidden.
        bool supported[std::size(kBitDepths)] = {};
        int count = 0;
        for (size_t i = 0; i < std::size(kBitDepths); ++i) {
            supported[i] = SupportsFormat(channels, kBitDepths[i].bits, rate);
            CxSkinCtrl* canvas = FindControl(kBitDepths[i].canvas);
            if (canvas == nullptr) continue;
            canvas->EnableWindow(TRUE, FALSE);
            if (supported[i]) ++count;
        }
        // One depth, or none, is no choice.
        for (size_t i = 0; i < std::size(kBitDepths); ++i)
            effect_family::SetVisible(FindControl(kBitDepths[i].canvas), supported[i] && count >= 2, TRUE);
        effect_family::SetVisible(FindControl(u"DiagramBits"), count >= 2, TRUE);
    }
    // Runs on both paths, so the diagram is enabled even while a mode has the depth block
    // disabled.
    EnableControl(FindControl(u"DiagramBits"), true, FALSE);
}

void CSamplingRateHandler::UpdateDiagram(bool rate) {
    const char16_t* chosen = nullptr;
    if (rate) {
        // All rate diagrams are hidden first, so that only the chosen one is visible afterwards.
        for (const SampleRateRow& row : SampleRateTable) effect_family::SetVisible(FindControl(row.diagram), false, FALSE);
        const SampleRateRow* row = RateRowOf(GetSampleRate());
        chosen = row != nullptr ? row->diagram : u"Diagram48000";
    } else {
        const LONG bits = GetBitDepth();
        // Going from 32 down to 16 lets the 16-bit row act as the fallback, as it is reached last.
        // For 24, the 32 row is hidden, 24 is chosen and 16 is hidden; for an unread 0, the first
        // two are hidden and 16 is chosen.
        for (const BitDepthRow& row : {kBitDepths[2], kBitDepths[1], kBitDepths[0]}) {
            const bool pick = bits == row.bits || (row.bits == 16 && chosen == nullptr);
            if (pick) chosen = row.diagram;
            else effect_family::SetVisible(FindControl(row.diagram), false, FALSE);
        }
    }
    // Both branches leave chosen set, so the only null to guard against is a page without that
    // diagram.
    if (CxSkinCtrl* picture = FindControl(chosen)) {
        picture->SetVisible(TRUE, TRUE);
        picture->EnableWindow(TRUE, FALSE);
    }
}

void CSamplingRateHandler::RefreshPage() {
    SaveRatePositions();
    UpdateRateButtons();
    // The three flags are separate because a mode can be on without having a radio on the page.
    // Then the depth block is still disabled, but the rate radio is checked so that the group has
    // a selection.
    bool offer = true;
    bool rateRadio = true;
    bool modeOn = false;
    if (CxSkinCtrl* dts = FindControl(u"CanvasDTSInteractive")) {
        const bool supported = IsSupportDTSInteractive();
        dts->SetVisible(supported ? TRUE : FALSE, FALSE);
        if (supported && GetDTSInteractive()) {
            offer = false;
            modeOn = true;
            if (FindControl(u"DTSInteractive") != nullptr) {
                CheckRadio(*this, u"DTSInteractive");
                rateRadio = false;
            }
        }
    }
    // With DTS on, the Dolby part is skipped entirely, and its canvas keeps the visibility it had.
    if (!modeOn)
        if (CxSkinCtrl* dolby = FindControl(u"CanvasDolbyDigitalLive")) {
            const bool supported = IsSupportDolbyDigitalLive();
            dolby->SetVisible(supported ? TRUE : FALSE, FALSE);
            if (supported && GetDolbyDigitalLive()) {
                offer = false;
                if (FindControl(u"DolbyDigitalLive") != nullptr) {
                    CheckRadio(*this, u"DolbyDigitalLive");
                    rateRadio = false;
                }
            }
        }
    if (rateRadio) {
        const SampleRateRow* row = RateRowOf(GetSampleRate());
        // The button is looked up before it is chosen, since a table row does not guarantee that
        // the page has its control.
        CheckRadio(*this, row != nullptr && FindControl(row->button) != nullptr ? row->button : kDefaultRateButton);
    }
    CheckBitDepthButton();
    UpdateBitDepthButtons(offer);
    UpdateDiagram(true);
    UpdateDiagram(false);
    if (window_ != nullptr) window_->Invalidate(FALSE);
}

// The modes share the rates' radio group, and a mode on rules the rate: the
// choice of anything else in the group first turns it off.
void CSamplingRateHandler::LeaveOtherModes(std::u16string_view chosen) {
    // A rate's name matches neither mode, so choosing a rate turns off both. The write results are
    // ignored; the refresh that follows in Click shows what the device holds.
    if (chosen != u"DTSInteractive" && GetDTSInteractive()) SetDTSInteractive(false);
    if (chosen != u"DolbyDigitalLive" && GetDolbyDigitalLive()) SetDolbyDigitalLive(false);
}

void CSamplingRateHandler::ReportAll() {
    IMainHandler* main = GetMainHandler();
    if (main == nullptr) return;
    // All three are reported whichever button was clicked, because leaving a mode may have changed
    // one that was not chosen. The depth is absent here, as SetBitDepth reports it itself.
    for (const char16_t* property : {kRateProperty, kDolbyProperty, kDtsProperty}) main->UpdateStatus(property, 1);
}

BOOL CSamplingRateHandler::Click(LPCWSTR name) {
    // A string view must not be built from a null pointer, hence the substitute.
    const std::u16string_view clicked = name != nullptr ? name : u"";
    if (clicked == u"DTSInteractive") {
        LeaveOtherModes(clicked);
        SetDTSInteractive(true);
        RefreshPage();
    } else if (clicked == u"DolbyDigitalLive") {
        LeaveOtherModes(clicked);
        SetDolbyDigitalLive(true);
        RefreshPage();
    } else if (const BitDepthRow* depth = [&]() -> const BitDepthRow* {
                   for (const BitDepthRow& row : kBitDepths)
                       if (clicked == row.button) return &row;
                   return nullptr;
               }()) {
        // A depth is outside the rates' radio group, so the modes are left alone and only the
        // depth diagram and choices are updated.
        SetBitDepth(depth->bits);
        UpdateDiagram(false);
        UpdateBitDepthButtons(true);
        if (window_ != nullptr) window_->Invalidate(FALSE);
    } else if (const SampleRateRow* rate = [&]() -> const SampleRateRow* {
                   for (const SampleRateRow& row : SampleRateTable)
                       if (clicked == row.button) return &row;
                   return nullptr;
               }()) {
        // The modes go off before the rate is written, because a mode that is on rules the rate.
        LeaveOtherModes(clicked);
        SetSampleRate(rate->rate);
        if (IMainHandler* main = GetMainHandler()) main->UpdateStatus(kRateProperty, 1);
        RefreshPage();
    } else {
        // Leaves before ReportAll, so a name the page does not handle causes no status update.
        return FALSE;
    }
    ReportAll();
    return TRUE;
}

bool CSamplingRateHandler::IsModified() {
    IDriverInstance* driver = GetAppDriverInstance();
    if (driver == nullptr) return false;
    // The results are not checked; both values start at 0, so a pair of reads that fail without
    // writing compares equal.
    LONG rate = 0, cachedRate = 0;
    driver->GetProperty(kRateProperty, &rate, 1, 4, nullptr, 0, 0, FALSE, FALSE);
    driver->GetProperty(kRateProperty, &cachedRate, 1, 4, nullptr, 0, 0, FALSE, TRUE);
    if (rate != cachedRate) return true;
    // The depth is compared only when the rates agree, since one difference is enough.
    SHORT bits = 0, cachedBits = 0;
    driver->GetProperty(kBitsProperty, &bits, 1, 2, nullptr, 0, 0, FALSE, FALSE);
    driver->GetProperty(kBitsProperty, &cachedBits, 1, 2, nullptr, 0, 0, FALSE, TRUE);
    return bits != cachedBits;
}
