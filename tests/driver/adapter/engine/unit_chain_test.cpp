#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/timer.h"

namespace adapter_test {
namespace {

std::vector<BYTE> Ramp16(ULONG samples, int start = -32768, int stride = 1) {
    std::vector<BYTE> bytes(samples * 2);
    for (ULONG i = 0; i < samples; ++i) {
        const auto value = static_cast<std::int16_t>(start + static_cast<int>(i) * stride);
        std::memcpy(&bytes[i * 2], &value, 2);
    }
    return bytes;
}

std::vector<BYTE> Ramp24(ULONG samples) {
    std::vector<BYTE> bytes(samples * 3);
    for (ULONG i = 0; i < samples; ++i) {
        const std::int32_t value = -8388608 + static_cast<std::int32_t>(i) * 4099;  // every byte pattern moves
        bytes[i * 3] = static_cast<BYTE>(value);
        bytes[i * 3 + 1] = static_cast<BYTE>(value >> 8);
        bytes[i * 3 + 2] = static_cast<BYTE>(value >> 16);
    }
    return bytes;
}

// 32-bit samples with at most 24 significant bits, which a float holds exactly.
std::vector<BYTE> Ramp32(ULONG samples) {
    std::vector<BYTE> bytes(samples * 4);
    for (ULONG i = 0; i < samples; ++i) {
        const std::int32_t value = static_cast<std::int32_t>(static_cast<std::uint32_t>(i * 12345u) << 8);
        std::memcpy(&bytes[i * 4], &value, 4);
    }
    return bytes;
}

std::int16_t Sample16(const std::vector<BYTE>& bytes, size_t index) {
    std::int16_t value;
    std::memcpy(&value, &bytes[index * 2], 2);
    return value;
}

TEST_F(EngineTest, PcmRunsInChunksOf512Frames) {
    MakeEngine(PcmFormat(2, 16));
    SpyUnit* unit = AddUnit(Identity());
    std::vector<BYTE> buffer = Ramp16(1300 * 2);
    EXPECT_EQ(engine->RunUnitChain(buffer.data(), static_cast<ULONG>(buffer.size())), STATUS_SUCCESS);
    EXPECT_EQ(unit->framesSeen, (std::vector<ULONG>{512, 512, 276}));
}

TEST_F(EngineTest, ByteCountOffTheBlockAlignmentRunsNothing) {
    MakeEngine(PcmFormat(2, 16));
    SpyUnit* unit = AddUnit(Identity());
    std::vector<BYTE> buffer(8, 0x11);
    EXPECT_EQ(engine->RunUnitChain(buffer.data(), 6), STATUS_UNSUCCESSFUL);
    const auto messages = debug.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text, "0 != lBufSize(6) Div m_CurrentWaveFormat.Format.nBlockAlign(4) \n");
    EXPECT_EQ(engine->RunUnitChain(buffer.data(), 0), STATUS_SUCCESS);
    EXPECT_EQ(unit->calls, 0);
    EXPECT_EQ(buffer, std::vector<BYTE>(8, 0x11));
}

// Every 16-bit value, and 24-bit values through the whole range, come back
// as they went in, in plain and extensible PCM alike.
TEST_F(EngineTest, IdentityChainGivesBackTheSameBytes) {
    struct Case {
        const char* name;
        WAVEFORMATEXTENSIBLE format;
        std::vector<BYTE> audio;
    };
    const Case cases[] = {
        {"16-bit, 8 channels", PcmFormat(8, 16), Ramp16(65536)},
        {"24-bit, 8 channels", PcmFormat(8, 24), Ramp24(8 * 512 + 8 * 100)},
        {"extensible 16-bit stereo", ExtensibleFormat(2, 16), Ramp16(2 * 700, -32768, 93)},
        {"32-bit mono, 24 significant bits", PcmFormat(1, 32), Ramp32(600)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeEngine(c.format);
        SpyUnit* unit = AddUnit(Identity());
        std::vector<BYTE> buffer = c.audio;
        EXPECT_EQ(engine->RunUnitChain(buffer.data(), static_cast<ULONG>(buffer.size())), STATUS_SUCCESS);
        EXPECT_EQ(buffer, c.audio);
        EXPECT_GT(unit->calls, 0);
        engine->Release();
        engine = nullptr;
    }
}

TEST_F(EngineTest, ConversionBackSaturatesAndTruncates) {
    MakeEngine(PcmFormat(2, 16));
    AddUnit(EachSample([](float x) { return x * 2.0f; }));
    std::vector<BYTE> buffer(4 * 3);
    const std::int16_t in[] = {20000, -20000, 100, -100, 32767, -32768};
    std::memcpy(buffer.data(), in, sizeof(in));
    EXPECT_EQ(engine->RunUnitChain(buffer.data(), static_cast<ULONG>(buffer.size())), STATUS_SUCCESS);
    const std::int16_t expected[] = {32767, -32768, 200, -200, 32767, -32768};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(Sample16(buffer, i), expected[i]) << i;

    engine->Release();
    MakeEngine(PcmFormat(1, 16));
    AddUnit(EachSample([](float) { return -0.00002f; }));
    std::vector<BYTE> small = Ramp16(4, 1000);
    EXPECT_EQ(engine->RunUnitChain(small.data(), 8), STATUS_SUCCESS);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Sample16(small, i), 0);
}

// Formats a chain cannot run leave the audio as it was and say so.
TEST_F(EngineTest, UnusableFormatsLeaveTheBufferUntouched) {
    struct Case {
        const char* name;
        WAVEFORMATEXTENSIBLE format;
        bool allocateBuffers;
    };
    WAVEFORMATEXTENSIBLE zeroAlign = PcmFormat(2, 16);
    zeroAlign.Format.nBlockAlign = 0;
    WAVEFORMATEXTENSIBLE nineChannels = PcmFormat(9, 16);
    WAVEFORMATEXTENSIBLE wideBlock = PcmFormat(2, 16);
    wideBlock.Format.nBlockAlign = 8;
    WAVEFORMATEXTENSIBLE noChannels = PcmFormat(2, 16);
    noChannels.Format.nChannels = 0;
    const Case cases[] = {
        {"nBlockAlign 0", zeroAlign, true},
        {"9 channels", nineChannels, true},
        {"no channels", noChannels, true},
        {"nBlockAlign wider than a frame", wideBlock, true},
        {"no conversion buffers", PcmFormat(2, 16), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine = new (NonPagedPool, pool_tags::kStreamEngine) TestEngine(nullptr, 0);
        engine->AddRef();
        ASSERT_EQ(engine->Init(kEngineDirectionRender), STATUS_SUCCESS);
        if (c.allocateBuffers) {
            ASSERT_EQ(engine->AllocateBuffers(), STATUS_SUCCESS);
        }
        engine->SetCurrentFormat(c.format);
        SpyUnit* unit = AddUnit(EachSample([](float) { return 0.5f; }));
        const std::vector<BYTE> original = Ramp16(9 * 16 * 4, 7);
        std::vector<BYTE> buffer = original;
        EXPECT_EQ(engine->RunUnitChain(buffer.data(), 9 * 16 * 8), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(engine->RunUnits(buffer.data(), 16, WAVE_FORMAT_PCM), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(buffer, original);
        EXPECT_EQ(unit->calls, 0);
        engine->Release();
        engine = nullptr;
    }
}

// A unit failing on the second chunk ends the chain: the first chunk is
// processed, the second and third are not converted back. The caller's
// floating-point control word comes back on every path, and units run with
// flush-to-zero and round-to-nearest.
TEST_F(EngineTest, FailingUnitEndsTheChainAndTheControlWordIsRestored) {
    MakeEngine(PcmFormat(1, 16));
    AddUnit(EachSample([](float x) { return x * 2.0f; }));
    int chunk = 0;
    SpyUnit* failing = AddUnit([&chunk](const WAVEFORMATEXTENSIBLE&, PVOID, ULONG) {
        return ++chunk == 2 ? STATUS_DEVICE_DATA_ERROR : STATUS_SUCCESS;
    });
    std::vector<BYTE> buffer = Ramp16(1300, 10, 0);
    const unsigned callerMxcsr = (_mm_getcsr() & ~0xE000u) | 0x6000u;  // round toward zero, no flush
    const unsigned saved = _mm_getcsr();
    _mm_setcsr(callerMxcsr);
    const NTSTATUS status = engine->RunUnitChain(buffer.data(), static_cast<ULONG>(buffer.size()));
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);

    EXPECT_EQ(status, STATUS_DEVICE_DATA_ERROR);
    EXPECT_EQ(after, callerMxcsr);
    EXPECT_EQ(failing->mxcsrSeen & 0xE000u, 0x8000u);
    for (size_t i = 0; i < 512; ++i) ASSERT_EQ(Sample16(buffer, i), 20) << i;
    for (size_t i = 512; i < 1300; ++i) ASSERT_EQ(Sample16(buffer, i), 10) << i;
}

// A derived engine's own pass over the channel buffers (the HVB1 limiter):
// PCM chunks of at most 512 frames, converted and back, with flush-to-zero
// and round-to-nearest while it runs and the caller's control word after, at
// DISPATCH_LEVEL without an allocation. Data the chain does not convert is
// left as it is and the routine never sees it.
TEST_F(EngineTest, ChannelChunksRunOnConvertiblePcmOnly) {
    struct Seen {
        std::vector<ULONG> frames;
        unsigned mxcsr = 0;
    };
    const auto halveChannel0 = [](PVOID context, float* const* channels, ULONG frames) {
        auto* seen = static_cast<Seen*>(context);
        seen->frames.push_back(frames);
        seen->mxcsr = _mm_getcsr();
        for (ULONG i = 0; i < frames; ++i) channels[0][i] *= 0.5f;
    };
    struct Case {
        const char* name;
        WAVEFORMATEXTENSIBLE format;
        std::vector<ULONG> chunks;  // empty: not run
    };
    const Case cases[] = {
        {"16-bit stereo", PcmFormat(2, 16), {512, 512, 76}},
        {"extensible 16-bit stereo", ExtensibleFormat(2, 16), {512, 512, 76}},
        {"8-bit stereo, not converted", PcmFormat(2, 8), {}},
        {"extensible float", ExtensibleFormat(2, 16, kSubFormatFloat), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeEngine(c.format);
        const ULONG frames = 1100;
        const std::vector<BYTE> original = Ramp16(frames * c.format.Format.nBlockAlign / 2, 1000, 0);
        std::vector<BYTE> buffer = original;
        Seen seen;
        seen.frames.reserve(4);
        const unsigned callerMxcsr = (_mm_getcsr() & ~0xE000u) | 0x6000u;  // round toward zero, no flush
        const unsigned saved = _mm_getcsr();
        _mm_setcsr(callerMxcsr);
        KIRQL oldIrql;
        KeRaiseIrql(DISPATCH_LEVEL, &oldIrql);
        NTSTATUS status;
        {
            kernel::ForbidPoolAllocations noAllocations;
            status = engine->RunOnChannelChunks(buffer.data(), static_cast<ULONG>(buffer.size()), halveChannel0, &seen);
        }
        KeLowerIrql(oldIrql);
        const unsigned after = _mm_getcsr();
        _mm_setcsr(saved);
        EXPECT_EQ(status, STATUS_SUCCESS);
        EXPECT_EQ(after, callerMxcsr);
        EXPECT_EQ(seen.frames, c.chunks);
        if (c.chunks.empty()) {
            EXPECT_EQ(buffer, original);
        } else {
            EXPECT_EQ(seen.mxcsr & 0xE000u, 0x8000u);
            for (ULONG i = 0; i < frames; ++i) {
                ASSERT_EQ(Sample16(buffer, 2 * i), 500) << i;
                ASSERT_EQ(Sample16(buffer, 2 * i + 1), 1000) << i;
            }
        }
        engine->Release();
        engine = nullptr;
    }
}

// The transfer path: at DISPATCH_LEVEL under the engine lock, with the pool
// refusing every allocation (any attempt would end the test).
TEST_F(EngineTest, RunUnitChainExAtDispatchLevelAllocatesNothing) {
    MakeEngine(PcmFormat(8, 24));
    SpyUnit* unit = AddUnit(Identity());
    const std::vector<BYTE> original = Ramp24(8 * 480);
    std::vector<BYTE> buffer = original;
    unit->framesSeen.reserve(4);
    KIRQL oldIrql;
    KeRaiseIrql(DISPATCH_LEVEL, &oldIrql);
    NTSTATUS status;
    {
        kernel::ForbidPoolAllocations noAllocations;
        status = engine->RunUnitChainEx(buffer.data(), static_cast<ULONG>(buffer.size()));
    }
    KeLowerIrql(oldIrql);
    EXPECT_EQ(status, STATUS_SUCCESS);
    EXPECT_EQ(unit->framesSeen, std::vector<ULONG>{480});
    EXPECT_EQ(buffer, original);
}

// From a DPC, the chain of an eight-channel 16-bit stream (whose conversions
// have AVX2 forms) runs inside the chain's own extended-state save: the
// kit's AVX rule holds, and the DPC's control word comes back unchanged.
struct ChainFromDpc {
    CStreamEngine* engine;
    std::vector<BYTE>* buffer;
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    unsigned controlBefore = 0;
    unsigned controlAfter = 0;
    static VOID Run(KDPC*, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<ChainFromDpc*>(context);
        self->controlBefore = _mm_getcsr() & ~0x3Fu;
        self->status = self->engine->RunUnitChainEx(self->buffer->data(), static_cast<ULONG>(self->buffer->size()));
        self->controlAfter = _mm_getcsr() & ~0x3Fu;
    }
};

TEST_F(EngineTest, TheChainRunsFromADpcInsideItsExtendedStateSave) {
    MakeEngine(PcmFormat(8, 16));
    AddUnit(Identity());
    const std::vector<BYTE> original = Ramp16(8 * 480);
    std::vector<BYTE> buffer = original;
    ChainFromDpc run{.engine = engine, .buffer = &buffer};
    KDPC dpc;
    KeInitializeDpc(&dpc, &ChainFromDpc::Run, &run);
    KeInsertQueueDpc(&dpc, nullptr, nullptr);
    KeFlushQueuedDpcs();
    EXPECT_EQ(run.status, STATUS_SUCCESS);
    EXPECT_EQ(buffer, original);
    EXPECT_EQ(run.controlAfter, run.controlBefore);
}

// Formats other than PCM reach the units as raw bytes, chunk by chunk.
TEST_F(EngineTest, NonPcmUnitsSeeTheRawBuffer) {
    MakeEngine(ExtensibleFormat(2, 32, kSubFormatFloat));
    std::vector<PVOID> seen;
    AddUnit([&seen](const WAVEFORMATEXTENSIBLE&, PVOID data, ULONG) {
        seen.push_back(data);
        return STATUS_SUCCESS;
    });
    std::vector<BYTE> buffer(600 * 8, 0x3C);
    EXPECT_EQ(engine->RunUnitChain(buffer.data(), static_cast<ULONG>(buffer.size())), STATUS_SUCCESS);
    EXPECT_EQ(seen, (std::vector<PVOID>{buffer.data(), buffer.data() + 512 * 8}));
    EXPECT_EQ(buffer, std::vector<BYTE>(600 * 8, 0x3C));
}

}  // namespace
}  // namespace adapter_test
