#include "tests/fakes/low_resources_road.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "driver/adapter/adapter_driver.h"
#include "platform/io/object_manager.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/low_resources.h"
#include "platform/kernel/pool.h"
#include "platform/kernel/system_thread.h"
#include "platform/portcls/ks_client.h"
#include "tests/fakes/ks_road_handles.h"
#include "tests/fakes/machine_modes.h"
#include "tests/fakes/pcm_range.h"

namespace fakes {
namespace {

constexpr uint64_t kLowResourcesRoadSeeds[] = {3, 17, 29};
constexpr const char* kLowResourcesStepNames[] = {"FromStart", "FromOpen", "FromStream", "FromClose"};

// The first wave filter that renders (its name says Out), as the audio
// stack's default device would be.
std::u16string RenderWaveLink(portcls::KsClient& client) {
    for (const std::u16string& link : client.ListFilters(GUID_DriverEnumerationInterface)) {
        const size_t name = link.rfind(u'\\');
        const std::u16string_view tail = std::u16string_view(link).substr(name == std::u16string::npos ? 0 : name);
        if (tail.find(u"Out") != std::u16string_view::npos && tail.ends_with(u"Wave")) return link;
    }
    return {};
}

}  // namespace

std::string LowResourcesRowName(const LowResourcesRow& row) {
    const std::string rate =
        row.perMille == kernel::LowResources::kDefaultPerMille ? "" : "PerMille" + std::to_string(row.perMille);
    return "Seed" + std::to_string(row.seed) + rate + kLowResourcesStepNames[static_cast<int>(row.from)];
}

std::vector<LowResourcesRow> LowResourcesRows() {
    std::vector<LowResourcesRow> chosen;
    if (const char* list = std::getenv("ORV_LOW_RESOURCES_SEEDS"); list != nullptr) {
        std::stringstream items(list);
        for (std::string item; std::getline(items, item, ',');) {
            if (item.empty()) continue;
            char* end = nullptr;
            LowResourcesRow row{.seed = std::strtoull(item.c_str(), &end, 10)};
            if (end != nullptr && *end == ':') row.perMille = static_cast<unsigned>(std::strtoul(end + 1, nullptr, 10));
            chosen.push_back(row);
        }
    }
    if (chosen.empty())
        for (uint64_t seed : kLowResourcesRoadSeeds) chosen.push_back({.seed = seed});
    std::vector<LowResourcesRow> rows;
    for (LowResourcesRow row : chosen)
        for (LowResourcesFrom from :
             {LowResourcesFrom::Start, LowResourcesFrom::Open, LowResourcesFrom::Stream, LowResourcesFrom::Close}) {
            row.from = from;
            rows.push_back(row);
        }
    return rows;
}

void LowResourcesRun::Reach(LowResourcesFrom step) {
    kernel::LowResources& low = machine_.Get<kernel::LowResources>();
    if (step >= row_.from && !low.Enabled()) low.Enable(row_.seed, row_.perMille);
}

bool LowResourcesRun::Answered(const char* call, NTSTATUS status) {
    char text[96];
    std::snprintf(text, sizeof(text), "%s %08x", call, static_cast<unsigned>(status));
    steps_.emplace_back(text);
    // A refusal is an error status, never a warning.
    EXPECT_TRUE(NT_SUCCESS(status) || NT_ERROR(status)) << call << " answered " << text << "; " << Verdict();
    return NT_SUCCESS(status);
}

bool LowResourcesRun::RefusedNothing() const { return machine_.Get<kernel::LowResources>().Failures().empty(); }

std::string LowResourcesRun::Verdict() const {
    std::string verdict = "steps:";
    for (const std::string& step : steps_) verdict += " [" + step + "]";
    const std::vector<std::string> refused = machine_.Get<kernel::LowResources>().Failures();
    verdict += refused.empty() ? "; nothing refused" : "; refused:";
    for (const std::string& line : refused) verdict += "\n  " + line;
    return verdict;
}

void StreamOverKsUnderLowResources(LowResourcesRun& run) {
    kernel::Machine& machine = run.Machine();
    portcls::KsClient client(machine);
    run.Reach(LowResourcesFrom::Open);
    const std::u16string link = RenderWaveLink(client);
    if (link.empty()) {
        // Started without its render filter: only a refusal may do that.
        run.Note("no render filter");
        EXPECT_FALSE(run.RefusedNothing()) << "no render wave filter; " << run.Verdict();
        return;
    }
    HANDLE filter = nullptr;
    if (!run.Answered("open filter", client.OpenFilter(link, &filter))) return;
    HANDLE pin = nullptr;
    const KSDATARANGE_AUDIO range = PcmRange(2, 16, 48000);
    if (run.Answered("open pin", client.OpenPin(filter, 0, range.DataRange, &pin))) {
        run.Reach(LowResourcesFrom::Stream);
        std::vector<UCHAR> ramp = StereoRamp(48000 / 10);
        KSSTREAM_HEADER header{};
        header.Data = ramp.data();
        header.FrameExtent = header.DataUsed = static_cast<ULONG>(ramp.size());
        io::UserProcess::AsyncRequest write;
        const NTSTATUS submitted = client.SubmitStream(pin, header, IOCTL_KS_WRITE_STREAM, write);
        const bool queued = submitted == STATUS_PENDING || run.Answered("submit", submitted);
        if (queued && run.Answered("run", client.Run(pin))) {
            // A stream that runs plays its buffer: a refusal on the way
            // must end it with an error, not leave it stuck.
            kernel::Clock& clock = machine.Get<kernel::Clock>();
            const bool ended = AdvanceUntil(clock, [&] { return write.Done(); }, std::chrono::seconds(1));
            run.Note(ended ? "write ended" : "write still pending after a second");
            EXPECT_TRUE(ended || !run.RefusedNothing()) << run.Verdict();
        }
        run.Reach(LowResourcesFrom::Close);
        run.Answered("stop", client.SetState(pin, KSSTATE_STOP));
        EXPECT_EQ(client.Close(pin), STATUS_SUCCESS) << run.Verdict();
        if (queued) {
            EXPECT_TRUE(write.Done()) << "a write still pending after its pin closed; " << run.Verdict();
            if (write.Done()) run.Answered("write", write.Wait().Status);
        }
    }
    run.Reach(LowResourcesFrom::Close);
    EXPECT_EQ(client.Close(filter), STATUS_SUCCESS) << run.Verdict();
}

LowResourcesRoad PluggedUnderLowResources(std::function<sim::HeadsetModel()> model,
                                          std::function<void(LowResourcesRun&)> stream) {
    return {.start = [model = std::move(model)](DriverUnderPnp& driver) { return driver.PlugHeadset(model()); },
            .stream = std::move(stream)};
}

void RunRoadUnderLowResources(const LowResourcesRoad& road, const LowResourcesRow& row) {
    kernel::Machine machine;
    kernel::MachineScope scope(machine);
    LowResourcesRun run(machine, row);
    {
        DriverUnderPnp driver(machine);
        run.Reach(LowResourcesFrom::Start);
        if (run.Answered("start", road.start(driver))) {
            (road.stream ? road.stream : StreamOverKsUnderLowResources)(run);
        } else {
            EXPECT_FALSE(run.RefusedNothing()) << "the start failed with nothing refused; " << run.Verdict();
        }
        // Unplugged and removed under low resources as well.
        run.Reach(LowResourcesFrom::Close);
        driver.Remove();
        machine.Get<kernel::Clock>().Settle();
    }
    EXPECT_EQ(machine.Get<kernel::PoolLedger>().LeakReport(), "") << run.Verdict();
    EXPECT_EQ(machine.Get<io::ObjectLedger>().Live(io::ObjectKind::Irp), 0) << run.Verdict();
    EXPECT_EQ(machine.Get<kernel::SystemThreads>().Running(), 0u) << run.Verdict();
    const std::string verdict = run.Verdict();
    ::testing::Test::RecordProperty("verdict", verdict);
    std::cout << "[ verdict  ] " << LowResourcesRowName(row) << ": " << verdict << "\n";
}

}  // namespace fakes
