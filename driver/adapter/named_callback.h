#pragma once
// The executive callback objects on which the HAL and the stream engines
// publish: each is named by a format holding one %p, the owner's address, so
// that every owner has its own. PASSIVE_LEVEL.
#include "platform/base/windows_types.h"
#include "platform/kernel/callback_object.h"

// Formats the name into `nameBuffer` (of which the last character stays
// free) and opens or creates the object (permanent, case-insensitive,
// several registrations allowed). On failure `*callbackObject` is null.
NTSTATUS CreateNamedCallbackObject(PWSTR nameBuffer, ULONG nameBufferBytes, PCWSTR nameFormat, PVOID owner,
                                   PCALLBACK_OBJECT* callbackObject);

// The owner goes: the object loses its name with the owner's reference, so
// that no later owner at the same address opens it, registrations and all,
// and the namespace does not keep one object for every owner there was.
// `*callbackObject` becomes null; a null one is left alone.
void DropNamedCallbackObject(PCALLBACK_OBJECT* callbackObject);

// No object or no registration: STATUS_UNSUCCESSFUL.
NTSTATUS RegisterOnCallbackObject(PCALLBACK_OBJECT callbackObject, PCALLBACK_FUNCTION routine, PVOID context,
                                  PVOID* registration);
