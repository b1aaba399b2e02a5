/*
 * Checks how the registry settings routines read and write values below a device's Settings key,
 * directly or in a named subkey. Tests store or fetch values through the fixture, independently of
 * the routine under test, and then compare status, buffer and keys. They cover value sizes around
 * the buffer's own, indexed value names, refused types and access codes, and failures injected
 * into the pool and the registry. Reads start from a patterned buffer, so a partial or unwanted
 * write can be seen.
 */
#include "driver/adapter/registry_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "driver/adapter/pool_tags.h"
#include "platform/kernel/registry_tree.h"
#include "tests/driver/adapter/bases/driver_key_machine.h"

namespace {

using Registry = registry_test::DriverKeyMachine;
using Buffer = std::array<UCHAR, 4>;
// None of the stored test values contains 0xAA, so a byte that still holds it was not written by
// the read.
constexpr Buffer kUntouched = {0xAA, 0xAA, 0xAA, 0xAA};

// One row of a read table: what is stored, and what status and buffer the read must leave. An
// empty string stores a value of zero bytes, which is not the same as having no value.
struct StoredCase {
    const char* name;
    std::optional<std::string> stored;  // none: no value
    ULONG type;
    NTSTATUS expected;
    Buffer after;
};

// For a buffer of 4 bytes, a shorter value fills the front and leaves the rest alone, 5 to 8 bytes
// are read but refused as too large, and 9 bytes overflow the work buffer. The stored type does
// not matter to the read: REG_SZ and REG_DWORD data arrive as plain bytes.
TEST_F(Registry, ReadsIntoAFourByteBuffer) {
    const StoredCase cases[] = {
        {"2 bytes", std::string("\x01\x02", 2), REG_BINARY, STATUS_SUCCESS, {0x01, 0x02, 0xAA, 0xAA}},
        {"4 bytes", std::string("\x01\x02\x03\x04", 4), REG_BINARY, STATUS_SUCCESS, {0x01, 0x02, 0x03, 0x04}},
        {"6 bytes", std::string(6, '\x05'), REG_BINARY, STATUS_UNSUCCESSFUL, kUntouched},
        {"8 bytes, the most the work buffer holds", std::string(8, '\x05'), REG_BINARY, STATUS_UNSUCCESSFUL,
         kUntouched},
        {"9 bytes", std::string(9, '\x05'), REG_BINARY, STATUS_BUFFER_OVERFLOW, kUntouched},
        {"missing", std::nullopt, REG_BINARY, STATUS_OBJECT_NAME_NOT_FOUND, kUntouched},
        {"REG_SZ", std::string("A\0\0\0", 4), REG_SZ, STATUS_SUCCESS, {'A', 0, 0, 0}},
        {"REG_DWORD", std::string("\x07\0\0\0", 4), REG_DWORD, STATUS_SUCCESS, {7, 0, 0, 0}},
    };
    // The last character is raised before each case, so the eight cases use Value1 to Value8. A
    // single digit leaves room for nine.
    char16_t name[] = u"Value0";
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++name[5];  // a value of its own for each case
        if (c.stored) WriteValue(u"Settings", name, c.type, *c.stored);
        Buffer buffer = kUntouched;
        EXPECT_EQ(RegistrySettings::ReadWriteBinary(device_, kRegistryRead, buffer.data(), 4, name), c.expected);
        EXPECT_EQ(buffer, c.after);
        // The work buffer has to be freed on the failing paths too, so this is checked after each
        // case.
        EXPECT_EQ(pool_.Usage(pool_tags::kRegistryValue).liveBlocks, 0u);
    }
}

