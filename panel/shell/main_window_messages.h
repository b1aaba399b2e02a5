#pragma once
// The main window's private messages, commands and timer. The numbers are
// fixed: handlers, the tray and the library callbacks post them.
#include "platform/base/windows_types.h"

// Private messages (posted to the main window unless said otherwise).
constexpr UINT kMsgRepost = 1074;               // WPARAM: a message to post uniquely
constexpr UINT kMsgOpenSettingPage = 1124;      // WPARAM: endpoint type
// These three every markup dialog acts on (WPARAM: the object).
constexpr UINT kMsgHandlerCall = 1125;          // WPARAM: a live handler, refreshed
constexpr UINT kMsgRedrawLayer = 1126;          // WPARAM: a control inside the window
constexpr UINT kMsgEndpointRemoved = 1127;      // WPARAM: flag
constexpr UINT kMsgEndpointArrived = 1128;
constexpr UINT kMsgDefaultDeviceChanged = 1129;
constexpr UINT kMsgDriverNotify128 = 1130;
constexpr UINT kMsgVolumeChanged = 1131;
constexpr UINT kMsgRedrawControl = 1133;        // WPARAM: a control, after a text box's own handling
constexpr UINT kMsgTestSoundEnded = 1134;
constexpr UINT kMsgDisplayChanged = 1135;
constexpr UINT kMsgClosePopups = 1136;          // to the tray's window
constexpr UINT kMsgDriverNotify512 = 1137;
constexpr UINT kMsgDriverNotify1024 = 1138;
constexpr UINT kMsgDriverNotify256 = 1139;
constexpr UINT kMsgDriverNotify0 = 1140;
constexpr UINT kMsgOpenSurroundPage = 1141;     // WPARAM: endpoint type
// The library threads' page refreshes, done on the UI thread.
constexpr UINT kMsgRefreshBoostPage = 1142;
constexpr UINT kMsgRefreshAgcPage = 1143;
constexpr UINT kMsgHeadsetButtons = 1144;       // the presses wait in the process's queue
constexpr UINT kMsgRunQueuedBoxes = 1145;       // message boxes asked for on other threads wait in the process's queue
constexpr UINT kMsgAppBar = 1174;

// Commands (WM_COMMAND identifiers).
constexpr UINT kCmdHideToTray = 1001;
constexpr UINT kCmdMinimize = 1002;
constexpr UINT kCmdWelcome = 1010;
constexpr UINT kCmdRestore = 32887;
constexpr UINT kCmdCloseAll = 32888;
constexpr UINT kCmdAppSetting = 32889;
constexpr UINT kCmdExit = 32890;

constexpr UINT_PTR kRefreshTimer = 1234;
constexpr UINT kRefreshPeriodMs = 500;
constexpr UINT kTrayIconId = 484;
