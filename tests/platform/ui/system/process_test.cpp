// Processes of one machine: each has its own application object, command
// line, executable path and environment; threads and windows belong to the
// process that made them; named objects stay machine-wide.
#include "platform/ui/process.h"
#include "platform/ui/process_value.h"

#include <gtest/gtest.h>

#include "platform/ui/afx_app.h"
#include "platform/ui/sync_api.h"
#include "platform/ui/system_info_command_line.h"
#include "platform/ui/window_api.h"
#include "tests/platform/ui/library/machine_root.h"

namespace {

TEST(ProcessTest, EachProcessHasItsOwnApplicationAndCommandLine) {
    ui::testing::MachineRoot root;
    ui::SetCommandLine(root.Machine(), u"first.exe /a");
    CWinApp first;
    ui::Process other(root.Machine());
    EXPECT_NE(other.Id(), GetCurrentProcessId());
    {
        ui::ProcessScope scope(other);
        other.SetCommandLine(u"second.exe /b");
        EXPECT_EQ(AfxGetApp(), nullptr);
        CWinApp second;
        EXPECT_EQ(AfxGetApp(), &second);
        EXPECT_EQ(std::u16string(GetCommandLineW()), u"second.exe /b");
        EXPECT_EQ(GetCurrentProcessId(), other.Id());
    }
    EXPECT_EQ(AfxGetApp(), &first);
    EXPECT_EQ(std::u16string(GetCommandLineW()), u"first.exe /a");
    EXPECT_EQ(GetCurrentProcessId(), 4u);
}

TEST(ProcessTest, ProcessValuesAreKeptApart) {
    struct Counter {
        int value = 0;
    };
    ui::testing::MachineRoot root;
    ui::Process other(root.Machine());
    ui::CurrentProcess().Get<Counter>().value = 5;
    {
        ui::ProcessScope scope(other);
        EXPECT_EQ(ui::CurrentProcess().Get<Counter>().value, 0);
    }
    EXPECT_EQ(ui::CurrentProcess().Get<Counter>().value, 5);
}

// A program started again in the same process finds its process-wide
// values as a new process would; while a program runs there (its
// application object registered) nothing is dropped under it.
TEST(ProcessTest, AProgramStartedAgainFindsFreshProcessValues) {
    struct ExitFlag {
        bool exiting = false;
    };
    ui::testing::MachineRoot root;
    ui::Process other(root.Machine());
    ui::ProcessScope scope(other);
    other.SetCommandLine(u"panel.exe /q");
    ui::CurrentProcess().Get<ExitFlag>().exiting = true;
    {
        CWinApp running;
        EXPECT_FALSE(other.StartProgram());
        EXPECT_TRUE(ui::CurrentProcess().Get<ExitFlag>().exiting);
    }
    EXPECT_TRUE(ui::CurrentProcess().Get<ExitFlag>().exiting) << "an ended program's values stay until the next start";
    EXPECT_TRUE(other.StartProgram());
    EXPECT_FALSE(ui::CurrentProcess().Get<ExitFlag>().exiting);
    EXPECT_EQ(std::u16string(GetCommandLineW()), u"panel.exe /q");
}

TEST(ProcessTest, ThreadsAndWindowsBelongToTheirCreatorsProcess) {
    ui::testing::MachineRoot root;
    ui::Process other(root.Machine());
    ui::ProcessScope scope(other);
    DWORD seen = 0;
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID out) -> DWORD { *static_cast<DWORD*>(out) = GetCurrentProcessId(); return 0; }, &seen, 0,
        nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(seen, other.Id());

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &DefWindowProcW;
    windowClass.lpszClassName = u"ProcessWindow";
    RegisterClassExW(&windowClass);
    HWND hwnd = CreateWindowExW(0, u"ProcessWindow", u"w", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    EXPECT_EQ(owner, other.Id());
    DestroyWindow(hwnd);
}

TEST(ProcessTest, NamedObjectsAreMachineWide) {
    ui::testing::MachineRoot root;
    HANDLE first = CreateMutexW(nullptr, FALSE, u"One Instance");
    ui::Process other(root.Machine());
    {
        ui::ProcessScope scope(other);
        HANDLE second = CreateMutexW(nullptr, FALSE, u"One Instance");
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        CloseHandle(second);
    }
    CloseHandle(first);
}

TEST(ProcessTest, ModuleFileNameRows) {
    ui::testing::MachineRoot root;
    ui::DefaultProcess(root.Machine()).SetImagePath(u"C:\\Apps\\run.exe");  // 15 units
    struct Row {
        DWORD size;
        DWORD answer;
        const char16_t* text;
        DWORD error;
    };
    const Row rows[] = {
        {260, 15, u"C:\\Apps\\run.exe", ERROR_SUCCESS},
        {16, 15, u"C:\\Apps\\run.exe", ERROR_SUCCESS},
        {15, 15, u"C:\\Apps\\run.ex", ERROR_INSUFFICIENT_BUFFER},
        {4, 4, u"C:\\", ERROR_INSUFFICIENT_BUFFER},
    };
    for (const Row& row : rows) {
        WCHAR buffer[260];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, row.size), row.answer) << row.size;
        EXPECT_EQ(std::u16string(buffer), row.text) << row.size;
        EXPECT_EQ(GetLastError(), row.error) << row.size;
    }
}

