#pragma once
// The list command's output: the driver's filters as the KS client reads
// them and the control values the headset holds, as text for people or as
// one JSON object for scripts.
#include <string>
#include <vector>

#include "headset_side.h"
#include "ks_device_view.h"

namespace orvhost {

std::string ListingText(const std::vector<FilterView>& filters, const std::vector<HeadsetControlValue>& headset);
std::string ListingJson(const std::string& model, const std::vector<FilterView>& filters,
                        const std::vector<HeadsetControlValue>& headset);
// One control's line: "volume.12  -6.5 dB, -6.5 dB  (-127.9 to 0 dB, step 0.5)".
std::string ControlText(const ControlView& control);

}  // namespace orvhost
