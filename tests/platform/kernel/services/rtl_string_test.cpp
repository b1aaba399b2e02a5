/*
 * Checks the runtime's counted strings: measuring, comparing, copying, changing case and
 * converting to the ANSI code page. The tests share a fixture that keeps a machine in scope, since
 * strings allocated by the routines come from that machine's pool. Results go either into a buffer
 * of the caller, where the size limits matter, or into a new block that the test must free. The
 * fixture looks for leaked blocks after each test.
 */
#include "platform/kernel/rtl_string.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/machine.h"
#include "platform/kernel/pool.h"

namespace kernel {
namespace {

// Strings the runtime allocates come from the machine's pool and must all
// go back to it.
class RtlStringTest : public testing::Test {
protected:
    RtlStringTest() : scope_(machine_) {}
    // Runs after the test body while the machine still exists, because members are destroyed only
    // after this body. A string that a test forgot to free makes that test fail.
    ~RtlStringTest() override { EXPECT_EQ(machine_.Get<PoolLedger>().LeakReport(), ""); }

    // Must be declared before the scope, which is built from it and has to close first.
    Machine machine_;
    MachineScope scope_;
};

// Length counts bytes, so it is divided by the character size. The terminator is not needed, which
// lets this read strings that fill their buffer.
std::u16string Text(const UNICODE_STRING& s) { return {s.Buffer, s.Length / sizeof(WCHAR)}; }

TEST_F(RtlStringTest, InitMeasuresWithoutTheTerminator) {
    UNICODE_STRING s;
    RtlInitUnicodeString(&s, u"Settings");
    // Eight characters take 16 bytes, and the terminator adds 2 to the maximum only.
    EXPECT_EQ(s.Length, 16);
    EXPECT_EQ(s.MaximumLength, 18);
    RtlInitUnicodeString(&s, nullptr);
    EXPECT_EQ(s.Length, 0);
    EXPECT_EQ(s.Buffer, nullptr);
    ANSI_STRING a;
    RtlInitAnsiString(&a, "abc");
    EXPECT_EQ(a.Length, 3);
    EXPECT_EQ(a.MaximumLength, 4);
}

TEST_F(RtlStringTest, CompareAndEqualWithAndWithoutCase) {
    struct Row {
        const char16_t* a;
        const char16_t* b;
        BOOLEAN caseInsensitive;
        // Only the sign is compared, as the size of the result is not fixed. With case, "Settings"
        // comes after "SETTINGS" because 'e' (0x65) is above 'E' (0x45).
        int sign;
    };
    const Row rows[] = {
        {u"Settings", u"SETTINGS", TRUE, 0},   {u"Settings", u"SETTINGS", FALSE, 1},
        {u"abc", u"abd", TRUE, -1},            {u"ab", u"abc", TRUE, -1},
        {u"\u00e9t\u00e9", u"\u00c9T\u00c9", TRUE, 0}, {u"", u"", FALSE, 0},
    };
    for (const Row& row : rows) {
        UNICODE_STRING a, b;
        RtlInitUnicodeString(&a, row.a);
        RtlInitUnicodeString(&b, row.b);
        const LONG result = RtlCompareUnicodeString(&a, &b, row.caseInsensitive);
        EXPECT_EQ((result > 0) - (result < 0), row.sign) << std::string(row.a, row.a + 1);
        EXPECT_EQ(RtlEqualUnicodeString(&a, &b, row.caseInsensitive), row.sign == 0);
    }
}

TEST_F(RtlStringTest, CopyCutsToTheDestinationAndTerminatesWhenRoomIsLeft) {
    UNICODE_STRING source;
    RtlInitUnicodeString(&source, u"abcdef");
    // Room for 4 characters, or 8 bytes: all of it goes to the text, and no terminator is written.
    WCHAR small[4];
    UNICODE_STRING destination{0, sizeof(small), small};
    RtlCopyUnicodeString(&destination, &source);
    EXPECT_EQ(Text(destination), u"abcd");
    WCHAR large[10];
    destination = {0, sizeof(large), large};
    RtlCopyUnicodeString(&destination, &source);
    EXPECT_EQ(Text(destination), u"abcdef");
    EXPECT_EQ(large[6], u'\0');
    // A null source empties the destination instead of failing.
    RtlCopyUnicodeString(&destination, nullptr);
    EXPECT_EQ(destination.Length, 0);
}

TEST_F(RtlStringTest, UpcaseInPlaceOrIntoANewBuffer) {
    // An array rather than a pointer to a literal, because the last call changes the text in
    // place.
    WCHAR text[] = u"usb\\vid_abcd&pid_00e9";
    UNICODE_STRING s;
    RtlInitUnicodeString(&s, text);
    UNICODE_STRING upper{};
    ASSERT_EQ(RtlUpcaseUnicodeString(&upper, &s, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(Text(upper), u"USB\\VID_ABCD&PID_00E9");
    // The new buffer is the one live block under the string tag until it is freed below.
    EXPECT_EQ(machine_.Get<PoolLedger>().Usage(kRtlStringPoolTag).liveBlocks, 1u);
    RtlFreeUnicodeString(&upper);
    EXPECT_EQ(upper.Buffer, nullptr);
    // Room for 3 characters against a source of 21, and without allocation the routine cannot make
    // more.
    WCHAR tiny[3];
    UNICODE_STRING small{0, sizeof(tiny), tiny};
    EXPECT_EQ(RtlUpcaseUnicodeString(&small, &s, FALSE), STATUS_BUFFER_OVERFLOW);
    ASSERT_EQ(RtlUpcaseUnicodeString(&s, &s, FALSE), STATUS_SUCCESS);
    EXPECT_EQ(std::u16string(text), u"USB\\VID_ABCD&PID_00E9");
}

TEST_F(RtlStringTest, UnicodeToAnsiThroughTheCodePage) {
    UNICODE_STRING source;
    RtlInitUnicodeString(&source, u"Caf\u00e9 \u20ac \u4e2d");
    ANSI_STRING allocated{};
    ASSERT_EQ(RtlUnicodeStringToAnsiString(&allocated, &source, TRUE), STATUS_SUCCESS);
    EXPECT_EQ(std::string(allocated.Buffer), "Caf\xe9 \x80 ?");
    EXPECT_EQ(allocated.Length, 8);
    EXPECT_EQ(allocated.MaximumLength, 9);
    RtlFreeAnsiString(&allocated);

    struct Row {
        USHORT maximum;
        NTSTATUS status;
        const char* expected;
    };
    // The terminator keeps its place when the text is cut: a maximum of 8 leaves 7 bytes of text,
    // and a maximum of 1 leaves none.
    const Row rows[] = {{9, STATUS_SUCCESS, "Caf\xe9 \x80 ?"},
                        {8, STATUS_BUFFER_OVERFLOW, "Caf\xe9 \x80 "},
                        {1, STATUS_BUFFER_OVERFLOW, ""}};
    for (const Row& row : rows) {
        char buffer[16];
        ANSI_STRING destination{0, row.maximum, buffer};
        EXPECT_EQ(RtlUnicodeStringToAnsiString(&destination, &source, FALSE), row.status) << row.maximum;
        EXPECT_STREQ(buffer, row.expected);
        EXPECT_EQ(destination.Length, std::string(row.expected).size());
    }
    // With no room even for the terminator, the routine must fail without writing through the null
    // buffer.
    ANSI_STRING none{0, 0, nullptr};
    EXPECT_EQ(RtlUnicodeStringToAnsiString(&none, &source, FALSE), STATUS_BUFFER_OVERFLOW);
}

TEST_F(RtlStringTest, AllocationFailureIsReported) {
    UNICODE_STRING source;
    RtlInitUnicodeString(&source, u"abc");
    // From here on, allocations under the string tag fail. The destination must keep a null
    // buffer, so there is nothing to free.
    machine_.Get<PoolLedger>().FailEveryAllocationOfTag(kRtlStringPoolTag);
    UNICODE_STRING upper{};
    EXPECT_EQ(RtlUpcaseUnicodeString(&upper, &source, TRUE), STATUS_NO_MEMORY);
    ANSI_STRING ansi{};
    EXPECT_EQ(RtlUnicodeStringToAnsiString(&ansi, &source, TRUE), STATUS_NO_MEMORY);
    EXPECT_EQ(ansi.Buffer, nullptr);
}

}  // namespace
}  // namespace kernel
