#include "platform/kernel/structured_exception.h"

VOID ExRaiseStatus(NTSTATUS Status) { throw kernel::StructuredException{Status}; }