TEST(ProcessTest, ExpandEnvironmentRows) {
    ui::testing::MachineRoot root;
    ui::Process& process = ui::DefaultProcess(root.Machine());
    process.SetEnvironmentVariable(u"ProgramData", u"C:\\ProgramData");
    process.SetEnvironmentVariable(u"A", u"x");
    struct Row {
        const char16_t* source;
        const char16_t* expanded;
    };
    const Row rows[] = {
        {u"plain", u"plain"},
        {u"%ProgramData%\\Panel", u"C:\\ProgramData\\Panel"},
        {u"%PROGRAMDATA%", u"C:\\ProgramData"},
        {u"%A%%A%", u"xx"},
        {u"%missing%\\%A%", u"%missing%\\x"},
        {u"50% off", u"50% off"},
        {u"%%A%", u"%x"},
        {u"%A", u"%A"},
        {u"", u""},
    };
    for (const Row& row : rows) {
        WCHAR buffer[64] = {};
        const std::u16string expected(row.expanded);
        EXPECT_EQ(ExpandEnvironmentStringsW(row.source, buffer, 64), expected.size() + 1);
        EXPECT_EQ(std::u16string(buffer), expected);
    }
    // Too small: the size needed, nothing written.
    WCHAR small[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(ExpandEnvironmentStringsW(u"%ProgramData%", small, 4), 15u);
    EXPECT_EQ(small[0], u'#');
    // Another process has its own environment.
    ui::Process other(root.Machine());
    ui::ProcessScope scope(other);
    WCHAR buffer[64] = {};
    ExpandEnvironmentStringsW(u"%A%", buffer, 64);
    EXPECT_EQ(std::u16string(buffer), u"%A%");
}

// A process-wide variable is the calling process's inside a machine and one
// of its own outside any machine.
TEST(ProcessTest, AProcessValueIsThePerProcessOneInsideAMachineAndOneOfItsOwnOutside) {
    struct Flag {
        int value = 0;
    };
    ui::ProcessValue<Flag>().value = 1;  // outside any machine
    {
        ui::testing::MachineRoot root;
        ui::Process other(root.Machine());
        EXPECT_EQ(ui::ProcessValue<Flag>().value, 0);
        ui::ProcessValue<Flag>().value = 2;
        EXPECT_EQ(&ui::ProcessValue<Flag>(), &ui::CurrentProcess().Get<Flag>());
        {
            ui::ProcessScope scope(other);
            EXPECT_EQ(ui::ProcessValue<Flag>().value, 0);
        }
        EXPECT_EQ(ui::ProcessValue<Flag>().value, 2);
    }
    EXPECT_EQ(ui::ProcessValue<Flag>().value, 1);
}

}  // namespace
