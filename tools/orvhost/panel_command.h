#pragma once
// The host's panel: the control panel installed on an emulated machine of
// its own (the stand-in libraries describe the simulated headset) and run
// there, on the X screen when one opens, else headless.
#include <filesystem>

#include "host_options.h"
#include "state_lock.h"

namespace orvhost {

// `orvhost panel`: the script and the snapshot of the options.
// It holds the state folder's lock in `lock` (taking it when not yet held).
int RunPanelCommand(const HostOptions& options);
int RunPanelCommand(const HostOptions& options, StateFolderLock& lock);
// After the demo: the window on a display; without one, the main window's
// picture written into `folder` (where the demo's WAV files are).
int ShowPanelAfterDemo(const HostOptions& options, const std::filesystem::path& folder);

}  // namespace orvhost
