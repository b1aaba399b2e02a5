#pragma once
// The handler families' per-endpoint defaults, registered with the device
// layer before the program's first device list. Each family that has
// defaults adds its registration here.
void RegisterFamilyDefaults();
