#pragma once
// The GDI+ subset the panel calls, in namespace Gdiplus.
#include "platform/ui/gdiplus_brush.h"
#include "platform/ui/gdiplus_font.h"
#include "platform/ui/gdiplus_graphics.h"
#include "platform/ui/gdiplus_image.h"
#include "platform/ui/gdiplus_matrix.h"
#include "platform/ui/gdiplus_path.h"
#include "platform/ui/gdiplus_types.h"
