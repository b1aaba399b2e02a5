#include "platform/ui/message_box_api.h"

#include <gtest/gtest.h>

#include "platform/ui/process.h"
#include "tests/platform/ui/library/machine_root.h"

namespace {

TEST(MessageBoxTest, RecordsAndAnswersTheFirstButtonUnlessScripted) {
    ui::testing::MachineRoot root;
    ui::MessageBoxRecorder& boxes = ui::MachineMessageBoxes(root.Machine());
    struct Row {
        UINT type;
        int answer;
    };
    const Row rows[] = {
        {MB_OK, IDOK},        {MB_OKCANCEL | MB_ICONERROR, IDOK}, {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_YESNOCANCEL, IDYES}, {MB_YESNO | MB_ICONWARNING, IDYES}, {MB_RETRYCANCEL, IDRETRY},
    };
    for (const Row& row : rows) EXPECT_EQ(MessageBoxW(nullptr, u"text", u"title", row.type), row.answer) << row.type;
    boxes.ScriptResult(IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"again", nullptr, MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, nullptr, nullptr, MB_YESNO), IDYES);  // scripts are used once
    const auto calls = boxes.Calls();
    ASSERT_EQ(calls.size(), std::size(rows) + 2);
    EXPECT_EQ(calls[0].text, u"text");
    EXPECT_EQ(calls[0].caption, u"title");
    EXPECT_EQ(calls[6].caption, u"Error");
    EXPECT_EQ(calls[7].text, u"");
    EXPECT_EQ(calls[7].processId, GetCurrentProcessId());
    boxes.Clear();
    EXPECT_TRUE(boxes.Calls().empty());
}

}  // namespace
