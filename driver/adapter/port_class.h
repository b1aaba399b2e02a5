#pragma once
// The port-class declarations the driver's object base and node interfaces
// stand on: IUnknown (QueryInterface answering NTSTATUS, as in the kernel),
// the STDMETHOD macros, IID_IUnknown and the wave format records.
//
// They belong to platform/portcls. Until that layer is part of this tree,
// this header declares the same names with the same shapes, once; with the
// layer present it only includes it, so no second IUnknown ever exists.
#if __has_include("platform/portcls/portcls.h")
#include "platform/portcls/portcls.h"
// The layer's GUID list undefines its helper; driver headers still use it.
#define ORV_GUID(name, text) inline constexpr GUID name = base::GuidFromText(text)
#else
#include <cstddef>

#include "platform/base/guid.h"
#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"

#define STDMETHODCALLTYPE
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHOD(method) STDMETHOD_(NTSTATUS, method)

// Objects are destroyed through Release, never delete; the virtual destructor
// only lets implementations hold several interfaces without warnings.
struct IUnknown {
    virtual ~IUnknown() = default;
    STDMETHOD(QueryInterface)(REFIID iid, PVOID* object) = 0;
    STDMETHOD_(ULONG, AddRef)() = 0;
    STDMETHOD_(ULONG, Release)() = 0;
};
using PUNKNOWN = IUnknown*;

#define ORV_GUID(name, text) inline constexpr GUID name = base::GuidFromText(text)
ORV_GUID(IID_IUnknown, "{00000000-0000-0000-C000-000000000046}");
ORV_GUID(KSDATAFORMAT_SUBTYPE_PCM, "{00000001-0000-0010-8000-00AA00389B71}");

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    union {
        WORD wValidBitsPerSample;
        WORD wSamplesPerBlock;
        WORD wReserved;
    } Samples;
    DWORD dwChannelMask;
    GUID SubFormat;
};
#pragma pack(pop)
using PWAVEFORMATEX = WAVEFORMATEX*;
using PWAVEFORMATEXTENSIBLE = WAVEFORMATEXTENSIBLE*;
static_assert(sizeof(WAVEFORMATEX) == 18 && offsetof(WAVEFORMATEX, nBlockAlign) == 12);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40 && offsetof(WAVEFORMATEXTENSIBLE, SubFormat) == 24);
constexpr WORD WAVE_FORMAT_PCM = 0x0001;
constexpr WORD WAVE_FORMAT_IEEE_FLOAT = 0x0003;
constexpr WORD WAVE_FORMAT_EXTENSIBLE = 0xFFFE;
#endif
