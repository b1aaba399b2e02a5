#pragma once
// The host's panel: the control panel installed on an emulated machine of
// its own (the stand-in libraries describe the simulated headset) and run
// there, on the X screen when one opens, else headless.
#include <filesystem>

#include "host_options.h"

namespace orvhost {

// `orvhost panel`: the script and the snapshot of the options.
int RunPanelCommand(const HostOptions& options);
// After the demo: the window on a display; without one, the main window's
// picture written into `folder` (where the demo's WAV files are).
int ShowPanelAfterDemo(const HostOptions& options, const std::filesystem::path& folder);

}  // namespace orvhost
