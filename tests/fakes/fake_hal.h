#pragma once
// A fake audio HAL on the real CAudioHal: its variant step builds real
// control nodes from a table, and a test publishes HAL event records on its
// callback object, or plugs and unplugs terminal jacks, as the device's
// status reports make the real HAL do.
#include <vector>

#include "driver/adapter/adapter_driver.h"
#include "driver/adapter/audio_hal.h"
#include "tests/fakes/asio_private_stub.h"
#include "tests/fakes/fake_engine.h"

namespace fakes {

constexpr ULONG kFakeHalTag = kernel::PoolTag("FkHl");

// One node of the table; fields a kind does not use are ignored.
struct FakeNode {
    ULONG kind = kNodeKindVolume;
    ULONG id = 0;
    std::vector<ULONG> sources;
    ULONG channels = 2;
    std::vector<ULONG> types = {0};     // terminals
    std::vector<JackRecord> jacks;      // terminals
    LONG maximum = 0, minimum = -96 * 65536, step = 65536;  // levels
    std::vector<ULONG> configurations;  // channel configuration
    GUID identity{};                    // effect units; `channels` is their parameter count
    ULONG* parameterCalls = nullptr;    // effect units: counts GetParameters and SetParameters
};

// One stream engine of the HAL: its direction and the ids of the table's
// nodes it owns (its terminals give its endpoint type and its exposure). It
// offers `formats`, or 48 kHz 16-bit stereo PCM when there are none, and is
// paced as `pacing` says.
struct FakeEngineRow {
    ULONG direction = 0;
    std::vector<ULONG> entities;
    std::vector<WAVEFORMATEXTENSIBLE> formats;
    Pacing pacing = Pacing::ByHand;
};

// It also answers a spy IAsioPrivate that counts opens and closes.
class FakeHal : public CAudioHal, public AsioPrivateStub {
public:
    // With one reference, which the caller releases. With an outer unknown
    // (a device object aggregating it as its variant) the reference is the
    // inner unknown's. Null when the pool refuses it.
    static FakeHal* Make(std::vector<FakeNode> table, std::vector<FakeEngineRow> engines = {},
                         PUNKNOWN outerUnknown = nullptr);
    // Engine `index` as the fake it is, or null.
    FakeEngine* Engine(ULONG index);

    // Init answers `initResult` without doing anything when it is a failure.
    NTSTATUS Init(PRESOURCELIST resourceList, PDEVICE_OBJECT functionalDeviceObject,
                  PDEVICE_OBJECT lowerDeviceObject, PDEVICE_OBJECT physicalDeviceObject) override;
    // The engine information record's flags word every engine reports.
    void SetEngineFlags(ULONG flags) { engineInfo_.flags = flags; }
    NTSTATUS initResult = STATUS_SUCCESS;
    // Start answers `startResult` without doing anything when it is a failure.
    NTSTATUS Start() override;
    NTSTATUS startResult = STATUS_SUCCESS;

    DECLARE_STD_UNKNOWN()
    NTSTATUS NonDelegatingQueryInterface(REFIID iid, PVOID* object) override;
    // IAsioPrivate
    NTSTATUS AsioOpen(PFILE_OBJECT fileObject) override;
    NTSTATUS AsioReserved(PFILE_OBJECT) override { return STATUS_UNSUCCESSFUL; }
    NTSTATUS AsioClose(PFILE_OBJECT fileObject) override;
    NTSTATUS asioResult = STATUS_SUCCESS;
    ULONG asioOpens = 0;
    ULONG asioCloses = 0;
    ULONG waitReadyCalls = 0;
    NTSTATUS WaitReady() override;

    NTSTATUS DetectCapabilities() override;
    // Publishes {type, second, node id, reserved, 0} as the HAL's status thread does.
    void PublishEvent(ULONG type, ULONG second, ULONG nodeId);

    // What the HAL's status path does when the device reports a change on
    // node `nodeId`, on the caller's thread (PASSIVE_LEVEL): a terminal's
    // jacks or connection changed, so every engine's wave filter is
    // re-evaluated with UpdateSubdevice (the function device object, no IRP,
    // this HAL), stopping at the first failure, and no event is published;
    // any other node re-reads and saves its values (SaveAll) and, when that
    // succeeded, publishes the HAL event record {1, 1, id}. An id that names
    // no node: STATUS_UNSUCCESSFUL.
    NTSTATUS ReportStatusChange(ULONG nodeId);
    // Plugs (connected) or unplugs jack `jack` of terminal `terminalId`,
    // then reports the change as above. A terminal without that jack:
    // STATUS_INVALID_PARAMETER, nothing reported.
    NTSTATUS SetJackConnected(ULONG terminalId, ULONG jack, bool connected);

private:
    FakeHal(std::vector<FakeNode> table, std::vector<FakeEngineRow> engines, PUNKNOWN outerUnknown)
        : CAudioHal(outerUnknown), table_(std::move(table)), engines_(std::move(engines)) {}
    NTSTATUS BuildNode(const FakeNode& row, IAudioNode** node);
    NTSTATUS BuildEngine(const FakeEngineRow& row);

    std::vector<FakeNode> table_;
    std::vector<FakeEngineRow> engines_;
};

}  // namespace fakes
