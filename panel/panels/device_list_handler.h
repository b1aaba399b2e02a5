#pragma once
// CPanelDeviceListHandler: the column of endpoint entries in the main
// window ("PanelDeviceList"). One entry per endpoint type the headset
// offers, and one for its lighting: its selection radio makes the endpoint
// the Windows default and shows its page, its default mark shows which
// output and which input are the defaults. Entries come and go with the
// endpoints, stack in a scrolling panel ("PanelDeviceIconList") paged by
// "ScrollUp" and "ScrollDown", and are centred while they all fit. A right
// click or double click on a radio opens the endpoint's jack menu, the
// popup document named after the radio, holding only the pages the device
// offers (and the two outside effect programs).
//
// Every control is looked up by name and skipped when the markup lacks it.
// UI thread only.
#include <array>
#include <string>

#include "panel/shell/base_handler.h"
#include "panel/shell/side_panel_handlers.h"

class CxSkinMenu;
class CxSkinPanel;

// One entry of the list: its endpoint type name and the names of its three
// controls. Rows 0-5 are outputs, 6-11 inputs, 12 the lighting; the names
// are the markup's, spelled as the skin spells them.
struct DeviceListRow {
    const char16_t* endpoint;
    const char16_t* panel;
    const char16_t* radio;
    const char16_t* mark;
};
inline constexpr size_t kDeviceListOutputRows = 6;
inline constexpr size_t kDeviceListLightingRow = 12;
extern const std::array<DeviceListRow, 13> kDeviceListRows;

class CPanelDeviceListHandler final : public CBaseHandler, public IPanelDeviceListHandler {
public:
    CPanelDeviceListHandler();
    // Closes an open jack menu.
    ~CPanelDeviceListHandler() override;

    // IHandler: lays the entries out and shows the default marks.
    void RefreshPage() override;
    // The scroll buttons: "ScrollUp" off at the top, "ScrollDown" off at
    // the end; both on without the scrolling panel. Anything else on.
    bool IsElementEnabled(LPCWSTR name) override;
    // The wheel scrolled the list: the scroll buttons follow.
    void PanelScrolled(BOOL vertical, int position) override;
    BOOL Click(LPCWSTR name) override;
    // Both open the radio's jack menu.
    BOOL RightClick(LPCWSTR name) override;
    BOOL DoubleClick(LPCWSTR name) override;

    // IPanelDeviceListHandler
    void MarkSelectedDevice() override;
    void MarkDefaultDevices(int redraw) override;
    // Each shown entry's tooltip gets the device's name in parentheses,
    // once: a tooltip that holds "(" stays as it is.
    void UpdateEntryTexts() override;
    void CheckLedEntry() override;
    void CloseJackMenu() override;

    void MakeDefaultDevice(const DeviceListRow& row, bool output);
    void OpenJackMenu(const std::u16string& radio);

    CxSkinMenu* GetJackMenu() const { return jackMenu_; }
    LONG GetLightingSupport() const { return lightingSupport_; }
    // The distance between two entries, measured once per run of the
    // program (0 until the first refresh).
    static int EntryStep();

private:
    CxSkinPanel* IconList() const;
    // Shown (and counted) by the endpoint's state; the lighting by support 1.
    bool ShowsEntry(size_t row);
    // Moves `slot` down past the entries laid out.
    void LayoutIcons(RECT& slot, int step);
    void PageList(bool forward);
    // The radio's row among the thirteen, or null.
    static const DeviceListRow* RowOfRadio(LPCWSTR name);

    CxSkinMenu* jackMenu_ = nullptr;  // owned
    LONG lightingSupport_ = 0;
};
