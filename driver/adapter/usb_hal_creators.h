#pragma once
// The hardware layers the USB device object can create, one table per
// machine so that a test can put a layer of its own in a variant's place
// (as DeviceObjectFactory does for the whole device object). A null entry
// makes the choice of that variant fail with STATUS_NOT_IMPLEMENTED.
#include "driver/usb/audio_hal_factory.h"

struct AudioHalCreators {
    PFNCREATEAUDIOHAL uac1 = &CreateUac1AudioHal;
    PFNCREATEAUDIOHAL hva1 = &CreateHva1AudioHal;
    PFNCREATEAUDIOHAL hva2 = &CreateHva2AudioHal;
    PFNCREATEAUDIOHAL hva3 = &CreateHva3AudioHal;
    PFNCREATEAUDIOHAL hvb1 = &CreateHvb1AudioHal;
    PFNCREATEAUDIOHAL uac2 = &CreateUac2AudioHal;
};
