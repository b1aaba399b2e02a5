#include "platform/kernel/fail_fast.h"

#include "platform/kernel/kernel_failure.h"

VOID RtlFailFast(ULONG code) { kernel::Fail("fast fail, code %lu", static_cast<unsigned long>(code)); }
