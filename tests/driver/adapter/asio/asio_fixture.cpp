/*
 * Sets up the surroundings the ASIO tests run in: fake engines described by a plan, a headset
 * plugged into the driver, client processes, and direct access to the driver's settings in the
 * registry. The constructor installs the plan, a test adds its engines to it and then plugs the
 * headset, and clients are opened after that. All of this works on one simulated machine, which
 * the destructor checks for leftovers once the driver is removed.
 */
#include "tests/driver/adapter/asio/asio_fixture.h"

#include <cstring>

#include "driver/adapter/asio_engines.h"
#include "platform/io/mdl.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/registry_tree.h"
#include "platform/portcls/ks_guids.h"
#include "tests/fakes/registry_value.h"

namespace asio_test {

namespace {
constexpr std::u16string_view kRegistryPrefix = u"\\Registry\\";
}  // namespace

WAVEFORMATEXTENSIBLE Pcm(WORD channels, WORD bits, DWORD rate, WORD container) {
    return fakes::ExtensibleFormat(channels, bits, rate, KSDATAFORMAT_SUBTYPE_PCM, container);
}

WAVEFORMATEXTENSIBLE Dsd(WORD channels, WORD bits, DWORD rate) {
    return fakes::ExtensibleFormat(channels, bits, rate, asio_engines::DsdSubFormat());
}

std::vector<WAVEFORMATEXTENSIBLE> RenderFormats() {
    return {Pcm(8, 16, 48000), Pcm(2, 16, 48000), Pcm(8, 16, 44100), Pcm(2, 16, 44100)};
}

std::vector<WAVEFORMATEXTENSIBLE> CaptureFormats() { return {Pcm(1, 16, 48000), Pcm(1, 16, 44100)}; }

AsioTest::AsioTest() {
    fakes::InstallPlanVariant(machine_);
    Plan().engineFlags = kEngineInfoAsioCapable;
}

// The order matters: the driver is removed first, then the clock is settled, and only then are the
// ledgers read. A mapping or pool block still held at that point fails the test that left it.
AsioTest::~AsioTest() {
    driver_.Remove();
    machine_.Get<kernel::Clock>().Settle();
    EXPECT_EQ(machine_.Get<io::MappingLedger>().Count(), 0u);
    EXPECT_EQ(machine_.Get<kernel::PoolLedger>().LeakReport(), "");
}

void AsioTest::AddRender(std::vector<WAVEFORMATEXTENSIBLE> formats, fakes::Pacing pacing) {
    fakes::AddTerminalEngine(Plan(), kEngineDirectionRender, 1, std::move(formats), pacing);
}

void AsioTest::AddCapture(std::vector<WAVEFORMATEXTENSIBLE> formats, fakes::Pacing pacing) {
    fakes::AddTerminalEngine(Plan(), kEngineDirectionCapture, 7, std::move(formats), pacing);
}

// Byte 15 of the device descriptor is the product string index, and 0 means there is no such
// string.
sim::HeadsetModel AsioTest::NamelessHeadset() {
    sim::HeadsetModel model = sim::Uac1Headset();
    model.deviceDescriptor[15] = 0;
    return model;
}

NTSTATUS AsioTest::Plug(sim::HeadsetModel model, fakes::DriverUnderPnp::Port port) {
    return driver_.PlugHeadset(std::move(model), port);
}

CUsbAudioDevice& AsioTest::Device() {
    return *static_cast<CUsbAudioDevice*>(AdapterRecordOf(driver_.Fdo())->adapter);
}

fakes::FakeEngine& AsioTest::Engine(ULONG index) { return *machine_.Get<fakes::PlanVariant>().hal->Engine(index); }

std::unique_ptr<fakes::AsioClient> AsioTest::OpenClient(io::ProcessBitness bitness) {
    auto client = std::make_unique<fakes::AsioClient>(machine_, bitness);
    EXPECT_EQ(client->Open(), STATUS_SUCCESS);
    return client;
}

// A value that is missing and one that is not four bytes long both give nullopt, and the registry
// type is not looked at.
std::optional<ULONG> AsioTest::Stored(const std::u16string& name) {
    const auto value = fakes::ReadRegistryValue(driver_.SettingsKeyPath(), name);
    if (!value || value->bytes.size() != sizeof(ULONG)) return std::nullopt;
    ULONG number = 0;
    std::memcpy(&number, value->bytes.data(), sizeof(number));
    return number;
}

void AsioTest::Store(const std::u16string& name, ULONG value) {
    auto& tree = machine_.Get<kernel::RegistryTree>();
    kernel::RegistryKeyRef key;
    kernel::KeyDisposition disposition{};
    const std::u16string path = driver_.SettingsKeyPath();
    ASSERT_EQ(tree.CreateKey(tree.Root(), path.substr(kRegistryPrefix.size()), kernel::MissingParents::Create, key,
                             disposition),
              STATUS_SUCCESS);
    std::vector<uint8_t> bytes(sizeof(value));
    std::memcpy(bytes.data(), &value, sizeof(value));
    ASSERT_EQ(tree.SetValue(key, name, REG_DWORD, bytes), STATUS_SUCCESS);
}

}  // namespace asio_test
