#pragma once
// Executive callback objects: named meeting points where one party publishes
// (ExNotifyCallback) and any number of others listen (ExRegisterCallback).
// Names live in the machine's namespace and compare without regard to case.
#include <cstddef>
#include <string_view>

#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"
#include "platform/kernel/object_attributes.h"

struct CALLBACK_OBJECT;
using PCALLBACK_OBJECT = CALLBACK_OBJECT*;
using PCALLBACK_FUNCTION = VOID (*)(PVOID callbackContext, PVOID argument1, PVOID argument2);

// Opens the object of that name, or creates it when `create` is set; the
// caller holds one reference either way (ObDereferenceObject). An object made
// with OBJ_PERMANENT keeps its name after its last reference is gone.
// `allowMultipleCallbacks` counts only when the object is created.
NTSTATUS ExCreateCallback(PCALLBACK_OBJECT* callbackObject, POBJECT_ATTRIBUTES objectAttributes, BOOLEAN create,
                          BOOLEAN allowMultipleCallbacks);
// Null when the object takes a single registration and has one. The
// registration holds a reference on the object until unregistered.
PVOID ExRegisterCallback(PCALLBACK_OBJECT callbackObject, PCALLBACK_FUNCTION callbackFunction,
                         PVOID callbackContext);
// Once it returns, the routine runs no more: a call already running on
// another thread is waited for. (From inside the routine itself it would wait
// for ever, and fails loudly instead.) At most APC_LEVEL.
VOID ExUnregisterCallback(PVOID callbackRegistration);
// Calls every registered routine in registration order, synchronously, on the
// calling thread at its IRQL.
VOID ExNotifyCallback(PVOID callbackObject, PVOID argument1, PVOID argument2);
// The object loses its OBJ_PERMANENT mark: its name goes with its last
// reference. Only callback objects are made permanent here; for any other
// object, or one already temporary, nothing changes. At most APC_LEVEL.
VOID ObMakeTemporaryObject(PVOID object);

namespace kernel {

class Machine;

// For tests: the live object of that name, or null.
PCALLBACK_OBJECT FindCallbackObject(Machine& machine, std::u16string_view name);
// For tests: the names the machine's namespace of callback objects holds,
// including those of objects gone since the last object was made.
size_t CallbackNameCount(Machine& machine);
size_t CallbackRegistrationCount(PCALLBACK_OBJECT callbackObject);

}  // namespace kernel