// A read creates the missing keys on its way, and still reports that the value was not found.
TEST_F(Registry, ReadCreatesSettingsAndTheSubkey) {
    ASSERT_FALSE(KeyExists(u"Settings"));
    Buffer buffer = kUntouched;
    EXPECT_EQ(RegistrySettings::ReadWrite(device_, kRegistryRead, u"Unit7", u"Value", REG_BINARY, buffer.data(), 4),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_TRUE(KeyExists(u"Settings\\Unit7"));
    EXPECT_EQ(buffer, kUntouched);
}

TEST_F(Registry, WriteThroughAMissingSubkey) {
    Buffer value = {1, 2, 3, 4};
    ASSERT_EQ(RegistrySettings::ReadWrite(device_, kRegistryWrite, u"Unit7", u"Value", REG_BINARY, value.data(), 4),
              STATUS_SUCCESS);
    ULONG type = 0;
    EXPECT_EQ(ReadValue(u"Settings\\Unit7", u"Value", &type), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(type, REG_BINARY);
    // ReadValue gives an empty string when there is no value, so this shows that the write did not
    // land in the parent key as well.
    EXPECT_EQ(ReadValue(u"Settings", u"Value"), "");

    // Read back through the same routine.
    Buffer back = kUntouched;
    EXPECT_EQ(RegistrySettings::ReadWrite(device_, kRegistryRead, u"Unit7", u"Value", REG_BINARY, back.data(), 4),
              STATUS_SUCCESS);
    EXPECT_EQ(back, value);
}

// The type is checked before a key is opened, so even a write request must not leave a Settings
// key behind.
TEST_F(Registry, UnacceptedTypeTouchesNothing) {
    Buffer value = {1, 2, 3, 4};
    for (ULONG type : {REG_NONE, REG_EXPAND_SZ, REG_MULTI_SZ, REG_QWORD}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(RegistrySettings::ReadWrite(device_, kRegistryWrite, nullptr, u"Value", type, value.data(), 4),
                  STATUS_UNSUCCESSFUL);
    }
    EXPECT_FALSE(KeyExists(u"Settings"));
}

TEST_F(Registry, OtherAccessOnlyOpensTheKeys) {
    Buffer value = {1, 2, 3, 4};
    // Access code 3 is neither the read nor the write code. The keys are opened, and created if
    // needed, the value is left alone, and the call succeeds.
    EXPECT_EQ(RegistrySettings::ReadWrite(device_, 3, nullptr, u"Value", REG_BINARY, value.data(), 4), STATUS_SUCCESS);
    EXPECT_TRUE(KeyExists(u"Settings"));
    EXPECT_EQ(ReadValue(u"Settings", u"Value"), "");
}

// The exact reads let only a value of the buffer's size through, and touch
// the buffer for nothing else.
TEST_F(Registry, ExactReadsPassOnlyAValueOfTheBuffersSize) {
    // Unlike the plain read above, a short value is refused here instead of filling part of the
    // buffer: 2 bytes give STATUS_UNSUCCESSFUL, not a half-filled result.
    const StoredCase cases[] = {
        {"2 bytes", std::string("\x01\x02", 2), REG_BINARY, STATUS_UNSUCCESSFUL, kUntouched},
        {"none", std::string(), REG_BINARY, STATUS_UNSUCCESSFUL, kUntouched},
        {"4 bytes", std::string("\x01\x02\x03\x04", 4), REG_BINARY, STATUS_SUCCESS, {0x01, 0x02, 0x03, 0x04}},
        {"6 bytes", std::string(6, '\x05'), REG_BINARY, STATUS_UNSUCCESSFUL, kUntouched},
        {"9 bytes", std::string(9, '\x05'), REG_BINARY, STATUS_BUFFER_OVERFLOW, kUntouched},
        {"missing", std::nullopt, REG_BINARY, STATUS_OBJECT_NAME_NOT_FOUND, kUntouched},
    };
    char16_t name[] = u"Exact0";
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        ++name[5];
        if (c.stored) WriteValue(u"Settings", name, c.type, *c.stored);
        Buffer buffer = kUntouched;
        EXPECT_EQ(RegistrySettings::ReadExact(device_, buffer.data(), 4, name), c.expected);
        EXPECT_EQ(buffer, c.after);
        // Splits the name into its five letters and its digit, so the indexed read must build the
        // same name again: Exact and 1 give Exact1.
        const std::u16string prefix(name, 5);
        buffer = kUntouched;
        EXPECT_EQ(RegistrySettings::ReadExactIndexed(device_, buffer.data(), 4, prefix.c_str(), name[5] - u'0'),
                  c.expected);
        EXPECT_EQ(buffer, c.after);
        EXPECT_EQ(pool_.Usage(pool_tags::kRegistryValue).liveBlocks, 0u);
    }
}

// The index is written in decimal without padding, so 12 gives Vol12, and index 0 still gets its
// digit and gives Vol0.
TEST_F(Registry, IndexedNamesAppendTheDecimalIndex) {
    Buffer twelve = {12, 0, 0, 0};
    Buffer zero = {0, 0, 0, 1};
    ASSERT_EQ(RegistrySettings::ReadWriteIndexed(device_, kRegistryWrite, twelve.data(), 4, u"Vol", 12),
              STATUS_SUCCESS);
    ASSERT_EQ(RegistrySettings::ReadWriteIndexed(device_, kRegistryWrite, zero.data(), 4, u"Vol", 0), STATUS_SUCCESS);
    EXPECT_EQ(ReadValue(u"Settings", u"Vol12"), std::string("\x0C\0\0\0", 4));
    EXPECT_EQ(ReadValue(u"Settings", u"Vol0"), std::string("\0\0\0\x01", 4));
    Buffer back = kUntouched;
    EXPECT_EQ(RegistrySettings::ReadWriteIndexed(device_, kRegistryRead, back.data(), 4, u"Vol", 12), STATUS_SUCCESS);
    EXPECT_EQ(back, twelve);
}

TEST_F(Registry, IndexedNameTooLongIsRefusedNotCut) {
    // 47 characters and a two-digit index: 49 fit beside the terminator, 50 do not.
    const std::u16string prefix(47, u'P');
    Buffer value = {1, 2, 3, 4};
    ASSERT_EQ(RegistrySettings::ReadWriteIndexed(device_, kRegistryWrite, value.data(), 4, prefix.c_str(), 12),
              STATUS_SUCCESS);
    EXPECT_EQ(RegistrySettings::ReadWriteIndexed(device_, kRegistryWrite, value.data(), 4, prefix.c_str(), 123),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(ReadValue(u"Settings", prefix + u"12"), std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(ReadValue(u"Settings", prefix + u"123"), "");
}

TEST_F(Registry, WorkBufferFailureLeavesTheBuffer) {
    WriteValue(u"Settings", u"Value", REG_BINARY, std::string("\x01\x02\x03\x04", 4));
    // The value exists and has the right size, so the missing work buffer is the one reason for
    // this read to fail.
    pool_.FailEveryAllocationOfTag(pool_tags::kRegistryValue);
    Buffer buffer = kUntouched;
    EXPECT_EQ(RegistrySettings::ReadWriteBinary(device_, kRegistryRead, buffer.data(), 4, u"Value"),
              STATUS_INSUFFICIENT_RESOURCES);
    pool_.ClearInjectedFailures();
    EXPECT_EQ(buffer, kUntouched);
}

// A refused key creation or value write at each step comes back unchanged,
// and every key opened before it is released (the fixture counts handles).
TEST_F(Registry, RegistryFailuresComeBackAtEveryStep) {
    // The write needs three steps: create Settings, create the subkey, set the value. Each round
    // refuses one step, then lets that step succeed so that the next round gets further.
    kernel::RegistryTree& tree = machine_.Get<kernel::RegistryTree>();
    Buffer value = {1, 2, 3, 4};
    const auto write = [&] {
        return RegistrySettings::ReadWrite(device_, kRegistryWrite, u"Unit7", u"Value", REG_BINARY, value.data(), 4);
    };
    const std::u16string driverKey = DriverKeyPath(u"");
    tree.FailWritesUnder(driverKey, STATUS_ACCESS_DENIED);  // Settings cannot be made
    EXPECT_EQ(write(), STATUS_ACCESS_DENIED);
    tree.ClearWriteFailures();
    // Access code 3 creates the key without setting a value, which leaves the subkey as the next
    // thing to be made.
    ASSERT_TRUE(NT_SUCCESS(RegistrySettings::ReadWrite(device_, 3, nullptr, u"Value", REG_BINARY, value.data(), 4)));
    tree.FailWritesUnder(DriverKeyPath(u"Settings"), STATUS_IO_DEVICE_ERROR);  // the subkey cannot be made
    EXPECT_EQ(write(), STATUS_IO_DEVICE_ERROR);
    tree.ClearWriteFailures();
    ASSERT_TRUE(NT_SUCCESS(RegistrySettings::ReadWrite(device_, 3, u"Unit7", u"Value", REG_BINARY, value.data(), 4)));
    // Both keys exist by now, so the next write to the registry is the value itself; skipping none
    // and failing one hits exactly that.
    tree.FailWrites({.skip = 0, .count = 1, .status = STATUS_DEVICE_NOT_READY});  // the value cannot be set
    EXPECT_EQ(write(), STATUS_DEVICE_NOT_READY);
    tree.ClearWriteFailures();
    EXPECT_EQ(ReadValue(u"Settings\\Unit7", u"Value"), "");
}

TEST_F(Registry, LargeWritesGoThroughTheMainRoutine) {
    std::string block(1024, '\0');
    // Byte i holds i modulo 256, so the 1024 bytes are the same ramp four times, and a block that
    // was cut short or slightly shifted would not compare equal.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i);
    ASSERT_EQ(RegistrySettings::ReadWrite(device_, kRegistryWrite, nullptr, u"Block", REG_BINARY, block.data(), 1024),
              STATUS_SUCCESS);
    std::string back(1024, '\0');
    ASSERT_EQ(RegistrySettings::ReadWrite(device_, kRegistryRead, nullptr, u"Block", REG_BINARY, back.data(), 1024),
              STATUS_SUCCESS);
    EXPECT_EQ(back, block);
}

}  // namespace
