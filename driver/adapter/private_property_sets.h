#pragma once
// The private property sets the vendor configuration library reads and
// writes, and the enumeration-interface GUID every filter lists as a category.
#include "driver/adapter/port_class.h"

#define ORV_PRIVATE_GUID(name, text) inline constexpr GUID name = base::GuidFromText(text)
ORV_PRIVATE_GUID(KSPROPSETID_PrivateGeneral, "{1B4400F0-9627-4EE7-A593-B37C034EF0DE}");
ORV_PRIVATE_GUID(KSPROPSETID_PrivateNodeType, "{00A34C4A-26E6-4095-98E9-77FAE2F11FB6}");
ORV_PRIVATE_GUID(KSPROPSETID_PrivateChannelConfig, "{ED76304D-B322-4ECB-9B9E-8E13C1465F04}");
ORV_PRIVATE_GUID(KSPROPSETID_PrivatePinInfo, "{A210D309-0822-456B-BD3C-2196567CADA7}");
ORV_PRIVATE_GUID(KSPROPSETID_PrivateEffect, "{369C31B9-34E6-4640-99B6-ADD16CF11994}");
ORV_PRIVATE_GUID(KSPROPSETID_PrivateEffectExtra, "{C268AAF7-E045-4B5B-B4AD-02F4FA2586ED}");
ORV_PRIVATE_GUID(KSCATEGORY_DriverEnumeration, "{488FF329-C235-47B7-BDC7-FBEA7BF18FEF}");
#undef ORV_PRIVATE_GUID

// Items of the general private set.
enum : ULONG {
    kPrivateEngineInfo = 1,    // wave filters
    kPrivateIdentification = 2,
    kPrivateLevelWithEvent = 3,
    kPrivateJackDescription = 4,
    kPrivateFormatSupported = 5,  // wave filters
};
constexpr ULONG kPrivateIdentificationWord = 0x00030000;
