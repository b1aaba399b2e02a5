#include "panel/shell/app_services.h"

#include "panel/shell/shell_host.h"
#include "platform/ui/afx_app.h"

namespace {
IAppServices* gAppServices = nullptr;
}

IAppServices* GetAppServices() { return gAppServices; }
void SetAppServices(IAppServices* services) { gAppServices = services; }
IDriverInstance* GetAppDriverInstance() { return gAppServices != nullptr ? gAppServices->DriverInstance() : nullptr; }

IShellHost* GetShellHost() { return dynamic_cast<IShellHost*>(AfxGetApp()); }
