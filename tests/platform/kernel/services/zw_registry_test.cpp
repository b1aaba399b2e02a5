/*
 * Runs the registry's Zw calls against a simulated machine and checks the status, the reported
 * length and the bytes that come back. The fixture's helpers turn plain strings into the counted
 * strings and attributes these calls take, and the tests compare the results with fixed
 * expectations. Key handles live in the machine's handle table and values in its registry tree, so
 * a test first creates a key, then passes that handle to the value calls. Two tests also reach
 * into the machine itself, to move its clock or to make writes fail.
 */
#include "platform/kernel/zw_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/irql.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/rtl_string.h"

namespace kernel {
namespace {

class ZwRegistryTest : public testing::Test {
protected:
    ZwRegistryTest() : scope_(machine_) {}

    // Opens (or with `create` makes) a key by its kernel path or below `root`.
    NTSTATUS Open(const char16_t* path, HANDLE& key, HANDLE root = nullptr, PULONG disposition = nullptr,
                  bool create = false) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, path);
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
        // `disposition` is used only when creating. Opening asks for KEY_READ alone, so a test
        // that wants to write must get its handle from Create.
        return create ? ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, REG_OPTION_NON_VOLATILE, disposition)
                      : ZwOpenKey(&key, KEY_READ, &attributes);
    }
    NTSTATUS Create(const char16_t* path, HANDLE& key, HANDLE root = nullptr, PULONG disposition = nullptr) {
        return Open(path, key, root, disposition, true);
    }
    // `data` is taken by value so that callers can pass braced bytes or a const vector and
    // `data()` still gives a writable pointer. Its size is in bytes, so a REG_DWORD needs four
    // entries, lowest byte first.
    NTSTATUS Set(HANDLE key, const char16_t* name, ULONG type, std::vector<std::uint8_t> data) {
        UNICODE_STRING valueName;
        RtlInitUnicodeString(&valueName, name);
        return ZwSetValueKey(key, &valueName, 0, type, data.data(), static_cast<ULONG>(data.size()));
    }
    // `length` is what the call is told, not what `buffer` really holds, which lets a test claim a
    // short buffer while owning a larger one.
    NTSTATUS Query(HANDLE key, const char16_t* name, KEY_VALUE_INFORMATION_CLASS informationClass, PVOID buffer,
                   ULONG length, ULONG& resultLength) {
        UNICODE_STRING valueName;
        RtlInitUnicodeString(&valueName, name);
        return ZwQueryValueKey(key, &valueName, informationClass, buffer, length, &resultLength);
    }

    // Must stay declared before `scope_`: members are built in this order and destroyed in
    // reverse, so the machine outlives the scope that refers to it.
    Machine machine_;
    MachineScope scope_;
};

