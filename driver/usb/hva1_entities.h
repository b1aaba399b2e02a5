#pragma once
// Which class the HVA1 layer's AudioControl walk creates for a descriptor:
// every input terminal, output terminal 3, every selector unit and the
// feature units 2, 8, 9, 11, 13, 15 and 16 get the chip's own classes (units
// 2, 8, 15 and 11 by product); everything else is the version 1.0 class the
// walk would make anyway.
#include "driver/usb/uac_entity.h"

// True when the descriptor gets an HVA1 class: then `*entity` is the new
// object from non-paged pool under `tag` (the walk takes its reference), or
// null when the pool had none. False (nothing made) for the 1.0 classes and
// for a descriptor too short to carry its id.
bool MakeHva1Entity(UCHAR subtype, const UCHAR* descriptor, USHORT vendorId, USHORT productId, ULONG tag,
                    ULONG provisionalId, CUacEntity** entity);
