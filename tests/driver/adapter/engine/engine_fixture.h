/*
 * Provides wave format builders, an engine whose endpoint type and current format can be set
 * directly, and the fixture that owns both engine and machine. A test puts its engine into the
 * fixture's pointer, which stands for one reference. The fixture releases it at the end and then
 * asks the ledger for leaks. A test that releases the engine itself must therefore set the pointer
 * to null.
 */
#pragma once
// One machine on virtual time with one stream engine whose current format and
// endpoint type a test sets; every pool tag must be back at zero at the end.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/adapter/pool_tags.h"
#include "driver/adapter/stream_engine.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/debug_print.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "tests/driver/adapter/adapter_spies.h"

namespace adapter_test {

// The first group of the identifier carries the plain format tag, 1 for PCM and 3 for IEEE float;
// the rest is common to both.
inline const GUID kSubFormatPcm = base::GuidFromText("{00000001-0000-0010-8000-00AA00389B71}");
inline const GUID kSubFormatFloat = base::GuidFromText("{00000003-0000-0010-8000-00AA00389B71}");

// Block size and byte rate are derived from the other fields: 2 channels of 16 bits make 4 bytes
// per frame, and at 48000 frames a second 192000 bytes. The extension fields stay zero.
inline WAVEFORMATEXTENSIBLE PcmFormat(WORD channels, WORD bits, DWORD rate = 48000) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_PCM;
    format.Format.nChannels = channels;
    format.Format.nSamplesPerSec = rate;
    format.Format.wBitsPerSample = bits;
    format.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    format.Format.nAvgBytesPerSec = rate * format.Format.nBlockAlign;
    return format;
}

inline WAVEFORMATEXTENSIBLE ExtensibleFormat(WORD channels, WORD bits, const GUID& subFormat = kSubFormatPcm) {
    WAVEFORMATEXTENSIBLE format = PcmFormat(channels, bits);
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // The size in bytes of the fields that follow the plain header in the extensible layout.
    format.Format.cbSize = 22;
    format.Samples.wValidBitsPerSample = bits;
    // Sets one bit per channel from the lowest up: 2 channels give 0x3 and 6 give 0x3F.
    format.dwChannelMask = (1u << channels) - 1;
    format.SubFormat = subFormat;
    return format;
}

class TestEngine : public CStreamEngine {
public:
    using CStreamEngine::CStreamEngine;
    using CStreamEngine::RunOnChannelChunks;
    ULONG GetEndpointType() override { return endpointType; }
    // Writes the member directly, so no check or notification stands between the test and the
    // format.
    void SetCurrentFormat(const WAVEFORMATEXTENSIBLE& format) { m_CurrentWaveFormat = format; }
    ULONG endpointType = 0;
};

class EngineTest : public ::testing::Test {
protected:
    // The engine has to go before the leak report is read, since its blocks would count as leaks.
    // The machine is still entered here, because members are destroyed after this body.
    ~EngineTest() override {
        if (engine != nullptr) engine->Release();
        EXPECT_EQ(machine.Get<kernel::PoolLedger>().LeakReport(), "");
    }

    // A render engine with its buffers, running `format`.
    TestEngine* MakeEngine(const WAVEFORMATEXTENSIBLE& format, ULONG direction = kEngineDirectionRender) {
        engine = new (NonPagedPool, pool_tags::kStreamEngine) TestEngine(nullptr, 0);
        // A new engine has no references yet; this one belongs to the fixture and is dropped in
        // its destructor.
        engine->AddRef();
        EXPECT_EQ(engine->Init(direction), STATUS_SUCCESS);
        EXPECT_EQ(engine->AllocateBuffers(), STATUS_SUCCESS);
        engine->SetCurrentFormat(format);
        return engine;
    }

    // Adds a unit to the engine, which keeps its own reference.
    SpyUnit* AddUnit(SpyUnit::ProcessFunction process) {
        SpyUnit* unit = SpyUnit::Make(std::move(process));
        EXPECT_EQ(engine->AddUnit(unit), STATUS_SUCCESS);
        // Drops the creator's reference, so the engine's is the one that remains and the returned
        // pointer is good while the engine keeps the unit.
        unit->Release();
        return unit;
    }

    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    kernel::Clock& clock = machine.Get<kernel::Clock>();
    kernel::DebugOutput& debug = machine.Get<kernel::DebugOutput>();
    TestEngine* engine = nullptr;
};

}  // namespace adapter_test