TEST_F(ZwRegistryTest, CreateReportsDispositionAndNeedsTheParent) {
    HANDLE key = nullptr;
    ULONG disposition = 0;
    ASSERT_EQ(Create(u"\\Registry\\Machine\\System", key, nullptr, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
    // The same path in other letter case must find the existing key rather than make a second one.
    ASSERT_EQ(Create(u"\\REGISTRY\\machine\\SYSTEM", key, nullptr, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // The output here is the still open `key`, which is the root of the next call, so a failed
    // create must leave the caller's handle as it was.
    EXPECT_EQ(Create(u"\\Registry\\Machine\\Missing\\Child", key), STATUS_OBJECT_NAME_NOT_FOUND);
    HANDLE child = nullptr;
    ASSERT_EQ(Create(u"Settings", child, key, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    HANDLE again = nullptr;
    // The key made relative to `key` must also be reachable by its full path.
    EXPECT_EQ(Open(u"\\Registry\\Machine\\system\\settings", again), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(again), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(again), STATUS_INVALID_HANDLE);
    EXPECT_EQ(ZwClose(child), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
    // Each successful create or open above is paired with a close, so a count other than zero
    // means a call left a handle behind, for instance the failed create.
    EXPECT_EQ(machine_.Handles().Count(), 0u);
}

TEST_F(ZwRegistryTest, BadNamesAndHandlesAreRefused) {
    HANDLE key = nullptr;
    ASSERT_EQ(Create(u"\\Registry\\Machine\\Soft", key), STATUS_SUCCESS);
    // Built by appending: g++ 12 takes an rvalue concatenation here for an
    // out-of-bounds copy.
    std::u16string longName = u"\\Registry\\Machine\\";
    // 256 characters is one more than the 255 a single key name may have.
    longName.append(256, u'k');
    struct Row {
        const char16_t* path;
        // When true, `key` is the root and `path` is taken relative to it.
        bool relative;
        NTSTATUS status;
    };
    // A path without a root must start with a backslash and one with a root must not; both
    // mistakes are syntax errors. A doubled or trailing backslash leaves an empty name between or
    // after separators, which is an invalid name, while a well-formed path outside the registry is
    // a path that isn't found.
    const Row rows[] = {
        {u"\\Registry\\Machine\\Nope", false, STATUS_OBJECT_NAME_NOT_FOUND},
        {u"Registry\\Machine", false, STATUS_OBJECT_PATH_SYNTAX_BAD},
        {u"\\Device\\Something", false, STATUS_OBJECT_PATH_NOT_FOUND},
        {u"\\Registry\\Machine\\\\Soft", false, STATUS_OBJECT_NAME_INVALID},
        {u"\\Registry\\Machine\\Soft\\", false, STATUS_OBJECT_NAME_INVALID},
        {longName.c_str(), false, STATUS_OBJECT_NAME_INVALID},
        {u"\\Registry\\Machine", true, STATUS_OBJECT_PATH_SYNTAX_BAD},
    };
    for (const Row& row : rows) {
        HANDLE opened = nullptr;
        EXPECT_EQ(Open(row.path, opened, row.relative ? key : nullptr), row.status)
            << std::string(row.path, row.path + std::char_traits<char16_t>::length(row.path));
    }
    HANDLE opened = nullptr;
    // The kernel makes only a path's last key, and a bad name anywhere on
    // the path makes none.
    EXPECT_EQ(Create(u"\\Registry\\Machine\\Nope\\Deeper", opened), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(Create(u"New\\\\Deeper", opened, key), STATUS_OBJECT_NAME_INVALID);
    // Shows that the create before it stopped before making `New`, although that part of its path
    // was valid.
    EXPECT_EQ(Open(u"New", opened, key), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(Open(u"x", opened, reinterpret_cast<HANDLE>(0x7FF0)), STATUS_INVALID_HANDLE);
    EXPECT_EQ(Set(reinterpret_cast<HANDLE>(0x7FF0), u"v", REG_DWORD, {1, 0, 0, 0}), STATUS_INVALID_HANDLE);
    // A live handle to an object that isn't a key, so the call must tell a wrong type from an
    // unknown handle such as 0x7FF0.
    HANDLE other = machine_.Handles().Insert(std::make_shared<KernelObject>());
    EXPECT_EQ(Set(other, u"v", REG_DWORD, {1, 0, 0, 0}), STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(ZwClose(other), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
}

// The value "Level" holds 6 bytes; each row gives a buffer length and the
// status and the part of the record Windows fills.
struct SizeRow {
    const char* name;
    KEY_VALUE_INFORMATION_CLASS informationClass;
    ULONG length;
    NTSTATUS status;
    // The size of the whole record, expected even when the call fails, so that a caller can retry
    // with a large enough buffer.
    ULONG resultLength;
    // The smaller of `length` and `resultLength`, or 0 if the fixed part doesn't fit. A partial
    // record of 18 bytes fills 17 of a 17-byte buffer, but nothing of an 11-byte one because its
    // fixed part takes 12.
    size_t filledBytes;
};

// Partial: 12 fixed + 6 data. Full: 20 fixed + 10 name ("Level") -> data at
// 32, + 6. Basic: 12 fixed + 10 name.
const SizeRow kSizeRows[] = {
    {"partial, all fits", KeyValuePartialInformation, 64, STATUS_SUCCESS, 18, 18},
    {"partial, exact", KeyValuePartialInformation, 18, STATUS_SUCCESS, 18, 18},
    {"partial, one byte short", KeyValuePartialInformation, 17, STATUS_BUFFER_OVERFLOW, 18, 17},
    {"partial, fixed part only", KeyValuePartialInformation, 12, STATUS_BUFFER_OVERFLOW, 18, 12},
    {"partial, less than fixed", KeyValuePartialInformation, 11, STATUS_BUFFER_TOO_SMALL, 18, 0},
    {"partial, zero", KeyValuePartialInformation, 0, STATUS_BUFFER_TOO_SMALL, 18, 0},
    {"full, exact", KeyValueFullInformation, 38, STATUS_SUCCESS, 38, 38},
    {"full, data cut", KeyValueFullInformation, 37, STATUS_BUFFER_OVERFLOW, 38, 37},
    {"full, fixed part only", KeyValueFullInformation, 20, STATUS_BUFFER_OVERFLOW, 38, 20},
    {"full, less than fixed", KeyValueFullInformation, 19, STATUS_BUFFER_TOO_SMALL, 38, 0},
    {"basic, exact", KeyValueBasicInformation, 22, STATUS_SUCCESS, 22, 22},
    {"basic, name cut", KeyValueBasicInformation, 21, STATUS_BUFFER_OVERFLOW, 22, 21},
};

TEST_F(ZwRegistryTest, QueryValueFollowsTheSizeProtocol) {
    HANDLE key = nullptr;
    ASSERT_EQ(Create(u"\\Registry\\Machine\\Settings", key), STATUS_SUCCESS);
    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(Set(key, u"Level", REG_BINARY, data), STATUS_SUCCESS);
    for (const SizeRow& row : kSizeRows) {
        SCOPED_TRACE(row.name);
        alignas(8) std::array<std::uint8_t, 64> buffer;
        // A marker value, so that any byte written past the expected end shows up below.
        buffer.fill(0xEE);
        ULONG resultLength = 0;
        EXPECT_EQ(Query(key, u"LEVEL", row.informationClass, buffer.data(), row.length, resultLength), row.status);
        EXPECT_EQ(resultLength, row.resultLength);
        // The check runs to the end of the real buffer, not just to `row.length`, and so also
        // catches writes beyond the length the call was given.
        for (size_t i = row.filledBytes; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
        if (row.filledBytes == 0) continue;
        ULONG type = 0;
        // One offset serves all three record kinds because each begins with the title index
        // followed by the type. The shortest filled row has 12 bytes, enough to cover it.
        std::memcpy(&type, buffer.data() + offsetof(KEY_VALUE_PARTIAL_INFORMATION, Type), sizeof(type));
        EXPECT_EQ(type, REG_BINARY);
    }
}

TEST_F(ZwRegistryTest, RecordsHoldTheWindowsLayout) {
    HANDLE key = nullptr;
    ASSERT_EQ(Create(u"\\Registry\\Machine\\Settings", key), STATUS_SUCCESS);
    ASSERT_EQ(Set(key, u"Level", REG_DWORD, {0x2A, 0, 0, 0}), STATUS_SUCCESS);
    // Aligned to 8 because the bytes are read through record pointers below.
    alignas(8) std::array<std::uint8_t, 64> buffer{};
    ULONG resultLength = 0;
    ASSERT_EQ(Query(key, u"Level", KeyValuePartialInformation, buffer.data(), 64, resultLength), STATUS_SUCCESS);
    const auto* partial = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data());
    EXPECT_EQ(partial->Type, REG_DWORD);
    EXPECT_EQ(partial->DataLength, 4u);
    EXPECT_EQ(partial->Data[0], 0x2A);
    ASSERT_EQ(Query(key, u"Level", KeyValueFullInformation, buffer.data(), 64, resultLength), STATUS_SUCCESS);
    const auto* full = reinterpret_cast<const KEY_VALUE_FULL_INFORMATION*>(buffer.data());
    // Name lengths count bytes without a terminator: 5 characters of 2 bytes each.
    EXPECT_EQ(full->NameLength, 10u);
    EXPECT_EQ(std::u16string(full->Name, 5), u"Level");
    // The name ends at 20 + 10 = 30 and the data starts at the next multiple of 8, 32. With 4 data
    // bytes the record is 36 long.
    EXPECT_EQ(full->DataOffset % 8, 0u);
    EXPECT_EQ(buffer[full->DataOffset], 0x2A);
    EXPECT_EQ(resultLength, full->DataOffset + 4);

    // Moves the time between the two writes, so the key's last write time shows whether the second
    // Set updated it.
    machine_.Get<Clock>().Advance(std::chrono::seconds(5));
    ASSERT_EQ(Set(key, u"Later", REG_DWORD, {1, 0, 0, 0}), STATUS_SUCCESS);
    ASSERT_EQ(ZwQueryKey(key, KeyBasicInformation, buffer.data(), 64, &resultLength), STATUS_SUCCESS);
    const auto* basic = reinterpret_cast<const KEY_BASIC_INFORMATION*>(buffer.data());
    EXPECT_EQ(std::u16string(basic->Name, basic->NameLength / 2), u"Settings");
    EXPECT_EQ(basic->LastWriteTime.QuadPart, kVirtualStartSystemTime + 5 * kTicksPerSecond);
    // 16 fixed bytes plus the 8 characters of "Settings", the last part of the path only. A length
    // of 15 therefore can't hold the fixed part, while 20 holds it and cuts the name.
    EXPECT_EQ(resultLength, 16u + 16u);
    EXPECT_EQ(ZwQueryKey(key, KeyBasicInformation, buffer.data(), 15, &resultLength), STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(ZwQueryKey(key, KeyBasicInformation, buffer.data(), 20, &resultLength), STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(resultLength, 32u);
}

TEST_F(ZwRegistryTest, SetQueryEnumerateDelete) {
    HANDLE key = nullptr;
    ASSERT_EQ(Create(u"\\Registry\\Machine\\Settings", key), STATUS_SUCCESS);
    ULONG resultLength = 0;
    std::array<std::uint8_t, 64> buffer{};
    EXPECT_EQ(Query(key, u"Missing", KeyValuePartialInformation, buffer.data(), 64, resultLength),
              STATUS_OBJECT_NAME_NOT_FOUND);
    ASSERT_EQ(Set(key, u"First", REG_SZ, {'a', 0, 0, 0}), STATUS_SUCCESS);
    ASSERT_EQ(Set(key, u"Second", REG_BINARY, {1}), STATUS_SUCCESS);
    ASSERT_EQ(Set(key, u"FIRST", REG_BINARY, {2, 2}), STATUS_SUCCESS);  // same value, name kept as first written
    std::vector<std::u16string> names;
    // The index grows until the call reports no more entries; any other failure ends the test, so
    // the loop can't spin on an error.
    for (ULONG index = 0;; ++index) {
        const NTSTATUS status = ZwEnumerateValueKey(key, index, KeyValueBasicInformation, buffer.data(), 64, &resultLength);
        if (status == STATUS_NO_MORE_ENTRIES) break;
        ASSERT_EQ(status, STATUS_SUCCESS);
        const auto* basic = reinterpret_cast<const KEY_VALUE_BASIC_INFORMATION*>(buffer.data());
        names.emplace_back(basic->Name, basic->NameLength / 2);
    }
    // Writing "FIRST" replaced the data of "First" without adding an entry or changing the order.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"First", u"Second"}));
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"first");
    EXPECT_EQ(ZwDeleteValueKey(key, &name), STATUS_SUCCESS);
    EXPECT_EQ(ZwDeleteValueKey(key, &name), STATUS_OBJECT_NAME_NOT_FOUND);
    ASSERT_EQ(Query(key, u"second", KeyValuePartialInformation, buffer.data(), 64, resultLength), STATUS_SUCCESS);
    EXPECT_EQ(reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(buffer.data())->Data[0], 1);
    // With "First" gone the remaining value moves down to index 0, so index 1 is already past the
    // end.
    EXPECT_EQ(ZwEnumerateValueKey(key, 1, KeyValueBasicInformation, buffer.data(), 64, &resultLength),
              STATUS_NO_MORE_ENTRIES);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
}

TEST_F(ZwRegistryTest, InjectedWriteFailuresHitExactly) {
    HANDLE key = nullptr;
    ASSERT_EQ(Create(u"\\Registry\\Machine\\Settings", key), STATUS_SUCCESS);
    auto& tree = machine_.Get<RegistryTree>();
    // Counting starts here, after the key was created: writes one and two pass, the third fails
    // and the fourth passes again.
    tree.FailWrites({.skip = 2, .count = 1, .status = STATUS_INSUFFICIENT_RESOURCES});
    EXPECT_EQ(Set(key, u"a", REG_BINARY, {1}), STATUS_SUCCESS);
    EXPECT_EQ(Set(key, u"b", REG_BINARY, {1}), STATUS_SUCCESS);
    EXPECT_EQ(Set(key, u"c", REG_BINARY, {1}), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(Set(key, u"d", REG_BINARY, {1}), STATUS_SUCCESS);
    // a, b and d are stored; the failed write of c must leave no value behind.
    EXPECT_EQ(tree.ValueCount(KeyFromHandle(key)), 3u);

    // The path need not exist yet. The rule covers the key itself, so creating it fails, but not
    // its parent, where the write of `e` still succeeds.
    tree.FailWritesUnder(u"\\Registry\\Machine\\Settings\\Locked", STATUS_ACCESS_DENIED);
    HANDLE locked = nullptr;
    EXPECT_EQ(Create(u"Locked", locked, key), STATUS_ACCESS_DENIED);
    EXPECT_EQ(Create(u"LockedOut", locked, key), STATUS_SUCCESS);  // a name that only starts alike
    EXPECT_EQ(ZwClose(locked), STATUS_SUCCESS);
    EXPECT_EQ(Set(key, u"e", REG_BINARY, {1}), STATUS_SUCCESS);
    // Without this the next create would be refused by the rule above.
    tree.ClearWriteFailures();
    ASSERT_EQ(Create(u"locked", locked, key), STATUS_SUCCESS);
    // Set after `locked` was opened and spelled in other letter case: the rule must still match,
    // and must apply to handles that are already open.
    tree.FailWritesUnder(u"\\registry\\machine\\settings\\LOCKED", STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(Set(locked, u"x", REG_BINARY, {1}), STATUS_IO_DEVICE_ERROR);
    EXPECT_EQ(ZwClose(locked), STATUS_SUCCESS);
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
}

TEST_F(ZwRegistryTest, CallsAbovePassiveLevelAreFaults) {
    HANDLE key = nullptr;
    ASSERT_EQ(Create(u"\\Registry\\Machine\\Settings", key), STATUS_SUCCESS);
    // The statement runs in a child process, so neither the raised IRQL nor the crash reaches this
    // one, and the close below still runs at passive level. DISPATCH_LEVEL is the 2 in the
    // expected message.
    EXPECT_DEATH(
        {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            Set(key, u"v", REG_DWORD, {1, 0, 0, 0});
        },
        "ZwSetValueKey called at IRQL 2");
    EXPECT_EQ(ZwClose(key), STATUS_SUCCESS);
}

}  // namespace
}  // namespace kernel
