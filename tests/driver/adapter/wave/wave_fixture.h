#pragma once
// One machine on virtual time (deterministic unless a test asks for
// race-hunting), a HAL holding one fake engine, and a port that counts its
// notifications; every pool tag must be back at zero at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "driver/adapter/miniport_wave_cyclic.h"
#include "driver/adapter/miniport_wave_cyclic_stream.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"
#include "tests/driver/adapter/hal/hal_fixture.h"
#include "tests/fakes/fake_engine.h"
#include "tests/fakes/machine_modes.h"

namespace wave_test {

using adapter_test::kSpyTag;
using fakes::FakeEngine;

inline WAVEFORMATEXTENSIBLE Extensible(WORD channels, WORD bits, DWORD rate, const GUID& subFormat,
                                       WORD container = 0) {
    return fakes::ExtensibleFormat(channels, bits, rate, subFormat, container);
}

inline WAVEFORMATEXTENSIBLE Pcm(WORD channels, WORD bits, DWORD rate = 48000, WORD container = 0) {
    return Extensible(channels, bits, rate, KSDATAFORMAT_SUBTYPE_PCM, container);
}

// The KS data format a pin is opened with.
inline KSDATAFORMAT_WAVEFORMATEXTENSIBLE PinFormat(const WAVEFORMATEXTENSIBLE& wave) {
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE format{};
    format.DataFormat.FormatSize = sizeof(format);
    format.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    format.DataFormat.SubFormat = wave.SubFormat;
    format.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    format.WaveFormatExt = wave;
    return format;
}

class SpyPort : public CUnknown, public IPortWaveCyclic {
public:
    SpyPort() : CUnknown(nullptr) {}
    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override {
        if (IsEqualGUID(iid, IID_IUnknown)) return CUnknown::NonDelegatingQueryInterface(iid, object);
        return AnswerFromTable(iid, object, {{&IID_IPortWaveCyclic, static_cast<IPortWaveCyclic*>(this)}});
    }
    NTSTATUS Init(PDEVICE_OBJECT, PIRP, PUNKNOWN, PUNKNOWN, PRESOURCELIST) override { return STATUS_SUCCESS; }
    NTSTATUS GetDeviceProperty(DEVICE_REGISTRY_PROPERTY, ULONG, PVOID, PULONG) override {
        return STATUS_NOT_IMPLEMENTED;
    }
    // From the engine's DPCs when it runs on the clock.
    void Notify(PSERVICEGROUP) override { ++notifications; }
    std::atomic<int> notifications = 0;
};

class WaveTest : public ::testing::Test {
protected:
    // The machine in deterministic time, or in `mode`.
    explicit WaveTest(const fakes::MachineMode& mode = {}) { mode.Apply(machine); }
    ~WaveTest() override {
        ReleaseMiniport();
        EXPECT_EQ(machine.Get<kernel::PoolLedger>().LeakReport(), "");
    }

    // Lets a test build the next miniport, as a row of a table does.
    void ReleaseMiniport() {
        if (miniport != nullptr) miniport->Release();
        if (port != nullptr) port->Release();
        if (hal != nullptr) hal->Release();
        if (engine != nullptr) engine->Release();
        miniport = nullptr;
        port = nullptr;
        hal = nullptr;
        engine = nullptr;
    }

    // A HAL with one engine offering `formats`, and the wave miniport of it.
    NTSTATUS MakeMiniport(const std::vector<WAVEFORMATEXTENSIBLE>& formats,
                          ULONG direction = kEngineDirectionRender) {
        engine = FakeEngine::Make(direction, formats);
        hal = new (NonPagedPool, kSpyTag) adapter_test::TestHal(nullptr);
        hal->AddRef();
        hal->enginesToAdd.push_back(engine);
        EXPECT_EQ(hal->Init(nullptr, nullptr, nullptr, nullptr), STATUS_SUCCESS);
        port = new (NonPagedPool, kSpyTag) SpyPort();
        port->AddRef();
        PUNKNOWN created = nullptr;
        EXPECT_EQ(CreateMiniportWaveCyclic(&created, CLSID_PortWaveCyclic, nullptr, NonPagedPool, 0),
                  STATUS_SUCCESS);
        created->QueryInterface(IID_IMiniportWaveCyclic, reinterpret_cast<PVOID*>(&miniport));
        created->Release();
        return miniport->Init(static_cast<IAdapterCommon*>(hal), nullptr, port);
    }

    kernel::Machine machine;
    kernel::MachineScope scope{machine};
    FakeEngine* engine = nullptr;
    adapter_test::TestHal* hal = nullptr;
    SpyPort* port = nullptr;
    IMiniportWaveCyclic* miniport = nullptr;
};

}  // namespace wave_test
