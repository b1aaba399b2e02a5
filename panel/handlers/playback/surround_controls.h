#pragma once
// Controls the brand's surround pages share: the music/movie radios, a
// radio group shown as the device has it after a refused write, the speaker
// test's buttons, and the setting page of the endpoint the page shows.
#include <span>
#include <string_view>

#include "platform/base/windows_types.h"

class CBaseHandler;
class CxSkinCtrl;

namespace surround_controls {

// The index is the property's value.
inline constexpr const char16_t* kModeButtons[] = {u"BtnUlvoMusic", u"BtnUlvoMovie"};
inline constexpr const char16_t* kModeLabels[] = {u"BtnUlvoMusic_Text", u"BtnUlvoMovie_Text"};

// Selects a radio button in its group.
void SelectInGroup(CxSkinCtrl* control, BOOL redraw);
// Reads the property (kept in the cache) and selects its button with redraw;
// nothing when the read fails or the value has no button.
void RestoreRadio(CBaseHandler& page, const char16_t* property, std::span<const char16_t* const> buttons);
// Writes the mode and reports it with the page's flag; a refused write shows
// the device's mode again. Always 0.
int SetMode(CBaseHandler& page, const char16_t* property, int mode, int reportFlag);
// The mode radios from the device: hidden (redrawn) when the mode cannot be
// read, else each enabled as `enabled` says and the device's one selected.
void ShowModeRadios(CBaseHandler& page, const char16_t* property, bool enabled);
// "BtnSpeakerTest" and the eight images; true when the name was one.
bool ClickSpeakerTest(CBaseHandler& page, std::u16string_view name);
// Switches channel copy ("Enable_Channel_COPY_LFX") to the other state and
// reports it (flag 1) once the device took it. `state` follows the device:
// a refused write keeps it, and the "ChannelCopy" box, which flips itself
// on a click, shows it again (redrawn). 1 when the device took it, else 0.
int ToggleChannelCopy(CBaseHandler& page, int& state);
// Posts the setting page request for the current endpoint's type: one page
// serves several endpoint types, so the handler's name may name another.
void OpenShownEndpointSettingPage(CBaseHandler& page);

}  // namespace surround_controls
