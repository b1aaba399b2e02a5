#pragma once
// The host's commands over one machine with one plugged headset. Each
// returns the process's exit status: 0 success, 1 the device or the driver
// failed (or the state folder is read-only or in use), 2 bad input (one line
// on stderr, no file written), 130 stopped by the stop flag (Ctrl-C, or
// SIGTERM during a stream); a panel run ends with 128 and the signal's
// number (130, 143) when a signal ended it.
#include <atomic>
#include <functional>
#include <string>

#include "host_options.h"
#include "state_lock.h"

namespace orvhost {

constexpr int kExitOk = 0;
constexpr int kExitDevice = 1;
constexpr int kExitBadInput = 2;
constexpr int kExitInterrupted = 130;

int RunHost(const HostOptions& options, const std::atomic<bool>& stop);

// Takes the lock on the options' state folder (none: nothing to take) for
// as long as `lock` lives; kExitOk, or the status after the one line that
// says why the run cannot use the folder (read-only or in use: 1). When
// another run holds it and `inUse` is given, the status is what `inUse`
// returns, given the line that would have said so.
using StateInUse = std::function<int(const std::string& refusal)>;
int HoldStateFolder(const HostOptions& options, StateFolderLock& lock, const StateInUse& inUse = {});

}  // namespace orvhost
