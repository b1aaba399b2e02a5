/*
 * Converts between interleaved 16-, 24- or 32-bit integers and separate float channels in which
 * full scale is 1.0. Each public call validates its arguments, then walks the block in order, and
 * the vector loops leave their last few samples to scalar code. The 16-bit calls may first run a
 * direct kernel that reports how many frames it did; the general path then resumes from that
 * frame. On the way to integers NaN becomes zero and values beyond full scale saturate. Nothing is
 * kept between calls.
 */
#include "platform/dsp/sample_conversion.h"

#include <emmintrin.h>

#include <cmath>

#include "platform/dsp/cpu_features.h"
#include "platform/dsp/sample_conversion_avx2.h"

// In general a block is done in two passes over a small interleaved float
// chunk on the stack: integers <-> floats on contiguous memory, and floats <->
// channels, both vectorised with SSE2 for the common channel counts. 16-bit
// samples, the engine's usual format, go straight to and from the channels
// (eight channels with AVX2 when the processor has it).

namespace dsp {

namespace {

// Bounds the stack buffer whatever the block length; a longer block is simply taken in several
// chunks.
constexpr int kChunkFrames = 64;
// The scales are powers of two, so their reciprocals are exact floats and multiplying by 1 / scale
// gives the same result as dividing.
constexpr float kScale16 = 32768.0f;
constexpr float kScale24 = 8388608.0f;
constexpr float kScale32 = 2147483648.0f;

// Must pass before anything else runs: the stack arrays below are sized for
// kMaxConversionChannels, and the loops use each channel pointer unchecked. An empty block is an
// error here, not a no-op.
Status CheckChannels(const void* interleaved, const float* const* channels, int channelCount, int frames) {
    if (!interleaved || !channels) return Status::NullPointer;
    if (channelCount < 1 || channelCount > kMaxConversionChannels || frames < 1) return Status::BadSize;
    for (int c = 0; c < channelCount; ++c)
        if (!channels[c]) return Status::NullPointer;
    return Status::Ok;
}

// ---- floats <-> channels ---------------------------------------------------

// For channel counts in multiples of four: loads four samples of a frame as
// floats with `loadFour`, four frames at a time, and transposes them into the
// channels. Returns the frames done.
template <class Sample, class LoadFour>
int ToChannelsByFours(const Sample* src, int channelCount, float* const* channels, int offset, int frames,
                      LoadFour loadFour) {
    int f = 0;
    for (; f + 4 <= frames; f += 4) {
        for (int c = 0; c < channelCount; c += 4) {
            __m128 r0 = loadFour(src + (f + 0) * channelCount + c);
            __m128 r1 = loadFour(src + (f + 1) * channelCount + c);
            __m128 r2 = loadFour(src + (f + 2) * channelCount + c);
            __m128 r3 = loadFour(src + (f + 3) * channelCount + c);
            // Before this each register holds one frame's four neighbouring channels; afterwards
            // each holds one channel's four successive frames, ready for a single store.
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_storeu_ps(channels[c + 0] + offset + f, r0);
            _mm_storeu_ps(channels[c + 1] + offset + f, r1);
            _mm_storeu_ps(channels[c + 2] + offset + f, r2);
            _mm_storeu_ps(channels[c + 3] + offset + f, r3);
        }
    }
    return f;
}

// `offset` is a frame position in the channels only, since src already starts at the chunk's first
// frame. Counts such as 3 or 6 have no vector path and go wholly through the last loop, which also
// finishes the frames the vector paths leave.
void Deinterleave(const float* src, int channelCount, float* const* channels, int offset, int frames) {
    int f = 0;
    if (channelCount == 1) {
        for (; f < frames; ++f) channels[0][offset + f] = src[f];
        return;
    }
    if (channelCount == 2) {
        for (; f + 4 <= frames; f += 4) {
            const __m128 a = _mm_loadu_ps(src + 2 * f), b = _mm_loadu_ps(src + 2 * f + 4);
            // From (L0 R0 L1 R1) and (L2 R2 L3 R3) the even lanes give L0 to L3, and the odd
            // lanes, below, R0 to R3.
            _mm_storeu_ps(channels[0] + offset + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
            _mm_storeu_ps(channels[1] + offset + f, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        }
    } else if (channelCount % 4 == 0) {
        f = ToChannelsByFours(src, channelCount, channels, offset, frames, [](const float* p) { return _mm_loadu_ps(p); });
    }
    for (; f < frames; ++f)
        for (int c = 0; c < channelCount; ++c) channels[c][offset + f] = src[f * channelCount + c];
}

// The inverse of Deinterleave: here `offset` moves the reading position in the channels, while dst
// is filled from its start.
void Interleave(const float* const* channels, int channelCount, int offset, int frames, float* dst) {
    int f = 0;
    if (channelCount == 1) {
        for (; f < frames; ++f) dst[f] = channels[0][offset + f];
        return;
    }
    if (channelCount == 2) {
        for (; f + 4 <= frames; f += 4) {
            const __m128 l = _mm_loadu_ps(channels[0] + offset + f), r = _mm_loadu_ps(channels[1] + offset + f);
            // The low halves interleave to L0 R0 L1 R1 and the high halves to L2 R2 L3 R3, so the
            // two stores are contiguous in dst.
            _mm_storeu_ps(dst + 2 * f, _mm_unpacklo_ps(l, r));
            _mm_storeu_ps(dst + 2 * f + 4, _mm_unpackhi_ps(l, r));
        }
    } else if (channelCount % 4 == 0) {
        for (; f + 4 <= frames; f += 4) {
            for (int c = 0; c < channelCount; c += 4) {
                __m128 r0 = _mm_loadu_ps(channels[c + 0] + offset + f);
                __m128 r1 = _mm_loadu_ps(channels[c + 1] + offset + f);
                __m128 r2 = _mm_loadu_ps(channels[c + 2] + offset + f);
                __m128 r3 = _mm_loadu_ps(channels[c + 3] + offset + f);
                // The transpose is its own inverse: four registers of one channel each become four
                // registers of one frame each.
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_storeu_ps(dst + (f + 0) * channelCount + c, r0);
                _mm_storeu_ps(dst + (f + 1) * channelCount + c, r1);
                _mm_storeu_ps(dst + (f + 2) * channelCount + c, r2);
                _mm_storeu_ps(dst + (f + 3) * channelCount + c, r3);
            }
        }
    }
    for (; f < frames; ++f)
        for (int c = 0; c < channelCount; ++c) dst[f * channelCount + c] = channels[c][offset + f];
}

// ---- integers <-> floats, contiguous ---------------------------------------

void Int16ToFloat(const std::int16_t* src, float* dst, int count) {
    const __m128 scale = _mm_set1_ps(1.0f / kScale16);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // SSE2 has no sign-extending widen, so each sample is doubled into a 32-bit lane and
        // shifted down arithmetically: -2 becomes 0xFFFEFFFE, then 0xFFFFFFFE, which is -2 again.
        const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
        const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
        _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), scale));
        _mm_storeu_ps(dst + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), scale));
    }
    for (; i < count; ++i) dst[i] = static_cast<float>(src[i]) * (1.0f / kScale16);
}

