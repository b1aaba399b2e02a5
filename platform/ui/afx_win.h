#pragma once
// The application framework subset, in one include.
#include "platform/ui/afx_app.h"
#include "platform/ui/afx_dialog.h"
#include "platform/ui/afx_gdi.h"
#include "platform/ui/afx_geometry.h"
#include "platform/ui/afx_object.h"
#include "platform/ui/afx_tooltip.h"
#include "platform/ui/afx_wnd.h"
