#include "panel/shell/driver_event_routes.h"

#include "panel/shell/main_window_messages.h"

namespace {

struct TypeRow {
    LONG type;
    DriverEventRoute route;
};
// Volume events travel as a re-post request: only the UI thread can make
// its post unique. Types 5 and 14 refresh a page, on the UI thread.
constexpr TypeRow kTypeRows[] = {
    {0, {kMsgRepost, kMsgVolumeChanged, false, false}},
    {1, {kMsgRepost, kMsgVolumeChanged, false, false}},
    {2, {kMsgRepost, kMsgVolumeChanged, false, false}},
    {5, {kMsgRefreshBoostPage, 0, true, false}},
    {8, {kMsgTestSoundEnded, 0, true, false}},
    {12, {kMsgDriverNotify128, 0, true, true}},
    {13, {kMsgDriverNotify128, 0, true, true}},
    {14, {kMsgRefreshAgcPage, 0, true, false}},
};

struct KindRow {
    LONG kind;
    DriverEventRoute route;
    // The removal flag on Windows 7 and later (1 before).
    WPARAM flagWin7;
};
constexpr KindRow kKindRows[] = {
    {0, {kMsgDriverNotify0, 0, true, false}, 0},
    {1, {kMsgEndpointArrived, 0, true, false}, 0},
    {16, {kMsgEndpointArrived, 0, true, false}, 0},
    {2, {kMsgEndpointRemoved, 1, true, false}, 1},
    {8, {kMsgEndpointRemoved, 1, true, false}, 1},
    {4, {kMsgEndpointRemoved, 1, true, false}, 0},
    {32, {kMsgEndpointRemoved, 1, true, false}, 0},
    {64, {kMsgDefaultDeviceChanged, 0, true, false}, 0},
    {128, {kMsgDriverNotify128, 0, true, true}, 0},
    {256, {kMsgDriverNotify256, 0, true, false}, 0},
    {512, {kMsgDriverNotify512, 0, true, false}, 0},
    {1024, {kMsgDriverNotify1024, 0, true, false}, 0},
};

}  // namespace

DriverEventRoute RouteDriverEvent(LONG type, LONG kind, bool win7OrLater) {
    for (const TypeRow& row : kTypeRows)
        if (row.type == type) return row.route;
    for (const KindRow& row : kKindRows) {
        if (row.kind != kind) continue;
        DriverEventRoute route = row.route;
        if (route.message == kMsgEndpointRemoved && win7OrLater) route.first = row.flagWin7;
        return route;
    }
    return {};
}
