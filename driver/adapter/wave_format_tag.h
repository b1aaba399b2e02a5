#pragma once
// The tag that says what a format's samples are: wFormatTag, or for
// WAVE_FORMAT_EXTENSIBLE the first 16 bits of the sub-format.
#include "driver/adapter/port_class.h"

inline WORD EffectiveFormatTag(const WAVEFORMATEXTENSIBLE& format) {
    if (format.Format.wFormatTag != WAVE_FORMAT_EXTENSIBLE) return format.Format.wFormatTag;
    return static_cast<WORD>(format.SubFormat.Data1 & 0xFFFF);
}

// The most channels any format in the driver carries.
constexpr ULONG kMaxFormatChannels = 8;

// The sub-format that carries `tag` on the PCM sub-format's base (the
// S/PDIF pass-through formats, a maker's raw-data format).
inline GUID SubFormatOfTag(ULONG tag) {
    GUID guid = KSDATAFORMAT_SUBTYPE_PCM;
    guid.Data1 = tag;
    return guid;
}

// The S/PDIF pass-through tags the format lists offer.
constexpr ULONG kTagDolbyAc3Spdif = 0x0092;
constexpr ULONG kTagWmaSpdif = 0x0164;
