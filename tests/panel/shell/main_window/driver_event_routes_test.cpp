#include "panel/shell/driver_event_routes.h"

#include <gtest/gtest.h>

#include "panel/shell/main_window_messages.h"

namespace {

struct RouteCase {
    LONG type;
    LONG kind;
    bool win7;
    UINT message;
    WPARAM first;
    bool unique;
    bool refresh;
};

// The type decides when it has a row; the kind otherwise.
const RouteCase kRoutes[] = {
    {0, 0, true, kMsgRepost, kMsgVolumeChanged, false, false},
    {1, 128, true, kMsgRepost, kMsgVolumeChanged, false, false},
    {2, 0, false, kMsgRepost, kMsgVolumeChanged, false, false},
    {5, 0, true, kMsgRefreshBoostPage, 0, true, false},
    {8, 0, true, kMsgTestSoundEnded, 0, true, false},
    {12, 0, true, kMsgDriverNotify128, 0, true, true},
    {13, 1, true, kMsgDriverNotify128, 0, true, true},
    {14, 0, true, kMsgRefreshAgcPage, 0, true, false},
    {3, 0, true, kMsgDriverNotify0, 0, true, false},
    {3, 1, true, kMsgEndpointArrived, 0, true, false},
    {3, 16, true, kMsgEndpointArrived, 0, true, false},
    {3, 2, true, kMsgEndpointRemoved, 1, true, false},
    {3, 8, true, kMsgEndpointRemoved, 1, true, false},
    {3, 4, true, kMsgEndpointRemoved, 0, true, false},
    {3, 32, true, kMsgEndpointRemoved, 0, true, false},
    {3, 4, false, kMsgEndpointRemoved, 1, true, false},
    {3, 32, false, kMsgEndpointRemoved, 1, true, false},
    {3, 2, false, kMsgEndpointRemoved, 1, true, false},
    {3, 64, true, kMsgDefaultDeviceChanged, 0, true, false},
    {3, 128, true, kMsgDriverNotify128, 0, true, true},
    {3, 256, true, kMsgDriverNotify256, 0, true, false},
    {3, 512, true, kMsgDriverNotify512, 0, true, false},
    {3, 1024, true, kMsgDriverNotify1024, 0, true, false},
    {3, 3, true, 0, 0, true, false},
    {9, 2048, true, 0, 0, true, false},
    {-1, -1, false, 0, 0, true, false},
};

TEST(DriverEventRouteTest, EveryTypeAndKindReachesItsMessageAndFlag) {
    for (const RouteCase& row : kRoutes) {
        const DriverEventRoute route = RouteDriverEvent(row.type, row.kind, row.win7);
        SCOPED_TRACE(testing::Message() << "type " << row.type << " kind " << row.kind << " win7 " << row.win7);
        EXPECT_EQ(route.message, row.message);
        if (row.message == 0) continue;
        EXPECT_EQ(route.first, row.first);
        EXPECT_EQ(route.unique, row.unique);
        EXPECT_EQ(route.requestRefresh, row.refresh);
    }
}

}  // namespace
