// The property path against direct PropertyControl calls on the stand-in
// configuration library: the driver instance's locks, exchange buffers,
// parsing and cache should cost at most as much again as the library call
// (goal: at most 2x the direct call).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "panel/device/driver_instance.h"
#include "panel/framework/app_services.h"
#include "panel/markup/profile_control.h"
#include "platform/kernel/file_system.h"
#include "platform/kernel/machine.h"

namespace {

// Times a set and a get of one property through the driver instance, each beside the same
// operation called straight on the library's exported function. Each benchmark builds its own
// Panel, which lays out a temporary folder tree as drive C, registers a BenchApp as the
// application services, obtains the driver instance and loads the library for the direct calls.
// The timed loops count their calls so that the library's log is emptied at a fixed interval.
class BenchApp : public IAppServices {
public:
    virtual ~BenchApp() = default;
    std::u16string ProgramFolder() const override { return u"C:\\Program Files\\Orvanta RGB 7.1\\"; }
    std::u16string AppDataFolder() const override { return u"C:\\ProgramData\\Orvanta RGB 7.1\\"; }
    BOOL IsVistaOrLater() const override { return TRUE; }
    BOOL Is64BitSystem() const override { return TRUE; }
    std::u16string LastAPOName() const override { return u""; }
    void SetAudioDevice(const std::u16string&) override {}
    int ListenToDevice(ListenInput) const override { return 0; }
    IDriverInstance* DriverInstance() override { return driver; }
    // Not owned: Panel sets it once the instance exists and releases the instance itself. Until
    // then DriverInstance() returns null.
    IDriverInstance* driver = nullptr;
};

// A machine with the stand-in on the default model and a started instance.
struct Panel {
    Panel() : scope(machine) {
        // The process id keeps benchmark processes running side by side apart. Panels within one
        // process reuse the same path, and copy_file throws if its target exists, so each Panel
        // has to remove the tree before the next is built.
        root = std::filesystem::temp_directory_path() / ("orv_bench_" + std::to_string(getpid()));
        const std::filesystem::path folder = root / "C/Program Files/Orvanta RGB 7.1/Driver/x64/vista";
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(root / "C/ProgramData/Orvanta RGB 7.1");
        std::filesystem::copy_file(ORV_CONFORA_DLL, folder / "Confora.dll");
        std::filesystem::copy_file(ORV_DEFAULT_HEADSET_MODEL, folder / "Headset.model");
        machine.Get<kernel::FileSystem>().SetRoot(root);
        SetAppServices(&app);
        driver = CDriverInstance::GetDriverInstance();
        app.driver = driver;
        driver->RefreshEndpoints();
        confora = LoadLibraryW(u"C:\\Program Files\\Orvanta RGB 7.1\\Driver\\x64\\vista\\Confora.dll");
        propertyControl = reinterpret_cast<PFN_PropertyControl>(GetProcAddress(confora, "PropertyControl"));
        // The stand-in logs every call; a long run must not grow the log.
        clearLog = reinterpret_cast<PFN_ConforaTestClearLog>(GetProcAddress(confora, "ConforaTestClearLog"));
    }
    ~Panel() {
        // The instance and the profile control are released while the application services are
        // still registered, and the tree is removed only after the library loaded from it has been
        // freed.
        driver->Release();
        FreeLibrary(confora);
        CProfileControl::GetInstance()->Release();
        SetAppServices(nullptr);
        std::filesystem::remove_all(root);
    }

    // Declared before scope, which is built from it; members are destroyed in reverse, so the
    // scope ends before the machine does.
    kernel::Machine machine;
    kernel::MachineScope scope;
    std::filesystem::path root;
    BenchApp app;
    CDriverInstance* driver = nullptr;
    HMODULE confora = nullptr;
    PFN_PropertyControl propertyControl = nullptr;
    PFN_ConforaTestClearLog clearLog = nullptr;
};

// The clearing runs inside the timed loop, so its cost is spread over this many calls; the first
// comes after call 4096.
constexpr int kLogClearEvery = 4096;

void BM_SetProperty(benchmark::State& state) {
    Panel panel;
    float gain = 0;
    int calls = 0;
    for (auto _ : state) {
        // Gives 0.5, 1.0, 1.5 and so on, so that successive writes carry different values.
        gain += 0.5f;
        benchmark::DoNotOptimize(panel.driver->SetProperty(u"EQ_Slider1", &gain, 2, 0, nullptr, 0, 0));
        if (++calls % kLogClearEvery == 0) panel.clearLog();
    }
}
BENCHMARK(BM_SetProperty);

void BM_DirectPropertyControlSet(benchmark::State& state) {
    Panel panel;
    DeviceId device{1, 7, 0, 1};
    alignas(4) BYTE value[1024] = {};
    void* buffer = value;
    float gain = 0;
    int calls = 0;
    for (auto _ : state) {
        gain += 0.5f;
        // Copies the float's four bytes to the front of the buffer; this is inside the timing, as
        // part of making a direct call.
        std::memcpy(value, &gain, sizeof(gain));
        benchmark::DoNotOptimize(panel.propertyControl(&device, u"EQ_Slider1", &buffer, nullptr, 1));
        if (++calls % kLogClearEvery == 0) panel.clearLog();
    }
}
BENCHMARK(BM_DirectPropertyControlSet);

void BM_GetPropertyStoring(benchmark::State& state) {
    Panel panel;
    float gain = 0;
    int calls = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(panel.driver->GetProperty(u"EQ_Slider1", &gain, 2, 0, nullptr, 0, 0, TRUE, FALSE));
        if (++calls % kLogClearEvery == 0) panel.clearLog();
    }
}
BENCHMARK(BM_GetPropertyStoring);

void BM_DirectPropertyControlGet(benchmark::State& state) {
    Panel panel;
    DeviceId device{1, 7, 0, 1};
    alignas(4) BYTE value[1024] = {};
    BYTE parameter[1024] = {};
    // The function takes the address of the buffer pointer, hence these named pointer variables;
    // unlike the direct set, the get also passes a parameter buffer.
    void* buffer = value;
    void* parameterBuffer = parameter;
    int calls = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(panel.propertyControl(&device, u"EQ_Slider1", &buffer, &parameterBuffer, 0));
        if (++calls % kLogClearEvery == 0) panel.clearLog();
    }
}
BENCHMARK(BM_DirectPropertyControlGet);

}  // namespace