void Int32ToFloat(const std::int32_t* src, float* dst, int count) {
    const __m128 scale = _mm_set1_ps(1.0f / kScale32);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // A float has 24 significant bits, so large samples are rounded here; 2147483647 becomes
        // 2^31 and comes out as exactly 1.0.
        _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(v), scale));
    }
    for (; i < count; ++i) dst[i] = static_cast<float>(src[i]) * (1.0f / kScale32);
}

void Int24ToFloat(const std::uint8_t* src, float* dst, int count) {
    for (int i = 0; i < count; ++i) dst[i] = Int24SampleToFloat(src + 3 * i);
}

// NaN -> 0, then scaled and clamped to [low, high]; still a float.
inline __m128 ScaleClamp(__m128 v, float scale, float low, float high) {
    // The comparison yields an all-zero mask in NaN lanes, so the AND turns them into 0. It has to
    // come before the clamp, because _mm_max_ps returns its second operand for NaN and would turn
    // it into `low`, a full-scale negative sample.
    v = _mm_and_ps(v, _mm_cmpord_ps(v, v));
    v = _mm_mul_ps(v, _mm_set1_ps(scale));
    return _mm_min_ps(_mm_max_ps(v, _mm_set1_ps(low)), _mm_set1_ps(high));
}

// Follows the vector form step by step, so a sample gets the same value whether it falls in a
// vector or in the tail. Infinities survive the scaling and are clamped like any other large
// value.
inline float ScaleClamp(float v, float scale, float low, float high) {
    if (std::isnan(v)) return 0.0f;
    v *= scale;
    return v < low ? low : (v > high ? high : v);
}

void FloatToInt16(const float* src, std::int16_t* dst, int count) {
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        // Clamping comes before the conversion because an out-of-range lane converts to INT32_MIN,
        // which would pack to -32768 even for a loud positive sample. The conversion drops the
        // fraction: 1.0 gives 32767, and 1.6 after scaling gives 1.
        const __m128i lo = _mm_cvttps_epi32(ScaleClamp(_mm_loadu_ps(src + i), kScale16, -32768.0f, 32767.0f));
        const __m128i hi = _mm_cvttps_epi32(ScaleClamp(_mm_loadu_ps(src + i + 4), kScale16, -32768.0f, 32767.0f));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(lo, hi));
    }
    for (; i < count; ++i)
        dst[i] = static_cast<std::int16_t>(ScaleClamp(src[i], kScale16, -32768.0f, 32767.0f));
}

