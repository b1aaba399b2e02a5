#pragma once
// How a caller names a kernel object it opens or creates, and the access it
// asks for. Access masks are recorded, never checked: kernel handles carry no
// access checks (the driver writes through keys it opened for query).
#include "platform/base/windows_types.h"

using ACCESS_MASK = ULONG;
using PSECURITY_DESCRIPTOR = PVOID;
using PACCESS_MASK = ACCESS_MASK*;

#define DELETE                   0x00010000UL
#define READ_CONTROL             0x00020000UL
#define WRITE_DAC                0x00040000UL
#define WRITE_OWNER              0x00080000UL
#define SYNCHRONIZE              0x00100000UL
#define STANDARD_RIGHTS_REQUIRED 0x000F0000UL
#define STANDARD_RIGHTS_READ     READ_CONTROL
#define STANDARD_RIGHTS_WRITE    READ_CONTROL
#define STANDARD_RIGHTS_EXECUTE  READ_CONTROL
#define STANDARD_RIGHTS_ALL      0x001F0000UL
#define MAXIMUM_ALLOWED          0x02000000UL
#define GENERIC_READ             0x80000000UL
#define GENERIC_WRITE            0x40000000UL
#define GENERIC_EXECUTE          0x20000000UL
#define GENERIC_ALL              0x10000000UL

#define OBJ_INHERIT          0x00000002UL
#define OBJ_PERMANENT        0x00000010UL
#define OBJ_EXCLUSIVE        0x00000020UL
#define OBJ_CASE_INSENSITIVE 0x00000040UL
#define OBJ_OPENIF           0x00000080UL
#define OBJ_OPENLINK         0x00000100UL
#define OBJ_KERNEL_HANDLE    0x00000200UL
#define OBJ_FORCE_ACCESS_CHECK 0x00000400UL

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;
using PCOBJECT_ATTRIBUTES = const OBJECT_ATTRIBUTES*;

static_assert(sizeof(OBJECT_ATTRIBUTES) == 48);
static_assert(offsetof(OBJECT_ATTRIBUTES, ObjectName) == 16 && offsetof(OBJECT_ATTRIBUTES, Attributes) == 24);

// A macro, as on Windows: callers pass the structure's address.
#define InitializeObjectAttributes(p, n, a, r, s)        \
    do {                                                 \
        (p)->Length = sizeof(OBJECT_ATTRIBUTES);         \
        (p)->RootDirectory = (r);                        \
        (p)->Attributes = (a);                           \
        (p)->ObjectName = (n);                           \
        (p)->SecurityDescriptor = (s);                   \
        (p)->SecurityQualityOfService = nullptr;         \
    } while (0)
