#include "panel/shell/app_services.h"

namespace {
IAppServices* gAppServices = nullptr;
}

IAppServices* GetAppServices() { return gAppServices; }
void SetAppServices(IAppServices* services) { gAppServices = services; }
IDriverInstance* GetAppDriverInstance() { return gAppServices != nullptr ? gAppServices->DriverInstance() : nullptr; }