void FloatToInt32(const float* src, std::int32_t* dst, int count) {
    // 2^31 - 1 has no float; clamping to 2^31 and correcting the overflowing
    // lanes (which the instruction turns into INT32_MIN) saturates exactly.
    const __m128 top = _mm_set1_ps(kScale32);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        // The lower bound needs no correction, since -2^31 is both a float and a valid int32.
        const __m128 v = ScaleClamp(_mm_loadu_ps(src + i), kScale32, -kScale32, kScale32);
        const __m128i over = _mm_castps_si128(_mm_cmpge_ps(v, top));
        const __m128i t = _mm_cvttps_epi32(v);
        // Takes INT32_MAX where the mask is set and the converted value elsewhere. An input of 1.0
        // scales to 2^31 and is replaced by 2147483647; the next float below, 2147483520, converts
        // normally.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         _mm_or_si128(_mm_andnot_si128(over, t), _mm_and_si128(over, _mm_set1_epi32(INT32_MAX))));
    }
    for (; i < count; ++i) {
        const float v = ScaleClamp(src[i], kScale32, -kScale32, kScale32);
        // The comparison must come first, as casting 2^31 to int32 is undefined.
        dst[i] = v >= kScale32 ? INT32_MAX : static_cast<std::int32_t>(v);
    }
}

void FloatToInt24(const float* src, std::uint8_t* dst, int count) {
    for (int i = 0; i < count; ++i) FloatToInt24Sample(src[i], dst + 3 * i);
}

// ---- int16 straight to channels ---------------------------------------------

inline __m128 FourInt16ToFloat(const std::int16_t* src) {
    // Loads just 8 bytes, the four samples wanted, so the last group of a block is not read past
    // its end.
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
    return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)), _mm_set1_ps(1.0f / kScale16));
}

// ---- the two passes ----------------------------------------------------------

template <class Sample, void (*ToFloat)(const Sample*, float*, int), int kUnitsPerSample>
Status ToChannels(const Sample* interleaved, float* const* channels, int channelCount, int frames) {
    if (Status s = CheckChannels(interleaved, channels, channelCount, frames); s != Status::Ok) return s;
    // Large enough for any chunk, because CheckChannels has limited channelCount and n never
    // exceeds kChunkFrames.
    float chunk[kChunkFrames * kMaxConversionChannels];
    for (int done = 0; done < frames;) {
        // A block of 150 frames is taken as 64, 64 and 22.
        const int n = frames - done < kChunkFrames ? frames - done : kChunkFrames;
        // Sample is a byte for packed 24-bit data, so kUnitsPerSample turns samples into array
        // elements: after 64 stereo frames the source has moved 64 * 2 * 3 = 384 bytes.
        ToFloat(interleaved + static_cast<long>(done) * channelCount * kUnitsPerSample, chunk, n * channelCount);
        Deinterleave(chunk, channelCount, channels, done, n);
        done += n;
    }
    return Status::Ok;
}

// Runs the two passes in the opposite order: the channels are gathered into the chunk first, and
// FromFloat then writes that chunk's integers at the matching place in the output.
template <class Sample, void (*FromFloat)(const float*, Sample*, int), int kUnitsPerSample>
Status FromChannels(const float* const* channels, int channelCount, Sample* interleaved, int frames) {
    if (Status s = CheckChannels(interleaved, channels, channelCount, frames); s != Status::Ok) return s;
    float chunk[kChunkFrames * kMaxConversionChannels];
    for (int done = 0; done < frames;) {
        const int n = frames - done < kChunkFrames ? frames - done : kChunkFrames;
        Interleave(channels, channelCount, done, n, chunk);
        FromFloat(chunk, interleaved + static_cast<long>(done) * channelCount * kUnitsPerSample, n * channelCount);
        done += n;
    }
    return Status::Ok;
}

}  // namespace

float Int24SampleToFloat(const std::uint8_t* packed) {
    // The bytes are little-endian: 00 00 C0 gives 0xC00000, which sign-extends to -4194304 and
    // scales to -0.5.
    const std::uint32_t raw = packed[0] | (packed[1] << 8) | (std::uint32_t{packed[2]} << 16);
    const std::int32_t value = static_cast<std::int32_t>(raw << 8) >> 8;  // sign-extend bit 23
    // Exact for every input, since a 24-bit integer fits a float's significand and the divisor is
    // a power of two.
    return static_cast<float>(value) / kScale24;
}

