#pragma once
// DEVICE_OBJECT is defined by platform/io; the kernel only passes it along.
struct DEVICE_OBJECT;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
