#pragma once
// Selecting an alternate setting of one interface, for every part of the USB
// layer that selects one (the status path's AudioControl interface, the
// stream engines' AudioStreaming interfaces). PASSIVE_LEVEL.
#include "platform/usb/urb.h"
#include "platform/usb/usbdi.h"

namespace select_interface {

// A zero-filled select-interface URB with room for `endpoints` pipes, its
// header and interface fields set; from non-paged pool (tag "URB "), null
// when there is none. Free it with FreeUrb.
PURB NewUrb(ULONG endpoints, USBD_CONFIGURATION_HANDLE configuration, UCHAR interfaceNumber,
            UCHAR alternateSetting);
void FreeUrb(PURB urb);

// A copy of the interface information the stack answered in `urb`, built for
// `endpoints` pipes: the stack's pipe count is trusted only up to that, and
// the copy always has room for one pipe. Non-paged pool, tag "URB "; null
// when there is none.
PUSBD_INTERFACE_INFORMATION CopyAnswer(const URB& urb, ULONG endpoints);

}  // namespace select_interface
