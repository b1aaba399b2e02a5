// The driver instance's life: construction binds both libraries and loads
// the device-info store; destruction stops the libraries and the worker
// before anything they might still reach is freed.
#include "panel/device/driver_instance.h"

#include <atomic>

#include "panel/device/endpoint_types.h"
#include "panel/device/property_value_cache.h"
#include "panel/framework/app_services.h"
#include "platform/ui/process_value.h"

namespace {

// One driver instance per emulated process, as the program's global is.
struct ProcessDriverInstance {
    // Zero until GetDriverInstance stores an object here, and null again once Release has taken it
    // out, so null means that the next call may build a new one.
    std::atomic<CDriverInstance*> instance{nullptr};
};
std::atomic<CDriverInstance*>& DriverInstanceOfProcess() { return ui::ProcessValue<ProcessDriverInstance>().instance; }

// The virtual-surround names travel as one library property with these
// parameter blocks.
struct SurroundBlock {
    const char16_t* name;
    LONG block[3];
};
constexpr SurroundBlock kSurroundBlocks[] = {
    {u"GetVirtualSurroundEffectGUID", {1, -1, 0}},
    {u"EnableVirtualSurroundEffect", {4, -1, 0}},
    {u"VirtualSurroundMode", {4, 1, 0}},
    {u"VirtualSurroundRoomSize", {4, 0, 0}},
};

}  // namespace

// Made on the UI thread at start-up; other threads only read it.
CDriverInstance* CDriverInstance::GetDriverInstance() {
    std::atomic<CDriverInstance*>& slot = DriverInstanceOfProcess();
    // The test and the store are two separate steps, so the atomic alone would not stop two first
    // callers from both constructing; creation has to stay on one thread. A failed allocation
    // stores null, and the next call tries again.
    if (slot.load() == nullptr && GetAppServices() != nullptr)
        slot.store(new (std::nothrow) CDriverInstance(*GetAppServices()));
    return slot.load();
}

// The locks and exchange buffers are made before LoadLibraries, so they exist by the time library
// code can run.
CDriverInstance::CDriverInstance(IAppServices& app) : app_(app), deviceInfo_(app.AppDataFolder()) {
    InitializeCriticalSection(&getLock_);
    InitializeCriticalSection(&setLock_);
    InitializeCriticalSection(&listLock_);
    InitializeCriticalSection(&directXLock_);
    // The map is keyed by name, so "VirtualSurroundMode" finds the block {4, 1, 0}.
    for (const SurroundBlock& row : kSurroundBlocks) surroundBlocks_[row.name] = {row.block[0], row.block[1], row.block[2]};
    getValue_ = std::make_unique<std::array<BYTE, 1024>>();
    getParameter_ = std::make_unique<std::array<BYTE, 1024>>();
    setValue_ = std::make_unique<std::array<BYTE, 1024>>();
    setParameter_ = std::make_unique<std::array<BYTE, 1024>>();
    LoadLibraries();
    // When the document cannot be read, it is written from the store's own lists. The result of
    // the save is ignored, so a folder that cannot be written does not stop construction.
    if (deviceInfo_.LoadProfileXml() == 0) deviceInfo_.SaveProfileXml();
    lastSetTime_ = 0;
}

void CDriverInstance::LoadLibraries() {
    const std::u16string program = app_.ProgramFolder();
    const bool wide = app_.Is64BitSystem() != FALSE;
    // A 64-bit system with Vista or later gives "Driver/x64/vista/Confora.dll" after the program
    // folder. Nothing is put between the two, so ProgramFolder must end with a separator.
    const std::u16string conforaPath = program + (wide ? u"Driver/x64/" : u"Driver/x86/") +
                                       (app_.IsVistaOrLater() ? u"vista/" : u"xp/") + u"Confora.dll";
    confora_ = LoadLibraryW(conforaPath.c_str());
    // A failed load is not an error here: the handle and the export table stay null, and IsReady
    // then answers 0.
    if (confora_ != nullptr) {
        conforaExports_.Bind(confora_);
        // The variant that takes the interface GUID is preferred, and the plain one is the
        // fallback when that export is missing.
        if (conforaExports_.ConforaInitWithGUID != nullptr) conforaExports_.ConforaInitWithGUID(&kEnumerationInterfaceGuid);
        else if (conforaExports_.ConforaInit != nullptr) conforaExports_.ConforaInit();
    }
    const std::u16string kvhidPath = program + (wide ? u"Driver/KVHID/KVHID_X64.dll" : u"Driver/KVHID/KVHID_X86.dll");
    kvhid_ = LoadLibraryW(kvhidPath.c_str());
    if (kvhid_ != nullptr) {
        kvhidExports_.Bind(kvhid_);
        SetLightingDefaults();
    }
}

