// The clock's schedule: events come out earliest first, those of one instant
// in the order they were scheduled, whatever order they went in and
// whichever were cancelled; a cancelled or taken event cannot be cancelled
// again, and a slot given back serves the next event without mixing up
// callbacks.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/kernel/clock_events.h"

namespace kernel {
namespace {

// One step of a row: schedule an event (named by its position among the
// row's schedules) due at `due`, cancel the `cancel`-th one scheduled, or
// take the earliest.
struct Step {
    enum Kind { Schedule, CancelOne, TakeOne } kind;
    Ticks due = 0;
    int which = 0;         // CancelOne: which scheduled event
    bool expected = true;  // CancelOne: whether it was still scheduled
};

constexpr Step At(Ticks due) { return {Step::Schedule, due}; }
constexpr Step Cancel(int which, bool expected = true) { return {Step::CancelOne, 0, which, expected}; }
constexpr Step Take() { return {Step::TakeOne}; }

struct ScheduleRow {
    const char* name;
    std::vector<Step> steps;
    std::vector<int> taken;  // the events taken, in order (Take steps, then draining)
};

const ScheduleRow kScheduleRows[] = {
    {"due order", {At(30), At(10), At(20)}, {1, 2, 0}},
    {"one instant keeps scheduling order", {At(5), At(5), At(1), At(5)}, {2, 0, 1, 3}},
    {"later instants after, earlier before", {At(5), At(5), At(9), At(0), At(5)}, {3, 0, 1, 4, 2}},
    {"cancel the earliest", {At(1), At(2), At(3), Cancel(0)}, {1, 2}},
    {"cancel the latest", {At(1), At(2), At(3), Cancel(2)}, {0, 1}},
    {"cancel one of an instant", {At(4), At(4), At(4), Cancel(1)}, {0, 2}},
    {"cancel twice", {At(1), Cancel(0), Cancel(0, false)}, {}},
    {"cancel what was taken", {At(1), At(2), Take(), Cancel(0, false), Cancel(1)}, {0}},
    {"a freed slot serves the next", {At(7), At(3), Cancel(0), At(5), At(1), Take(), At(2)}, {3, 4, 1, 2}},
    {"scheduled past the earliest taken", {At(2), At(4), Take(), At(3), At(1)}, {0, 3, 2, 1}},
};

class ClockEventsRows : public ::testing::TestWithParam<ScheduleRow> {};

TEST_P(ClockEventsRows, EarliestFirstAndOneInstantInSchedulingOrder) {
    const ScheduleRow& row = GetParam();
    ClockEvents events;
    std::vector<ClockEvents::EventId> ids;
    std::vector<int> ran;
    auto takeAndRun = [&] {
        const ClockEvents::EventId id = events.FirstId();
        ClockEvents::Event event = events.TakeFirst();
        event.callback();
        ASSERT_FALSE(ran.empty());
        EXPECT_EQ(ids[static_cast<size_t>(ran.back())], id);
    };
    for (const Step& step : row.steps) {
        switch (step.kind) {
        case Step::Schedule: {
            const int index = static_cast<int>(ids.size());
            ids.push_back(events.Insert(step.due, [&ran, index] { ran.push_back(index); }, false));
            break;
        }
        case Step::CancelOne: EXPECT_EQ(events.Cancel(ids[static_cast<size_t>(step.which)]), step.expected); break;
        case Step::TakeOne: takeAndRun(); break;
        }
    }
    while (!events.Empty()) takeAndRun();
    EXPECT_EQ(ran, row.taken);
}

INSTANTIATE_TEST_SUITE_P(Rows, ClockEventsRows, ::testing::ValuesIn(kScheduleRows),
                         [](const auto& row) {
                             std::string name = row.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Whether an event runs with the dispatcher lock is carried with it.
TEST(ClockEventsTest, TheLockedMarkTravelsWithItsEvent) {
    ClockEvents events;
    events.Insert(2, [] {}, true);
    events.Insert(1, [] {}, false);
    EXPECT_FALSE(events.TakeFirst().locked);
    EXPECT_TRUE(events.TakeFirst().locked);
    EXPECT_TRUE(events.Empty());
}

}  // namespace
}  // namespace kernel
