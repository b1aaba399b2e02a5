// The running panel's inbox of second starts from other host processes: a
// start its asker gave up on before the UI thread took it never runs, even
// when the UI thread gets to its wake-up later; one not given up on runs
// once, on the UI thread, with its switches, and its asker is told it has
// settled; one still waiting when the panel ends is told it never ran, and
// nothing is taken after that.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/machine.h"
#include "platform/ui/window_api.h"
#include "tools/panel_machine/second_start_inbox.h"

namespace panel_machine {
namespace {

using Outcome = SecondStartInbox::Outcome;

class SecondStartInboxTest : public ::testing::Test {
protected:
    SecondStartInboxTest() : scope_(machine_) {
        inbox_.Open([this](const std::u16string& switches) {
            ran_.push_back(switches);
            return 40 + static_cast<int>(ran_.size());
        });
    }
    // The UI thread gets to what was posted to it (the inbox's wake-ups).
    void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    SecondStartInbox::Ticket Submit(const std::u16string& switches) {
        return inbox_.Submit(switches, [this] { ++settled_; });
    }

    kernel::Machine machine_;
    kernel::MachineScope scope_;
    SecondStartInbox inbox_;
    std::vector<std::u16string> ran_;
    int settled_ = 0;
};

TEST_F(SecondStartInboxTest, AStartGivenUpOnBeforeItWasTakenNeverRuns) {
    const SecondStartInbox::Ticket givenUp = Submit(u"/q");
    const SecondStartInbox::Ticket kept = Submit(u"/i");
    ASSERT_TRUE(givenUp && kept);
    EXPECT_FALSE(inbox_.Settled(givenUp).has_value());
    EXPECT_EQ(inbox_.Withdraw(givenUp).outcome, Outcome::TimedOut);
    Pump();
    EXPECT_EQ(ran_, std::vector<std::u16string>{u"/i"});
    EXPECT_EQ(settled_, 1);
    const std::optional<SecondStartInbox::Answer> answer = inbox_.Settled(kept);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->outcome, Outcome::Started);
    EXPECT_EQ(answer->exitCode, 41);
    EXPECT_EQ(inbox_.Withdraw(kept).outcome, Outcome::Started);
}

TEST_F(SecondStartInboxTest, AStartWaitingWhenThePanelEndsIsToldItNeverRan) {
    const SecondStartInbox::Ticket waiting = Submit(u"/q");
    ASSERT_TRUE(waiting);
    inbox_.Close();
    EXPECT_EQ(settled_, 1);
    const std::optional<SecondStartInbox::Answer> answer = inbox_.Settled(waiting);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->outcome, Outcome::NotRunning);
    EXPECT_FALSE(Submit(u"/i"));
    Pump();
    EXPECT_TRUE(ran_.empty());
}

}  // namespace
}  // namespace panel_machine
