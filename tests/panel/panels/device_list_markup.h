#pragma once
// The device list's markup for its tests: every entry of the list, 36 high
// and 40 apart, in a scrolling list of the given attributes; each entry's
// first child is its radio, whose tooltip is the endpoint's name, and its
// default mark ends 6 above the entry's bottom.
#include <string>

#include "panel/panels/device_list_handler.h"
#include "platform/base/text_conversion.h"

namespace device_list_test {

inline std::string DeviceListEntries(const std::string& listAttributes) {
    std::string entries;
    int top = 0;
    for (size_t row = 0; row < kDeviceListRows.size(); ++row, top += 40) {
        const DeviceListRow& entry = kDeviceListRows[row];
        const std::string group = row < kDeviceListOutputRows ? "DefaultOut" : "DefaultIn";
        entries += "<Canvas Name=\"" + base::Utf16ToUtf8(entry.panel) + "\" Left=\"0\" Top=\"" + std::to_string(top) +
                   "\" Width=\"120\" Height=\"36\"><RadioButton Name=\"" + base::Utf16ToUtf8(entry.radio) +
                   "\" GroupName=\"DeviceSelect\" Left=\"0\" Top=\"0\" Width=\"90\" Height=\"36\" ToolTip=\"" +
                   base::Utf16ToUtf8(entry.endpoint) + "\"/><RadioButton Name=\"" + base::Utf16ToUtf8(entry.mark) +
                   "\" GroupName=\"" + group + "\" Left=\"100\" Top=\"20\" Width=\"10\" Height=\"10\"/></Canvas>";
    }
    return "<Canvas Name=\"PanelDeviceIconList\" Left=\"0\" Top=\"20\" " + listAttributes + ">" + entries +
           "</Canvas><Button Name=\"ScrollUp\" Left=\"0\" Top=\"0\" Width=\"120\" Height=\"20\"/>"
           "<Button Name=\"ScrollDown\" Left=\"0\" Top=\"220\" Width=\"120\" Height=\"20\"/>";
}

// The list canvas "PanelDeviceList" holding the entries.
inline std::string DeviceListMarkup(const std::string& listAttributes = "Width=\"120\" Height=\"200\" Page.cy=\"200\"") {
    return "<Canvas Name=\"PanelDeviceList\" Left=\"0\" Top=\"0\" Width=\"140\" Height=\"300\">" +
           DeviceListEntries(listAttributes) + "</Canvas>";
}

}  // namespace device_list_test
