/*
 * Publishes executive callback objects under per-owner names. Creation formats the name into the
 * caller's buffer and hands back a referenced object, registration attaches a routine to it, and
 * dropping ends both its permanence and that reference. The caller keeps the object pointer
 * between these calls.
 */
#include "driver/adapter/named_callback.h"

#include "platform/kernel/irql.h"
#include "platform/kernel/object_attributes.h"
#include "platform/kernel/object_manager.h"
#include "platform/kernel/rtl_string.h"
#include "platform/kernel/safe_string.h"

NTSTATUS CreateNamedCallbackObject(PWSTR nameBuffer, ULONG nameBufferBytes, PCWSTR nameFormat, PVOID owner,
                                   PCALLBACK_OBJECT* callbackObject) {
    PAGED_CODE();
    *callbackObject = nullptr;
    // The format gets one character less than the buffer: 64 bytes become 62, room for 30
    // characters and the terminator.
    NTSTATUS status = RtlStringCbPrintfW(nameBuffer, nameBufferBytes - sizeof(WCHAR), nameFormat, owner);
    if (!NT_SUCCESS(status)) return status;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, nameBuffer);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_PERMANENT, nullptr, nullptr);
    status = ExCreateCallback(callbackObject, &attributes, TRUE, TRUE);
    if (!NT_SUCCESS(status)) *callbackObject = nullptr;
    return status;
}

void DropNamedCallbackObject(PCALLBACK_OBJECT* callbackObject) {
    PAGED_CODE();
    if (*callbackObject == nullptr) return;
    // Permanence ends first, while the reference still keeps the object valid; after the
    // dereference the pointer must not be used.
    ObMakeTemporaryObject(*callbackObject);
    ObDereferenceObject(*callbackObject);
    *callbackObject = nullptr;
}

NTSTATUS RegisterOnCallbackObject(PCALLBACK_OBJECT callbackObject, PCALLBACK_FUNCTION routine, PVOID context,
                                  PVOID* registration) {
    if (callbackObject == nullptr || registration == nullptr) return STATUS_UNSUCCESSFUL;
    *registration = ExRegisterCallback(callbackObject, routine, context);
    return *registration == nullptr ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS;
}
