/*
 * Gives registry code its numeric vocabulary as plain macros: single-bit key rights are combined
 * into the composite masks, and a compile-time check pins three of the results.
 */
#pragma once
// Registry value types, key access rights and create options, shared by the
// kernel's Zw* registry calls and by the registry tree itself.
#include "platform/base/windows_types.h"
#include "platform/kernel/access_rights.h"

#define REG_NONE                0UL
#define REG_SZ                  1UL
#define REG_EXPAND_SZ           2UL
#define REG_BINARY              3UL
#define REG_DWORD               4UL
// Same number as REG_DWORD, so one switch cannot have a case for both.
#define REG_DWORD_LITTLE_ENDIAN 4UL
#define REG_DWORD_BIG_ENDIAN    5UL
#define REG_LINK                6UL
#define REG_MULTI_SZ            7UL
#define REG_QWORD               11UL

#define KEY_QUERY_VALUE        0x0001UL
#define KEY_SET_VALUE          0x0002UL
#define KEY_CREATE_SUB_KEY     0x0004UL
#define KEY_ENUMERATE_SUB_KEYS 0x0008UL
#define KEY_NOTIFY             0x0010UL
#define KEY_CREATE_LINK        0x0020UL
#define KEY_READ    ((STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE)
#define KEY_WRITE   ((STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE)
// KEY_READ has already dropped SYNCHRONIZE, so this equals KEY_READ.
#define KEY_EXECUTE (KEY_READ & ~SYNCHRONIZE)
#define KEY_ALL_ACCESS                                                                                    \
    ((STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS | \
      KEY_NOTIFY | KEY_CREATE_LINK) & ~SYNCHRONIZE)

// Zero, so it cannot be tested with a bitwise AND; test for REG_OPTION_VOLATILE being clear
// instead.
#define REG_OPTION_NON_VOLATILE 0x00000000UL
#define REG_OPTION_VOLATILE     0x00000001UL

#define REG_CREATED_NEW_KEY     0x00000001UL
#define REG_OPENED_EXISTING_KEY 0x00000002UL

// The masks build on STANDARD_RIGHTS_* from access_rights.h; a change there that shifts a result
// stops the build here.
static_assert(KEY_READ == 0x20019 && KEY_WRITE == 0x20006 && KEY_ALL_ACCESS == 0xF003F);
