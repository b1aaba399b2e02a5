#pragma once
// The WaveCyclic port: a wave filter whose streaming pin moves a client's
// audio through the cyclic buffer its miniport's stream provides.
#include "platform/portcls/port.h"

namespace portcls {

PUNKNOWN NewWaveCyclicPort();

}  // namespace portcls
