#include "panel/framework/app_services.h"

#include <atomic>

#include "platform/ui/process_value.h"

namespace {

// Each emulated process has its own application, as each program's global
// would be its own.
struct ProcessAppServices {
    std::atomic<IAppServices*> services{nullptr};
};

std::atomic<IAppServices*>& AppServicesOfProcess() { return ui::ProcessValue<ProcessAppServices>().services; }

}  // namespace

IAppServices* GetAppServices() { return AppServicesOfProcess().load(); }
void SetAppServices(IAppServices* services) { AppServicesOfProcess().store(services); }
IDriverInstance* GetAppDriverInstance() {
    IAppServices* services = GetAppServices();
    return services != nullptr ? services->DriverInstance() : nullptr;
}