void FloatToInt24Sample(float value, std::uint8_t* packed) {
    // Scaling by 2^23 is exact; the rounding is done in double, where the
    // fraction of a clamped value is exact too.
    const double v = ScaleClamp(value, kScale24, -8388608.0f, 8388607.0f);
    const double floor = std::floor(v);
    auto result = static_cast<std::int32_t>(floor);
    const double fraction = v - floor;
    // Rounds to nearest with ties to even, unlike the truncating 16- and 32-bit conversions: 2.5
    // stays 2, 3.5 becomes 4, and -2.5 has floor -3, which is odd, so it becomes -2. The increment
    // cannot pass 8388607, because a value clamped there has no fraction.
    if (fraction > 0.5 || (fraction == 0.5 && (result & 1))) ++result;
    // Stores the low byte first, as Int24SampleToFloat reads it; the casts keep the low 8 bits, so
    // -1 is written as FF FF FF.
    packed[0] = static_cast<std::uint8_t>(result);
    packed[1] = static_cast<std::uint8_t>(result >> 8);
    packed[2] = static_cast<std::uint8_t>(result >> 16);
}

Status ConvertInt16ToFloat(const std::int16_t* interleaved, float* const* channels, int channelCount, int frames) {
    // Checked here as well as in ToChannels, because the direct kernels below use the pointers
    // first.
    if (Status s = CheckChannels(interleaved, channels, channelCount, frames); s != Status::Ok) return s;
    int done = 0;
    // Eight is also a multiple of four, so when UseAvx2 returns false such a block still takes the
    // SSE2 path below.
    if (channelCount == 8 && UseAvx2("the 16-bit to float conversion"))
        done = conversion_avx2::Int16ToChannels8(interleaved, channels, frames);
    else if (channelCount % 4 == 0)
        done = ToChannelsByFours(interleaved, channelCount, channels, 0, frames, FourInt16ToFloat);
    // Needed for correctness too: ToChannels would answer BadSize for the zero frames left.
    if (done == frames) return Status::Ok;
    float* rest[kMaxConversionChannels];
    for (int c = 0; c < channelCount; ++c) rest[c] = channels[c] + done;
    // With 4 channels and 10 frames the direct kernel does 8, so the last 2 are read from sample
    // 32 on, into channel pointers moved 8 frames along. For counts without a direct kernel done
    // is 0 and this converts the whole block.
    return ToChannels<std::int16_t, Int16ToFloat, 1>(interleaved + done * channelCount, rest, channelCount, frames - done);
}
Status ConvertInt24ToFloat(const std::uint8_t* interleaved, float* const* channels, int channelCount, int frames) {
    return ToChannels<std::uint8_t, Int24ToFloat, 3>(interleaved, channels, channelCount, frames);
}
Status ConvertInt32ToFloat(const std::int32_t* interleaved, float* const* channels, int channelCount, int frames) {
    return ToChannels<std::int32_t, Int32ToFloat, 1>(interleaved, channels, channelCount, frames);
}
Status ConvertFloatToInt16(const float* const* channels, int channelCount, std::int16_t* interleaved, int frames) {
    if (Status s = CheckChannels(interleaved, channels, channelCount, frames); s != Status::Ok) return s;
    int done = 0;
    // Eight channels is the sole count with a direct kernel in this direction; other counts leave
    // done at 0 and go through the chunk.
    if (channelCount == 8 && UseAvx2("the float to 16-bit conversion"))
        done = conversion_avx2::ChannelsToInt16_8(channels, interleaved, frames);
    // As in the opposite conversion, a finished block must return here, since FromChannels rejects
    // zero frames.
    if (done == frames) return Status::Ok;
    const float* rest[kMaxConversionChannels];
    for (int c = 0; c < channelCount; ++c) rest[c] = channels[c] + done;
    return FromChannels<std::int16_t, FloatToInt16, 1>(rest, channelCount, interleaved + done * channelCount,
                                                       frames - done);
}
Status ConvertFloatToInt24(const float* const* channels, int channelCount, std::uint8_t* interleaved, int frames) {
    // The 3 counts bytes per sample, so the output must hold 3 * channelCount * frames bytes.
    return FromChannels<std::uint8_t, FloatToInt24, 3>(channels, channelCount, interleaved, frames);
}
Status ConvertFloatToInt32(const float* const* channels, int channelCount, std::int32_t* interleaved, int frames) {
    return FromChannels<std::int32_t, FloatToInt32, 1>(channels, channelCount, interleaved, frames);
}

}  // namespace dsp
