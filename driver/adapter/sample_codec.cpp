#include "driver/adapter/sample_codec.h"

#include <cstdint>

#include "platform/dsp/sample_conversion.h"

namespace {

// The kit takes typed pointers; a chunk of 16- or 32-bit samples starts at a
// multiple of nBlockAlign, which the chain checks against the sample width.
template <typename Sample>
const Sample* As(const BYTE* bytes) {
    return reinterpret_cast<const Sample*>(bytes);
}
template <typename Sample>
Sample* As(BYTE* bytes) {
    return reinterpret_cast<Sample*>(bytes);
}

constexpr SampleCodec kCodecs[] = {
    {.bitsPerSample = 16,
     .toFloat = [](const BYTE* in, float* const* out, int channels, int frames) {
         return dsp::ConvertInt16ToFloat(As<std::int16_t>(in), out, channels, frames) == dsp::Status::Ok;
     },
     .fromFloat = [](const float* const* in, int channels, BYTE* out, int frames) {
         return dsp::ConvertFloatToInt16(in, channels, As<std::int16_t>(out), frames) == dsp::Status::Ok;
     }},
    {.bitsPerSample = 24,
     .toFloat = [](const BYTE* in, float* const* out, int channels, int frames) {
         return dsp::ConvertInt24ToFloat(in, out, channels, frames) == dsp::Status::Ok;
     },
     .fromFloat = [](const float* const* in, int channels, BYTE* out, int frames) {
         return dsp::ConvertFloatToInt24(in, channels, out, frames) == dsp::Status::Ok;
     }},
    {.bitsPerSample = 32,
     .toFloat = [](const BYTE* in, float* const* out, int channels, int frames) {
         return dsp::ConvertInt32ToFloat(As<std::int32_t>(in), out, channels, frames) == dsp::Status::Ok;
     },
     .fromFloat = [](const float* const* in, int channels, BYTE* out, int frames) {
         return dsp::ConvertFloatToInt32(in, channels, As<std::int32_t>(out), frames) == dsp::Status::Ok;
     }},
};

}  // namespace

const SampleCodec* FindSampleCodec(USHORT bitsPerSample) {
    for (const SampleCodec& codec : kCodecs)
        if (codec.bitsPerSample == bitsPerSample) return &codec;
    return nullptr;
}
