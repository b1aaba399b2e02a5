#pragma once
// What every whole-road test does first with the KS client: find a filter by
// its name among the driver's enumeration-interface links and open it, and
// open a PCM pin on it as the audio stack asks for one (pin 0). Each handle opened is
// added to `handles`; the test closes them, newest first.
#include <string>
#include <vector>

#include "platform/portcls/ks_client.h"

namespace fakes {

// The filter whose link ends in "\<name>"; null, with a test failure, when
// the driver has none.
HANDLE OpenFilterNamed(portcls::KsClient& client, const std::u16string& name, std::vector<HANDLE>& handles);
// Pin 0 with PCM of `channels` channels of `bits` at `rate`; null, with a
// test failure, when the filter refuses it.
HANDLE OpenPcmPin(portcls::KsClient& client, HANDLE filter, ULONG channels, ULONG rate,
                  std::vector<HANDLE>& handles, ULONG bits = 16);

}  // namespace fakes