// Each library is told to stop before it is unloaded, because its code is gone after FreeLibrary.
// The handles are set to null, so a second call does nothing to them.
void CDriverInstance::FreeLibraries() {
    if (confora_ != nullptr) {
        if (conforaExports_.ConforaUnInit != nullptr) conforaExports_.ConforaUnInit();
        FreeLibrary(confora_);
        confora_ = nullptr;
    }
    // An emptied table makes later null tests on the exports fail, instead of letting a call jump
    // into an unloaded library.
    conforaExports_ = {};
    if (kvhid_ != nullptr) {
        if (kvhidExports_.CloseDevice != nullptr) kvhidExports_.CloseDevice();
        FreeLibrary(kvhid_);
        kvhid_ = nullptr;
    }
    kvhidExports_ = {};
    // The feedback function lived in the lighting library.
    if (feedbackSlot_ != nullptr) *feedbackSlot_ = nullptr;
    feedbackSlot_ = nullptr;
}

CDriverInstance::~CDriverInstance() {
    // Nothing may call back or read while the records go: the worker is
    // joined and the libraries (and their threads) are stopped first.
    WaitForDirectXWorker();
    FreeLibraries();
    // ClearEndpoints takes no lock itself, so its caller holds the list lock.
    EnterCriticalSection(&listLock_);
    ClearEndpoints();
    LeaveCriticalSection(&listLock_);
    CPropertyValueCache::DestroyInstance();
    // The locks go last, since the steps above may still enter them.
    DeleteCriticalSection(&directXLock_);
    DeleteCriticalSection(&listLock_);
    DeleteCriticalSection(&setLock_);
    DeleteCriticalSection(&getLock_);
}

void CDriverInstance::Release() {
    CDriverInstance* self = this;
    // The slot is emptied before the delete, so GetDriverInstance cannot hand out an object being
    // destroyed, and only if it still holds this one. A local copy is needed because a failed
    // exchange overwrites its first argument.
    DriverInstanceOfProcess().compare_exchange_strong(self, nullptr);
    delete this;
}

// The cheap pointer tests come first; the count after them rebuilds the library's device list and
// probes endpoints. ConforaInit is required even when the GUID variant did the initialising.
int CDriverInstance::IsReady() {
    if (confora_ == nullptr || conforaExports_.ConforaInit == nullptr || conforaExports_.GetDeviceById == nullptr ||
        conforaExports_.GetDeviceCount == nullptr || conforaExports_.CreateDeviceList == nullptr ||
        conforaExports_.PropertyControl == nullptr)
        return 0;
    return CountUsableEndpoints() > 0 ? 1 : 0;
}

LONG CDriverInstance::RegisterNotifyCallback(ConforaEventCallback callback) {
    // With the export missing nothing is registered and the answer is 0, not the -1 of the
    // property operations.
    if (conforaExports_.RegisterCallbackFunction == nullptr) return 0;
    return conforaExports_.RegisterCallbackFunction(callback, nullptr);
}

DWORD CDriverInstance::GetLastSetTime() { return lastSetTime_; }

LONG CDriverInstance::EndpointTypeFromName(const std::u16string& name) { return EndpointTypeOfName(name); }
LONG CDriverInstance::EndpointTypeFromNamePrefix(const std::u16string& name) { return EndpointTypeOfNamePrefix(name); }
void CDriverInstance::EndpointTypeName(std::u16string& name, LONG endpointType) {
    name = EndpointTypeNameOf(endpointType);
}

std::u16string CDriverInstance::GetDirectXVersion() const {
    // The text is copied while the lock is held, so the caller gets a string of its own and needs
    // no lock to use it.
    EnterCriticalSection(&directXLock_);
    std::u16string copy = directXVersion_;
    LeaveCriticalSection(&directXLock_);
    return copy;
}
