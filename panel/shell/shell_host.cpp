#include "panel/shell/shell_host.h"

#include "platform/ui/afx_app.h"

IShellHost* GetShellHost() { return dynamic_cast<IShellHost*>(AfxGetApp()); }
