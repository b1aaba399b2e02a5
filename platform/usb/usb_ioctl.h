#pragma once
// Internal device-control codes of the USB hub driver and their records.
#include "platform/base/windows_types.h"

#define IOCTL_INTERNAL_USB_SUBMIT_URB               0x00220003u
#define IOCTL_INTERNAL_USB_RESET_PORT               0x00220007u
#define IOCTL_INTERNAL_USB_GET_PORT_STATUS          0x00220013u
#define IOCTL_INTERNAL_USB_CYCLE_PORT               0x0022001Fu
#define IOCTL_INTERNAL_USB_SUBMIT_IDLE_NOTIFICATION 0x00220027u

// Bits of the port-status word IOCTL_INTERNAL_USB_GET_PORT_STATUS fills.
#define USBD_PORT_ENABLED    0x00000001
#define USBD_PORT_CONNECTED  0x00000002

using USB_IDLE_CALLBACK = VOID (*)(PVOID Context);

struct USB_IDLE_CALLBACK_INFO {
    USB_IDLE_CALLBACK IdleCallback;
    PVOID IdleContext;
};
using PUSB_IDLE_CALLBACK_INFO = USB_IDLE_CALLBACK_INFO*;

static_assert(sizeof(USB_IDLE_CALLBACK_INFO) == 16);
static_assert(offsetof(USB_IDLE_CALLBACK_INFO, IdleContext) == 8);
